#include "uninstaller/uninstall_flow.h"

#include <gtest/gtest.h>

#include "support/windows_path.h"

namespace {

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

}  // namespace
