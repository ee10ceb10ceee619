/*
 * Reaches the Unix side of Wine from a Windows test. RunUnixScript writes a script to a scratch
 * file, starts /bin/sh on it and learns the outcome from marker files, because the started program
 * cannot be waited for by its handle. ScopedUnixLink makes and removes its link through such
 * scripts, with paths mapped by UnixPath and quoted by ShellQuoted. IsLink needs no script: it
 * asks the Windows side for the attributes and then for the final path.
 */
#include "common/unix_links.h"

#include "common/files.h"
#include "common/paths.h"
#include "common/processes.h"
#include "support/text/text.h"
#include "support/win/unique_handle.h"
#include "support/text/windows_path.h"
#include "support/win/proc_address.h"
#include "support/win/win.h"

// Wine's own export, in no SDK header: declared here only so that its
// look-up has a type.  Nothing links to it.
extern "C" char* CDECL wine_get_unix_file_name(const wchar_t* dos_path);

namespace kivo_test {
namespace {

constexpr wchar_t kShell[] = L"/bin/sh";
constexpr wchar_t kScriptFolderTag[] = L"kivo_unix_scripts";

// ASCII on purpose: the script's own path goes through Wine's command-line
// conversion, which follows the host's locale.
std::wstring ScriptFolder() {
  const std::wstring folder = TempFolder() + kScriptFolderTag;
  ::CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

std::wstring FinalPath(const std::wstring& path) {
  // Backup semantics are needed to open a folder; asking for attributes only, with full sharing,
  // also opens files that are in use.
  const ktl::unique_hfile file(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                             nullptr));
  if (!file) return {};
  wchar_t buffer[32768];
  const DWORD length = ::GetFinalPathNameByHandleW(file.get(), buffer, 32768, FILE_NAME_NORMALIZED);
  // A result as large as the buffer or larger is the size that would be needed, not a path.
  if (length == 0 || length >= 32768) return {};
  std::wstring final_path(buffer, length);
  // "\\?\C:\a" becomes "C:\a", the form in which callers give their paths.
  if (final_path.rfind(L"\\\\?\\", 0) == 0) final_path.erase(0, 4);
  return final_path;
}

}  // namespace

std::string UnixPath(const std::wstring& path) {
  // Looked up at run time, so where kernel32 lacks this export the result is an empty path and not
  // a failed program start.
  const auto convert = KTL_GET_PROC_ADDRESS(::GetModuleHandleW(L"kernel32.dll"), wine_get_unix_file_name);
  if (convert == nullptr) return {};
  char* unix_path = convert(path.c_str());
  if (unix_path == nullptr) return {};
  std::string out = unix_path;
  ::HeapFree(::GetProcessHeap(), 0, unix_path);
  return out;
}

void StartUnixProgram(const std::wstring& program, const std::wstring& args) {
  StartOptions options;
  // The object that Start returns goes at the end of the statement, and would otherwise take the
  // program with it.
  options.terminate_on_destroy = false;
  ChildProcess::Start(program, args, options);
}

// A quote inside closes the string, adds an escaped quote and opens it again: it's becomes
// 'it'\''s'.
std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

bool RunUnixScript(const std::string& script, unsigned timeout_ms) {
  const std::wstring base = ScriptFolder() + L"\\" + ScratchName(L"s");
  const std::wstring script_file = base + L".sh";
  const std::wstring ok_marker = base + L".ok";
  const std::wstring done_marker = base + L".done";
  // The parentheses make a subshell, so an `exit` in the script cannot skip the last line. The ok
  // marker is written before the done marker: once done is seen, a missing ok means failure. The
  // script "false" leaves only the done marker.
  const std::string body = "( " + script + " ) && : > " + ShellQuoted(UnixPath(ok_marker)) + "\n: > " +
                           ShellQuoted(UnixPath(done_marker)) + "\n";
  if (!WriteFileBytes(script_file, body)) return false;
  StartUnixProgram(kShell, Utf8ToUtf16(UnixPath(script_file)));
  const bool ended = WaitUntil([&] { return PathExists(done_marker); }, timeout_ms);
  const bool ok = ended && PathExists(ok_marker);
  ::DeleteFileW(script_file.c_str());
  ::DeleteFileW(ok_marker.c_str());
  ::DeleteFileW(done_marker.c_str());
  return ok;
}

ScopedUnixLink::ScopedUnixLink(const std::wstring& link, const std::wstring& target) : link_(link) {
  made_ = RunUnixScript("ln -s -- " + ShellQuoted(UnixPath(target)) + " " + ShellQuoted(UnixPath(link)));
}

ScopedUnixLink::~ScopedUnixLink() {
  if (made_) RunUnixScript("rm -f -- " + ShellQuoted(UnixPath(link_)));
}

bool IsLink(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a missing name would pass
  // for a reparse point.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
  const std::wstring final_path = FinalPath(path);
  return !final_path.empty() && !kivo::SameWindowsPath(Utf16ToUtf8(final_path), Utf16ToUtf8(path));
}

}  // namespace kivo_test
