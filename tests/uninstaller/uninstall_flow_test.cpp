#include "uninstaller/uninstall_flow.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "common/files.h"
#include "common/paths.h"
#include "support/windows_path.h"

namespace {

using kivo::CopyCheck;

// Stands for the program's file: every byte value, more than one read.
std::string ProgramBytes() {
  std::string bytes;
  for (int i = 0; i < 70000; ++i) bytes += static_cast<char>(i * 7 % 256);
  return bytes;
}

TEST(UninstallFlowTest, NoConfirmOptionIsACaseSensitiveSubstring) {
  struct Case {
    const char* arguments;
    bool found;
  };
  const Case cases[] = {
      {"-no_confirm", true},        {"/S -no_confirm --x", true}, {"x-no_confirmed", true},
      {"-NO_CONFIRM", false},       {"-no_confir", false},        {"-no confirm", false},
      {"", false},                  {nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments ? c.arguments : "(null)");
    EXPECT_EQ(kivo::HasNoConfirmOption(c.arguments), c.found);
  }
}

TEST(UninstallFlowTest, RelocatesOnceFromInsideTheInstallFolder) {
  struct Case {
    const char* label;
    const char* own_path;
    const char* install_dir;
    bool relocates;
  };
  const char* copy = "C:\\Users\\J\xC3\xBCrgen\\Temp\\\\kivoUninstall.exe";
  const Case cases[] = {
      {"inside the install folder", "C:\\Program Files\\Kivo\\kivoUninstall.exe", "C:\\Program Files\\Kivo",
       true},
      {"a folder whose name starts with the install folder's counts too",
       "C:\\Program Files\\Kivo Old\\kivoUninstall.exe", "C:\\Program Files\\Kivo", true},
      {"install folder in another letter case", "C:\\Program Files\\Kivo\\kivoUninstall.exe",
       "c:\\program files\\kivo", false},
      {"elsewhere", "D:\\Downloads\\kivoUninstall.exe", "C:\\Program Files\\Kivo", false},
      {"empty install folder", "D:\\Downloads\\kivoUninstall.exe", "", false},
      {"the copy itself, started through the doubled backslash",
       "C:\\Users\\J\xC3\xBCrgen\\Temp\\kivoUninstall.exe", "C:\\Users\\J\xC3\xBCrgen", false},
      {"the copy itself, in other letter case", "C:\\USERS\\J\xC3\x9CRGEN\\TEMP\\KIVOUNINSTALL.EXE",
       "C:\\USERS", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(kivo::ShouldRelocate(c.own_path, c.install_dir, copy), c.relocates);
  }
}

TEST(UninstallFlowTest, SameWindowsPathIgnoresCaseAndDoubledBackslashes) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"C:\\Temp\\\\kivoUninstall.exe", "C:\\Temp\\kivoUninstall.exe", true},
      {"c:\\temp\\KIVOUNINSTALL.exe", "C:\\Temp\\kivoUninstall.exe", true},
      {"C:\\\xC3\x84rger\\a.exe", "C:\\\xC3\xA4rger\\a.exe", true},
      {"C:\\Temp\\kivoUninstall.exe", "C:\\Temp\\kivoUninstall.exe.bak", false},
      {"C:\\Temp\\a\\kivoUninstall.exe", "C:\\Temp\\kivoUninstall.exe", false},
      {"\\\\server\\share\\a.exe", "\\server\\share\\a.exe", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(kivo::SameWindowsPath(c.a, c.b), c.same);
  }
}

TEST(UninstallFlowTest, HoldCopyTellsExactlyTheProgramsBytesFromAnythingElse) {
  const std::string own = ProgramBytes();
  std::string changed = own;
  changed[own.size() / 2] ^= 1;
  struct Case {
    const char* label;
    const std::string* bytes;  // null: no file at the copy's path
    bool held_elsewhere_for_writing;
    CopyCheck expected;
  };
  const std::string empty, shorter = own.substr(0, own.size() - 1), longer = own + '\0';
  const Case cases[] = {
      {"the same bytes", &own, false, CopyCheck::kSameBytes},
      {"one bit changed", &changed, false, CopyCheck::kOtherBytes},
      {"one byte short", &shorter, false, CopyCheck::kOtherBytes},
      {"one byte more", &longer, false, CopyCheck::kOtherBytes},
      {"empty", &empty, false, CopyCheck::kOtherBytes},
      {"no file", nullptr, false, CopyCheck::kUnreadable},
      {"open for writing elsewhere, so it could change after the check", &own, true, CopyCheck::kUnreadable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    kivo_test::ScopedTempDir folder(L"hold");
    const std::wstring own_path = folder.path() + L"\\own.exe", copy_path = folder.path() + L"\\copy.exe";
    ASSERT_TRUE(kivo_test::WriteFileBytes(own_path, own));
    if (c.bytes) {
      ASSERT_TRUE(kivo_test::WriteFileBytes(copy_path, *c.bytes));
    }
    ktl::unique_hfile writer;
    if (c.held_elsewhere_for_writing) {
      writer.reset(::CreateFileW(copy_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
      ASSERT_TRUE(writer);
    }
    ktl::unique_hfile held;
    EXPECT_EQ(kivo::HoldCopy(kivo_test::WideToUtf8(own_path), kivo_test::WideToUtf8(copy_path), &held),
              c.expected);
  }
}

TEST(UninstallFlowTest, AHeldCopyCanBeReadButNotChanged) {
  kivo_test::ScopedTempDir folder(L"hold");
  const std::wstring own_path = folder.path() + L"\\own.exe", copy_path = folder.path() + L"\\copy.exe";
  ASSERT_TRUE(kivo_test::WriteFileBytes(own_path, ProgramBytes()));
  ASSERT_TRUE(kivo_test::WriteFileBytes(copy_path, ProgramBytes()));
  ktl::unique_hfile held;
  ASSERT_EQ(kivo::HoldCopy(kivo_test::WideToUtf8(own_path), kivo_test::WideToUtf8(copy_path), &held),
            CopyCheck::kSameBytes);

  auto opens_for = [&](DWORD access) {
    return ktl::unique_hfile(::CreateFileW(copy_path.c_str(), access,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) != nullptr;
  };
  const std::wstring moved_path = copy_path + L".moved";
  struct Case {
    const char* label;
    std::function<bool()> attempt;
    bool succeeds;
  };
  const Case cases[] = {
      {"read and run, as the start of the program does",
       [&] { return opens_for(GENERIC_READ | GENERIC_EXECUTE); }, true},
      {"write", [&] { return opens_for(GENERIC_WRITE); }, false},
      {"delete", [&] { return ::DeleteFileW(copy_path.c_str()) != FALSE; }, false},
      {"rename", [&] { return ::MoveFileW(copy_path.c_str(), moved_path.c_str()) != FALSE; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.attempt(), c.succeeds);
  }
  held.reset();
  EXPECT_TRUE(::DeleteFileW(copy_path.c_str())) << "the file stays locked after the handle went";
}

}  // namespace
