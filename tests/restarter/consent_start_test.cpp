// The start through the shell that a client asking for elevation gets: the
// same program by its full path, the parameters exactly, the install folder
// as its current folder.  Wine's CreateProcessW never refuses a program for
// its manifest, so the restarter's own way there is shown by the answer
// layer of tests/faults; here the shell's start itself runs, in-process,
// on Wine's real shell.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/paths.h"
#include "restarter/consent_start.h"
#include "restarter_fixture.h"
#include "support/text/text.h"
#include "support/win/win.h"

namespace kivo_restarter_test {
namespace {


TEST_F(RestarterTest, TheStartThroughTheShellHandsOnTheSameTextInTheInstallFolder) {
  const struct {
    const char* label;
    const wchar_t* parameters;
    std::wstring client_args;
  } cases[] = {
      {"text outside the code page", L"C:\\docs\\\xFF58.kivo C:\\docs\\\x65E5\x672C.kivo \xD800",
       L"C:\\docs\\\xFF58.kivo C:\\docs\\\x65E5\x672C.kivo \xD800"},
      {"quotes and runs of blanks", L"\"a b\"   -x \"\"", L"\"a b\"   -x \"\""},
      {"no parameters", nullptr, L""},
  };
  const std::wstring program = installation_.client();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ClearRunFiles();
    // Started from elsewhere: the client's folder comes from the call.
    ASSERT_TRUE(::SetCurrentDirectoryW(start_dir().c_str()));

    EXPECT_TRUE(kivo::StartWithConsent(program, c.parameters, install_dir()));

    const std::vector<ClientStart> starts = ClientStartsIn(install_dir(), true);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].wide_args, c.client_args);
    EXPECT_EQ(starts[0].cwd, Utf16ToUtf8(install_dir()));
    EXPECT_EQ(starts[0].program, Utf16ToUtf8(program));
  }
}

}  // namespace
}  // namespace kivo_restarter_test
