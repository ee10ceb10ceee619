#include "uninstaller/survey_url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// Where an address is accepted as it stands, url and opened hold the same text; they differ where
// bytes get percent-encoded or nothing opens.
struct Case {
  const char* label;
  const char* url;
  const char* opened;  // the address handed to the shell; null: none opens
};

void ExpectOpened(const Case& c) {
  SCOPED_TRACE(c.label);
  // A null opened becomes an optional without a value, since a std::string can't be built from a
  // null pointer. An empty string given back would still differ from it, so it can't pass for a
  // refusal.
  const std::optional<std::string> expected = c.opened ? std::optional<std::string>(c.opened) : std::nullopt;
  EXPECT_EQ(kivo::PlainWebAddress(c.url), expected) << (c.url ? c.url : "(null)");
}

TEST(SurveyUrlTest, PlainWebAddressesOpenAsTheyAre) {
  const Case cases[] = {
      {"https", "https://survey.example.com/kivo?v=1&x=2#end", "https://survey.example.com/kivo?v=1&x=2#end"},
      {"http", "http://example.com", "http://example.com"},
      {"scheme in any letter case", "hTTpS://EXAMPLE.com/", "hTTpS://EXAMPLE.com/"},
      {"hyphens and digits in labels", "https://kivo-survey.example-1.com/", "https://kivo-survey.example-1.com/"},
      {"port", "https://example.com:8443/s", "https://example.com:8443/s"},
      {"highest port", "https://example.com:65535/", "https://example.com:65535/"},
      {"IPv4 literal", "http://192.0.2.10:80/survey", "http://192.0.2.10:80/survey"},
      {"IPv6 literal with port", "https://[::1]:8080/s", "https://[::1]:8080/s"},
      {"IPv6 literal, all eight groups", "http://[2001:db8:0:0:1:0:ffff:1]/", "http://[2001:db8:0:0:1:0:ffff:1]/"},
      {"IPv6 literal with an IPv4 tail", "http://[::ffff:192.0.2.1]/", "http://[::ffff:192.0.2.1]/"},
      {"dots inside path segments", "https://example.com/v1.0/..a/b../.x", "https://example.com/v1.0/..a/b../.x"},
      {"dots inside query and fragment segments", "https://example.com/s?next=..&v=1.0/..a#b../.c",
       "https://example.com/s?next=..&v=1.0/..a#b../.c"},
      {"percent-encoded bytes that break nothing", "https://example.com/a%2Fb%2e?q=%41%e9%25",
       "https://example.com/a%2Fb%2e?q=%41%e9%25"},
      {"sub-delimiters, ':' and '@' in the path", "https://example.com/p;x=1,2!$&'()*+=:@~_-",
       "https://example.com/p;x=1,2!$&'()*+=:@~_-"},
  };
  for (const Case& c : cases) ExpectOpened(c);
}

// International characters keep working, as their UTF-8 in %XX, so that
// nothing but ASCII reaches the shell and no "best fit" of a browser's ANSI
// command line makes a look-alike into a quote or a blank.
TEST(SurveyUrlTest, InternationalCharactersOpenPercentEncoded) {
  // Encoding goes byte by byte: E6 B5 8B becomes %E6%B5%8B, and 80 FF, which is not valid UTF-8,
  // still becomes %80%FF. The host is not encoded; such bytes there refuse the whole address. In a
  // new row, a \x escape also swallows any hex digits right after it, so split the literal there.
  const Case cases[] = {
      {"path and query in UTF-8", "https://example.com/\xE6\xB5\x8B?q=\xC3\xA9", "https://example.com/%E6%B5%8B?q=%C3%A9"},
      {"fullwidth quotation mark U+FF02 and ideographic space U+3000",
       "https://example.com/a\xEF\xBC\x82\xE3\x80\x80--load-extension=x",
       "https://example.com/a%EF%BC%82%E3%80%80--load-extension=x"},
      {"fragment", "https://example.com/#\xC3\xBC", "https://example.com/#%C3%BC"},
      {"the lowest and the highest byte", "https://example.com/\x80\xFF", "https://example.com/%80%FF"},
      {"host with international characters", "https://\xD0\xBF\xD1\x80.example/", nullptr},
      {"host with a fullwidth quotation mark", "https://example.com\xEF\xBC\x82/", nullptr},
  };
  for (const Case& c : cases) ExpectOpened(c);
}

