/*
 * Table-driven tests for how the restarter's argument text is taken apart into an option, a
 * process id and the parameters for the client. One table of narrow texts serves two tests: the
 * first checks the parser's result field by field, the second widens each text and holds the
 * UTF-16 function to the same position. Further cases cover wide characters that the table cannot
 * hold, and null. The parameters come back as pointers into the caller's text, so the tests keep
 * that text in a variable while they check them.
 */
#include "restarter/command_line.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "common/wide_units.h"

namespace {

using kivo::ParseRestartCommandLine;

// Null and an empty text are different answers: "-crashedpid 4242" gives null, while with blanks
// after the id the result points at the text's terminator.
constexpr const char* kNone = nullptr;

struct Case {
  const char* label;
  const char* text;
  bool option_found;
  // True even if the id is no number; in the table it is false after a found option only where the
  // text ends with the option itself.
  bool id_reached;
  long crashed_pid;
  const char* parameters;  // kNone: no parameters at all
};

// The rows fit one reading: from the end of the option go to the next blank, skip the blanks, read
// a number, go to the blank after that word and skip blanks again. So in "-crashedpid4242 -x" the
// digits are passed over, "-x" becomes the id and reads as 0, and no blank follows it, which gives
// null parameters.
const Case kCases[] = {
    {"the caller's usual form", "-crashedpid 4242 -x y", true, true, 4242, "-x y"},
    {"runs of blanks on both sides of the id", "-crashedpid    4242     -x y", true, true, 4242, "-x y"},
    {"text before the option is not passed on", "abc -crashedpid 4242 def", true, true, 4242, "def"},
    {"nothing after the id", "-crashedpid 4242", true, true, 4242, kNone},
    {"only blanks after the id give an empty text", "-crashedpid 4242   ", true, true, 4242, ""},
    {"the option alone", "-crashedpid", true, false, 0, kNone},
    {"option and id run together", "-crashedpid4242 -x", true, true, 0, kNone},
    {"only blanks after the option", "-crashedpid   ", true, true, 0, kNone},
    {"empty text", "", false, false, 0, kNone},
    {"no option", "crashedpid 4242 -x", false, false, 0, kNone},
    {"a shorter word", "-crashedpi 4242", false, false, 0, kNone},
    {"case matters", "-CrashedPid 4242 -x", false, false, 0, kNone},
    {"inside a longer word", "x-crashedpidy 4242 z", true, true, 4242, "z"},
    {"a tab after the option is no separator", "-crashedpid\t4242 -x", true, true, 0, kNone},
    {"a tab after the id is no separator", "-crashedpid 4242\t-x", true, true, 4242, kNone},
    {"a tab after the blanks stays in the parameters", "-crashedpid 4242 \t-x", true, true, 4242, "\t-x"},
    {"white space before the digits, as atol reads it", "-crashedpid \t4242 -x", true, true, 4242, "-x"},
    {"a plus sign", "-crashedpid +4242", true, true, 4242, kNone},
    {"a minus sign", "-crashedpid -4242 x", true, true, -4242, "x"},
    {"digits up to the first other character", "-crashedpid 12ab34 x", true, true, 12, "x"},
    {"decimal only", "-crashedpid 0x1F y", true, true, 0, "y"},
    {"not a number", "-crashedpid abc y", true, true, 0, "y"},
    {"too large stops at the maximum", "-crashedpid 99999999999999999999 x", true, true, LONG_MAX, "x"},
    {"too small stops at the minimum", "-crashedpid -99999999999999999999", true, true, LONG_MIN, kNone},
    {"the first occurrence counts", "-crashedpid -crashedpid 4242", true, true, 0, "4242"},
    {"a later option is a parameter", "-crashedpid 4242 -crashedpid 7", true, true, 4242, "-crashedpid 7"},
    {"code page bytes pass unchanged", "-crashedpid 4242 caf\xE9 \x81\x40 \xD0\xB4", true, true, 4242,
     "caf\xE9 \x81\x40 \xD0\xB4"},
};

TEST(ParseRestartCommandLineTest, Table) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    // A copy, so that a result pointing anywhere but into this text shows.
    std::string text = c.text;
    const kivo::RestartCommandLine got = ParseRestartCommandLine(text.c_str());
    EXPECT_EQ(got.option_found, c.option_found);
    EXPECT_EQ(got.id_reached, c.id_reached);
    EXPECT_EQ(got.crashed_pid, c.crashed_pid);
    if (c.parameters == kNone) {
      EXPECT_EQ(got.parameters, nullptr);
    } else if (got.parameters == nullptr) {
      ADD_FAILURE() << "no parameters, expected \"" << c.parameters << "\"";
    } else {
      // Compares addresses, not contents: in "-crashedpid 4242 -x y" 21 characters less 4 put the
      // parameters at offset 17. An expected empty text puts them at the terminator.
      EXPECT_EQ(got.parameters, text.c_str() + text.size() - std::strlen(c.parameters))
          << "parameters \"" << got.parameters << "\" are not the tail of the text";
      EXPECT_STREQ(got.parameters, c.parameters);
    }
  }
}

