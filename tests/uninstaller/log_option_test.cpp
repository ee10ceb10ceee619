// The -log= option as the argument string carries it.
#include <gtest/gtest.h>

#include "uninstaller/log_option.h"

namespace kivo {
namespace {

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

}  // namespace
}  // namespace kivo
