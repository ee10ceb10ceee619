// Links in the file system, as Wine shows them.  Wine cannot make a link
// from the Windows side (mklink and CreateSymbolicLinkW make nothing), so a
// test makes a Unix symbolic link inside the prefix's drive_c: Wine reports
// a link to a folder as a directory with a reparse point (0x410), a link to
// a file as a plain file, and GetFinalPathNameByHandleW on a handle shows
// where either really is.  Also: Linux programs started from a test.
#pragma once

#include <string>

namespace kivo_test {

// The Unix path of a Windows path, as Wine maps it; empty when it has none.
std::string UnixPath(const std::wstring& path);

// Starts a Linux program, which Wine does for a Unix path.  The handle Wine
// gives for it says nothing about its end, so callers wait for what it does.
void StartUnixProgram(const std::wstring& program, const std::wstring& args);

// Runs a shell script through /bin/sh and waits at most `timeout_ms` until it
// has ended; whether it ended with status 0.  The script is written as bytes
// to a file, so paths in it (from UnixPath) keep Wine's encoding whatever
// the host's locale.
bool RunUnixScript(const std::string& script, unsigned timeout_ms = 20000);

// `text` in single quotes for /bin/sh.
std::string ShellQuoted(const std::string& text);

// Makes `link` a Unix symbolic link to `target` (which need not exist), and
// removes the link itself, never what it points to, when the object goes.
// Declare it after the scratch folder that holds it, so it goes first: a
// tree removal through the link would reach the target.
class ScopedUnixLink {
 public:
  ScopedUnixLink(const std::wstring& link, const std::wstring& target);
  ~ScopedUnixLink();
  ScopedUnixLink(const ScopedUnixLink&) = delete;
  ScopedUnixLink& operator=(const ScopedUnixLink&) = delete;

  bool made() const { return made_; }
  const std::wstring& path() const { return link_; }

 private:
  std::wstring link_;
  bool made_ = false;
};

// Whether the name `path` is a link: a reparse point, or a name whose final
// path is another.  A dangling link is not seen from the Windows side at all
// (its name neither opens nor is found by FindFirstFileW), so it gives false.
bool IsLink(const std::wstring& path);

}  // namespace kivo_test
