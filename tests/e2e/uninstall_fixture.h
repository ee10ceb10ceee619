// What the end-to-end tests of the uninstaller start from: a client
// installation seeded afresh (common/client_installation.h), a copy of the
// shipped uninstaller placed where the case starts it, and files held open
// as another program holds them.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "common/client_installation.h"
#include "common/processes.h"
#include "common/uninstaller_driver.h"

namespace kivo_test {

enum class StartFrom {
  // A folder of the scratch tree that it knows nothing about, from the
  // test's own current folder: it does the work itself.
  kElsewhere,
  // The client's install folder, from that scratch folder: it hands the
  // work to a copy of itself.
  kInstallFolder,
};

// The exit codes of a run with -wait, as a deployment tool reads them.
inline constexpr DWORD kRemoved = 0;
inline constexpr DWORD kCancelled = 1602;
inline constexpr DWORD kNotAllRemoved = 1603;
inline constexpr DWORD kAlreadyRunning = 1618;

class UninstallTest : public ::testing::Test {
 protected:
  // Seeds a fresh installation in place of the last one (a table's cases
  // each start from their own); false, with the reason reported, when the
  // prefix cannot be seeded.  By default the client lies where its
  // installer puts it, in the program files' Kivo folder, which is one of
  // the uninstall's own targets, and an instance started from the install
  // folder runs from there; kOwnFolder is the other layout, an install
  // folder that no removal names.
  bool Install(InstallFolder where = InstallFolder::kProgramFiles);
  ClientInstallation& install() { return *install_; }

  // Options that start a copy of the shipped uninstaller placed as `from`
  // says, to which a case adds its arguments and answers.
  RunOptions StartOptionsFrom(StartFrom from) const;

  // Starts a fake client in `folder` (ClientInstallation::StartClient) and
  // watches it; empty when it did not start.  The installation stops it.
  ChildProcess StartClient(const std::wstring& folder);

 private:
  std::optional<ClientInstallation> install_;
};

// Holds the file open without sharing (common/files.h); a failure when it
// cannot, as the case would then test nothing.
std::shared_ptr<void> ExpectHeldOpen(const std::wstring& path);

}  // namespace kivo_test
