/*
 * Seeds the installation that the other fixture methods work on: they dereference install_
 * unchecked, so a case must call Install first.
 */
#include "e2e/uninstall_fixture.h"

#include "common/files.h"
#include "common/paths.h"
#include "support/text/text.h"

namespace kivo_test {

// ADD_FAILURE does not end the test, so callers wrap this in ASSERT_TRUE; install_ then still
// holds the unready installation.
bool UninstallTest::Install(InstallFolder where) {
  // The last one goes first: two would seed and remove the same places.
  install_.reset();
  install_.emplace(where);
  if (install_->ready()) return true;
  ADD_FAILURE() << "the installation could not be seeded: " << Utf16ToUtf8(install_->error());
  return false;
}

RunOptions UninstallTest::StartOptionsFrom(StartFrom from) const {
  RunOptions options;
  if (from == StartFrom::kInstallFolder) {
    options.exe = install_->PlaceUninstaller(install_->install_dir());
    options.cwd = install_->bin_dir();
  } else {
    options.exe = install_->PlaceUninstaller(install_->bin_dir());
  }
  return options;
}

ChildProcess UninstallTest::StartClient(const std::wstring& folder) {
  const HANDLE client = install_->StartClient(folder);
  // Opened anew by process id; the handle from install_ is not closed here.
  return client ? ChildProcess::Open(::GetProcessId(client), false) : ChildProcess();
}

// The failure is nonfatal: the case runs on with an empty pointer.
std::shared_ptr<void> ExpectHeldOpen(const std::wstring& path) {
  std::shared_ptr<void> held = HoldOpenWithoutSharing(path);
  EXPECT_TRUE(held) << "the file could not be held open: " << Utf16ToUtf8(path);
  return held;
}

}  // namespace kivo_test