// What the shell would run, open from the disk, or pass on as options.
TEST(SurveyUrlTest, HostileAddressesOpenNothing) {
  const Case cases[] = {
      {"dot segments and backslashes", "https://host/..\\..\\..\\x\\y.exe", nullptr},
      {"dot segments", "https://example.com/../../x/y.exe", nullptr},
      {"one dot", "https://example.com/a/./b", nullptr},
      {"two dots at the end", "https://example.com/a/..", nullptr},
      {"two dots before the query", "https://example.com/..?q", nullptr},
      {"dots only", "https://example.com/.../x", nullptr},
      {"percent-encoded dot segment", "https://example.com/%2e%2e/x.exe", nullptr},
      {"percent-encoded dot in capitals, mixed", "https://example.com/.%2E/x.exe", nullptr},
      {"dot segments in the query", "https://survey.example/?/../../../../kivoprobe/x.exe", nullptr},
      {"dot segments in the fragment", "https://survey.example/#/../../../kivoprobe/x.exe", nullptr},
      {"a dot segment right after the '?'", "https://example.com/s?../x.exe", nullptr},
      {"a dot segment right after the '#'", "https://example.com/s#..", nullptr},
      {"a dot segment after a query value", "https://example.com/s?next=../a#../b", nullptr},
      {"one dot in the query", "https://example.com/?a/./b", nullptr},
      {"a percent-encoded dot segment in the fragment", "https://example.com/#%2e%2E/x.exe", nullptr},
      {"backslash in the path", "https://example.com/a\\b", nullptr},
      {"backslash in the query", "https://example.com/?q=a\\b", nullptr},
      {"backslash in the fragment", "https://example.com/#a\\b", nullptr},
      {"percent-encoded backslash", "https://example.com/%5C..%5Cx.exe", nullptr},
      {"percent-encoded blank", "https://example.com/a%20--flag", nullptr},
      {"percent-encoded quote", "https://example.com/a%22--flag", nullptr},
      {"percent-encoded NUL", "https://example.com/a%00.exe", nullptr},
      {"percent-encoded line feed", "https://example.com/a%0a", nullptr},
      {"percent-encoded unit separator", "https://example.com/a%1F", nullptr},
      {"percent-encoded delete", "https://example.com/a%7f", nullptr},
      {"percent sign without two hex digits", "https://example.com/a%2", nullptr},
      {"percent sign with a non-hex digit", "https://example.com/a%2g", nullptr},
      {"character outside URLs: '<'", "https://example.com/a<b>", nullptr},
      {"character outside URLs: '|'", "https://example.com/a|b", nullptr},
      {"character outside URLs: '^'", "https://example.com/?a^b", nullptr},
      {"character outside URLs: '`'", "https://example.com/#`x`", nullptr},
      {"user name", "https://user@example.com/s", nullptr},
      {"user and password", "https://user:pw@example.com:8443/s", nullptr},
      {"trusted name as user of another host", "https://survey.example.com@other.example/", nullptr},
      {"underscore in the host", "https://ex_ample.com/", nullptr},
      {"label starting with a hyphen", "https://-example.com/", nullptr},
      {"label ending with a hyphen", "https://example-.com/", nullptr},
      {"empty label", "https://example..com/", nullptr},
      {"empty last label", "https://example.com./", nullptr},
      {"label of 64 characters", "https://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.example/",
       nullptr},
      {"percent-encoded host", "https://ex%61mple.com/", nullptr},
      {"IPv4 with three numbers", "http://127.0.1/", nullptr},
      {"IPv4 with a leading zero", "http://127.0.0.01/", nullptr},
      {"IPv4 above 255", "http://256.0.0.1/", nullptr},
      {"IPv4 in hex", "http://0x7f.0.0.1/", nullptr},
      {"IPv4 as one number", "http://2130706433/", nullptr},
      {"IPv6 with two gaps", "http://[1::2::3]/", nullptr},
      {"IPv6 with nine groups", "http://[1:2:3:4:5:6:7:8:9]/", nullptr},
      {"IPv6 group of five digits", "http://[12345::1]/", nullptr},
      {"IPv6 with a zone", "http://[fe80::1%25eth0]/", nullptr},
      {"text after an IPv6 literal", "http://[::1]x/", nullptr},
      {"IP literal of a future version", "http://[v1.x]/", nullptr},
      {"empty port", "https://example.com:/s", nullptr},
      {"port above 65535", "https://example.com:65536/s", nullptr},
      {"port with a letter", "https://example.com:80a/s", nullptr},
  };
  for (const Case& c : cases) ExpectOpened(c);
}

TEST(SurveyUrlTest, OnlyWebPageAddressesOpen) {
  // An empty host is tried before each character that can end it: the slash, ?, # and the port's
  // colon. A leading blank is refused, not trimmed, and httpx shows that the scheme must match up
  // to its colon, not just begin with http.
  const Case cases[] = {
      {"null", nullptr, nullptr},
      {"empty", "", nullptr},
      {"scheme only", "https://", nullptr},
      {"empty host before the path", "https:///survey", nullptr},
      {"empty host before the query", "http://?q=1", nullptr},
      {"empty host before the fragment", "http://#x", nullptr},
      {"empty host after the user", "https://user@/s", nullptr},
      {"empty host before the port", "https://:8080/s", nullptr},
      {"empty IPv6 literal", "https://[]/s", nullptr},
      {"IPv6 literal not closed", "http://[::1/", nullptr},
      {"backslash straight after the scheme", "https://\\\\server\\share", nullptr},
      {"one slash", "http:/example.com", nullptr},
      {"another scheme", "ftp://example.com/s", nullptr},
      {"file address", "file:///C:/Windows/notepad.exe", nullptr},
      {"program path", "C:\\Windows\\notepad.exe", nullptr},
      {"script", "javascript:alert(1)", nullptr},
      {"scheme as a longer word", "httpx://example.com", nullptr},
      {"leading blank", " https://example.com", nullptr},
      {"blank inside", "https://example.com/a b", nullptr},
      {"double quote inside", "https://example.com/\" --flag", nullptr},
      {"tab inside", "https://exa\tmple.com", nullptr},
      {"line feed inside", "https://example.com/\n", nullptr},
      {"delete character", "https://example.com/\x7F", nullptr},
  };
  for (const Case& c : cases) ExpectOpened(c);
}

}  // namespace
