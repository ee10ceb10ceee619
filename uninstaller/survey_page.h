// The uninstall survey page: the client setting "UninstallSurveyURL", read
// before the registry cleanup removes the client's settings, and opened in
// the browser at the end of a run.  Only a plain web page address that fits
// the setting's room opens (survey_url.h); any other value is ignored with
// one log line.
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace kivo {

inline constexpr size_t kSurveyUrlSize = 512;

struct SurveyPage {
  std::array<char, kSurveyUrlSize> url{};
  std::string address;  // what opens: the url as a plain ASCII web address
  bool open = false;
};

SurveyPage ReadSurveyPage();

// Opens `page` with the handler of its scheme, from the system folder.
void OpenSurveyPage(const SurveyPage& page);

}  // namespace kivo
