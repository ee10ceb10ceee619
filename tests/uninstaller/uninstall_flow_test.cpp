#include "uninstaller/uninstall_flow.h"

#include <string>

#include <gtest/gtest.h>

#include "support/text/windows_path.h"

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
      {"-log=\"C:\\logs\\a -no_confirm b.txt\"", false},
      {"-log=C:\\-no_confirm.log", false},
      {"-log=\"C:\\a.log\" -no_confirm", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments ? c.arguments : "(null)");
    EXPECT_EQ(kivo::HasNoConfirmOption(c.arguments), c.found);
  }
}

TEST(UninstallFlowTest, WaitOptionIsFoundTheSameWay) {
  struct Case {
    const char* arguments;
    bool found;
  };
  const Case cases[] = {
      {"-wait", true},  {"-no_confirm -wait", true}, {"-waiting", true}, {"-WAIT", false},
      {"-wai", false},  {"/wait", false},            {"", false},        {nullptr, false},
      {"-log=\"C:\\logs\\run -wait.txt\"", false},
      {"-no_confirm -log=\"C:\\a -wait\"", false},
      {"-log=\"C:\\a.log\" -wait", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments ? c.arguments : "(null)");
    EXPECT_EQ(kivo::HasWaitOption(c.arguments), c.found);
  }
}

TEST(UninstallFlowTest, StopClientOptionIsFoundTheSameWay) {
  struct Case {
    const char* arguments;
    bool found;
  };
  const Case cases[] = {
      {"-no_confirm -stop_client -wait", true},
      {"x-stop_clients", true},
      {"-Stop_Client", false},
      {"-stop client", false},
      {"-log=\"C:\\a -stop_client\"", false},
      {"", false},
      {nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments ? c.arguments : "(null)");
    EXPECT_EQ(kivo::HasStopClientOption(c.arguments), c.found);
  }
}

TEST(UninstallFlowTest, SameWindowsPathIgnoresCaseAndDoubledBackslashes) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // The third pair is Ä against ä in UTF-8, so case folding must reach beyond ASCII. In the last,
  // the leading double backslash marks a server and must not shrink to one.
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
