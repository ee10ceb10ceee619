/*
 * Tests that the arguments are what follows the program's name and the white space after it, and
 * that the process-wide call gives the same result for the running program's own command line.
 */
#include "support/text/argument_string.h"

#include "support/win/win.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
  const char* label;
  std::wstring command_line;
  std::wstring arguments;
};

TEST(ArgumentStringOfTest, TakesAwayTheProgramsNameAsTheStartUpCodeDoes) {
  // A blank inside quotes does not end the name, wherever the quotes open: in C:\a"b c"d.exe rest
  // the name runs through d.exe, leaving rest. An unclosed quote makes the whole line the name.
  const Case cases[] = {
      {"plain name", L"kivo.exe -x y", L"-x y"},
      {"quoted name with blanks", L"\"C:\\Program Files (x86)\\Kivo\\kivoUninstall.exe\" -wait", L"-wait"},
      {"quote inside the name", L"C:\\a\"b c\"d.exe rest", L"rest"},
      {"tabs and blanks after the name", L"a.exe \t  -x", L"-x"},
      {"name only", L"a.exe", L""},
      {"name and blanks only", L"a.exe   ", L""},
      {"empty", L"", L""},
      {"quote never closed", L"\"C:\\a b.exe -x", L""},
      {"blanks inside the arguments kept", L"a.exe  -x   y  ", L"-x   y  "},
      {"text outside every code page", L"a.exe C:\\docs\\\xFF58.kivo \x65E5\x672C", L"C:\\docs\\\xFF58.kivo \x65E5\x672C"},
      {"control units count as white space after the name", L"a.exe\x01\x1f-x", L"-x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(kivo::ArgumentStringOf(c.command_line), c.arguments);
  }
}

TEST(WideArgumentStringTest, IsThisProcessesArgumentString) {
  EXPECT_EQ(kivo::WideArgumentString(), kivo::ArgumentStringOf(::GetCommandLineW()));
}

}  // namespace
