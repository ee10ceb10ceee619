// The -log= option as the argument string carries it.
#include <gtest/gtest.h>

#include <string>

#include "common/wide_units.h"
#include "uninstaller/log_option.h"

namespace kivo {
namespace {

using kivo_test::Units;

// The option is found by its exact text "-log=", in this letter case, wherever it stands:
// "x-log=C:\a.log" has it and "-LOG=C:\a.log" does not. An unquoted value runs to a blank or tab,
// a quoted one to the closing quote, and text after that quote is not part of the path.
TEST(LogOptionTest, ValueEndsAtABlankOrTheClosingQuote) {
  struct Case {
    const char* label;
    const char* arguments;
    LogOptionState state;
    // Empty for each state but kPath. With an unclosed quote, too, no path is given, not even the
    // part before the first blank.
    const char* path;
  };
  const Case cases[] = {
      {"no option", "-no_confirm -wait", LogOptionState::kAbsent, ""},
      {"null argument string", nullptr, LogOptionState::kAbsent, ""},
      {"other letter case", "-LOG=C:\\a.log", LogOptionState::kAbsent, ""},
      {"without the equals sign", "-log C:\\a.log", LogOptionState::kAbsent, ""},
      {"alone", "-log=C:\\a.log", LogOptionState::kPath, "C:\\a.log"},
      {"ends at a blank", "-log=C:\\a.log -no_confirm", LogOptionState::kPath, "C:\\a.log"},
      {"ends at a tab", "-log=C:\\a.log\t-wait", LogOptionState::kPath, "C:\\a.log"},
      {"after other options", "-no_confirm -wait -log=D:\\x\\y.txt", LogOptionState::kPath, "D:\\x\\y.txt"},
      {"inside a longer word", "x-log=C:\\a.log", LogOptionState::kPath, "C:\\a.log"},
      {"quoted, with blanks", "-log=\"C:\\Support Files\\uninstall.log\" -no_confirm", LogOptionState::kPath,
       "C:\\Support Files\\uninstall.log"},
      {"quoted, text after the quote", "-log=\"C:\\a b\"c -wait", LogOptionState::kPath, "C:\\a b"},
      {"a quote inside an unquoted value stays", "-log=C:\\a\"b.log", LogOptionState::kPath, "C:\\a\"b.log"},
      {"only the first occurrence counts", "-log=C:\\one.log -log=C:\\two.log", LogOptionState::kPath,
       "C:\\one.log"},
      {"code page bytes stay as they are", "-log=C:\\\xe9t\xe9.log", LogOptionState::kPath, "C:\\\xe9t\xe9.log"},
      {"no value at the end", "-no_confirm -log=", LogOptionState::kNoPath, ""},
      {"no value before a blank", "-log= C:\\a.log", LogOptionState::kNoPath, ""},
      {"empty quotes", "-log=\"\" -no_confirm", LogOptionState::kNoPath, ""},
      {"unclosed quote", "-log=\"C:\\Support Files\\u.log -no_confirm", LogOptionState::kUnclosedQuote, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const LogOption option = FindLogOption(c.arguments);
    // State and path are compared as one pair, so a row with kAbsent, kNoPath or kUnclosedQuote
    // also demands an empty path, and a failure shows both halves.
    EXPECT_EQ(std::make_pair(option.state, option.path), std::make_pair(c.state, std::string(c.path)));
  }
}

// The value as the UTF-16 argument string has it: what the code page lacks
// stays, where the narrow string has it "best fit" converted.
TEST(LogOptionTest, TheWideValueKeepsEveryCharacter) {
  struct Case {
    const char* label;
    std::wstring arguments;
    LogOptionState state;
    std::wstring path;
  };
  const Case cases[] = {
      {"fullwidth x", L"-no_confirm -log=C:\\logs\\\xFF58.log", LogOptionState::kPath, L"C:\\logs\\\xFF58.log"},
      {"fullwidth backslashes", L"-log=C:\\logs\\sub\xFF3C..\xFF3Cx.log -wait", LogOptionState::kPath,
       L"C:\\logs\\sub\xFF3C..\xFF3Cx.log"},
      {"quoted, outside any code page", L"-log=\"C:\\\x65E5\x672C \xD83D\xDE00.log\"", LogOptionState::kPath,
       L"C:\\\x65E5\x672C \xD83D\xDE00.log"},
      {"no option", L"-no_confirm", LogOptionState::kAbsent, L""},
      {"no value", L"-log= -wait", LogOptionState::kNoPath, L""},
      {"unclosed quote", L"-log=\"C:\\a b", LogOptionState::kUnclosedQuote, L""},
      {"ends at a NUL", std::wstring(L"-log=C:\\a.log\0b", 15), LogOptionState::kPath, L"C:\\a.log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const WideLogOption option = FindLogOption(Units(c.arguments));
    EXPECT_EQ(option.state, c.state);
    EXPECT_TRUE(option.path == Units(c.path));
  }
}

// What the other options are looked for in.
TEST(LogOptionTest, WithoutLogValueLeavesOutThePathAndNothingElse) {
  struct Case {
    const char* label;
    const char* arguments;
    const char* rest;
  };
  const Case cases[] = {
      {"no option", "-no_confirm -wait", "-no_confirm -wait"},
      {"null", nullptr, ""},
      {"quoted, options inside", "-log=\"C:\\logs\\a -no_confirm b.txt\"", "-log="},
      {"quoted, options after", "-log=\"C:\\logs\\run -wait.txt\" -no_confirm", "-log= -no_confirm"},
      {"unquoted, up to the blank", "-log=C:\\x-wait.log -stop_client", "-log= -stop_client"},
      {"options before stay", "-no_confirm -log=C:\\a.log", "-no_confirm -log="},
      {"an unclosed quote takes the rest", "-wait -log=\"C:\\a -no_confirm", "-wait -log="},
      {"no value", "-log= -wait", "-log= -wait"},
      {"only the first option's value", "-log=C:\\a.log -log=C:\\-wait.log", "-log= -log=C:\\-wait.log"},
      {"inside a longer word", "x-log=-no_confirm", "x-log="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(WithoutLogValue(c.arguments), c.rest);
  }
}

}  // namespace
}  // namespace kivo
