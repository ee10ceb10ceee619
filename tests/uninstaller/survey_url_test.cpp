#include "uninstaller/survey_url.h"

#include <gtest/gtest.h>

namespace {

TEST(SurveyUrlTest, OnlyWebPageAddressesOpen) {
  struct Case {
    const char* label;
    const char* url;
    bool opens;
  };
  const Case cases[] = {
      {"https", "https://survey.example.com/kivo?v=1&x=2#end", true},
      {"http", "http://example.com", true},
      {"scheme in any letter case", "hTTpS://EXAMPLE.com/", true},
      {"user, password and port", "https://user:pw@example.com:8443/s", true},
      {"IPv6 literal with port", "https://[::1]:8080/s", true},
      {"international host and path in UTF-8", "https://\xD0\xBF\xD1\x80.example/\xE6\xB5\x8B", true},
      {"null", nullptr, false},
      {"empty", "", false},
      {"scheme only", "https://", false},
      {"empty host before the path", "https:///survey", false},
      {"empty host before the query", "http://?q=1", false},
      {"empty host before the fragment", "http://#x", false},
      {"empty host after the user", "https://user@/s", false},
      {"empty host before the port", "https://:8080/s", false},
      {"empty IPv6 literal", "https://[]/s", false},
      {"backslash straight after the scheme", "https://\\\\server\\share", false},
      {"one slash", "http:/example.com", false},
      {"another scheme", "ftp://example.com/s", false},
      {"file address", "file:///C:/Windows/notepad.exe", false},
      {"program path", "C:\\Windows\\notepad.exe", false},
      {"script", "javascript:alert(1)", false},
      {"scheme as a longer word", "httpx://example.com", false},
      {"leading blank", " https://example.com", false},
      {"blank inside", "https://example.com/a b", false},
      {"double quote inside", "https://example.com/\" --flag", false},
      {"tab inside", "https://exa\tmple.com", false},
      {"line feed inside", "https://example.com/\n", false},
      {"delete character", "https://example.com/\x7F", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(kivo::IsWebPageUrl(c.url), c.opens);
  }
}

}  // namespace