// The UTF-16 text gives the parameters by the same rule: each narrow case,
// its bytes taken as UTF-16 units, finds them at the same place.
TEST(RestartParametersTest, FollowsTheNarrowRule) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    const std::string narrow = c.text;
    kivo::WideString wide;
    // Goes through unsigned char, because a signed char of 0xE9 would widen to 0xFFE9 instead of
    // 0x00E9.
    for (unsigned char byte : narrow) wide += static_cast<kivo::WideChar>(byte);
    const char* narrow_parameters = ParseRestartCommandLine(narrow.c_str()).parameters;
    const kivo::WideChar* got = kivo::RestartParameters(wide.c_str());
    if (narrow_parameters == nullptr) {
      EXPECT_EQ(got, nullptr);
    } else {
      ASSERT_NE(got, nullptr);
      // Offsets compare directly, since each byte became exactly one unit.
      EXPECT_EQ(got - wide.c_str(), narrow_parameters - narrow.c_str());
    }
  }
}

TEST(RestartParametersTest, OnlyTheAsciiOptionAndBlankCount) {
  // The literal with the no-break space is split because a hex escape takes in all hex digits that
  // follow, so 4242 would become part of it.
  const struct {
    const char* label;
    std::wstring text;
    const wchar_t* parameters;  // null: none
  } cases[] = {
      {"characters outside any code page pass", L"-crashedpid 4242 C:\\docs\\\x65E5\x672C.kivo \xD800",
       L"C:\\docs\\\x65E5\x672C.kivo \xD800"},
      {"an ideographic space is no blank", L"-crashedpid 4242\x3000-x", nullptr},
      {"a no-break space is no blank", L"-crashedpid\x00A0" L"4242 -x", nullptr},
      {"a fullwidth option is no option", L"\xFF0D\xFF43rashedpid 4242 -x", nullptr},
      {"text before the option stays behind", L"\x65E5 -crashedpid 4242 \x672C", L"\x672C"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const kivo::WideString text = kivo_test::Units(c.text);
    const kivo::WideChar* got = kivo::RestartParameters(text.c_str());
    if (c.parameters == nullptr) {
      EXPECT_EQ(got, nullptr);
    } else {
      ASSERT_NE(got, nullptr);
      const kivo::WideString parameters = kivo_test::Units(c.parameters);
      EXPECT_EQ(kivo::WideString(got), parameters);
      EXPECT_EQ(got, text.c_str() + text.size() - parameters.size()) << "not the tail of the text";
    }
  }
  EXPECT_EQ(kivo::RestartParameters(nullptr), nullptr);
}

// Null is read as a text without the option.
TEST(ParseRestartCommandLineTest, NullTextHasNoOption) {
  const kivo::RestartCommandLine got = ParseRestartCommandLine(nullptr);
  EXPECT_FALSE(got.option_found);
  EXPECT_EQ(got.parameters, nullptr);
}

}  // namespace
