#include "uninstaller/survey_page.h"

#include <optional>
#include <utility>

#include "support/client/client.h"
#include "support/client/settings.h"
#include "support/log/log.h"
#include "support/text/text.h"
#include "support/win/win.h"
#include "uninstaller/survey_url.h"

#include <shellapi.h>

namespace kivo {
namespace {

constexpr wchar_t kOpenVerb[] = L"open";
constexpr size_t kSchemeLetterAt = 4;
constexpr wchar_t kHttpClass[] = L"http";
constexpr wchar_t kHttpsClass[] = L"https";

}  // namespace

SurveyPage ReadSurveyPage() {
  SurveyPage page;
  const FittingSetting setting =
      GetClientSettingThatFits(kUninstallSurveyUrlValue, page.url.data(), page.url.size());
  if (setting.too_long) {
    LogPrintf("Uninstall survey URL ignored, it does not fit: %s", setting.too_long->c_str());
    return page;
  }
  if (page.url[0] == '\0') return page;
  std::optional<std::string> address = PlainWebAddress(page.url.data());
  if (!address) {
    LogPrintf("Uninstall survey URL ignored, it is not a web page address: %s", page.url.data());
    return page;
  }
  // Encoded, an address can take three times the setting's room.  Wine's
  // shell builds the browser's command line, the address in its command,
  // in 1024 UTF-16 units on its stack and overruns them with a longer one;
  // held to the setting's size, the address leaves half to the command.
  if (address->size() >= kSurveyUrlSize) {
    LogPrintf("Uninstall survey URL ignored, it does not fit: %s", address->c_str());
    return page;
  }
  page.address = std::move(*address);
  page.open = true;
  return page;
}

// The address goes to the handler of its scheme's class, and never to the
// shell as a file name: given one, the shell looks for a file of that name
// first, in the working folder too, and runs what it finds (under Wine ':'
// is a plain character, so a program planted as "https:\host\page" in the
// temporary folder ran).  The working folder, the handler's current one, is
// the system folder, which no program of the user can write: a browser
// that loads a DLL or opens a file by a bare name finds none planted there.
// The address is ASCII.
void OpenSurveyPage(const SurveyPage& page) {
  wchar_t system_folder[MAX_PATH] = {};
  const UINT length = ::GetSystemDirectoryW(system_folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    LogPrintf("Uninstall survey page not opened, the system folder is not known: __syserror__");
    return;
  }
  const std::wstring url = Utf8ToUtf16(page.address.c_str(), -1);
  // PlainWebAddress gives "http://" or "https://" only, in any letter case:
  // the fifth letter tells them apart.
  const char fifth = page.address.size() > kSchemeLetterAt ? page.address[kSchemeLetterAt] : '\0';
  const bool secure = fifth == 's' || fifth == 'S';
  SHELLEXECUTEINFOW open = {};
  open.cbSize = sizeof(open);
  // No error box, as ShellExecuteW has none; and the shell's work is done
  // before the call returns, since the run ends soon after.
  open.fMask = SEE_MASK_CLASSNAME | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  open.lpVerb = kOpenVerb;
  open.lpFile = url.c_str();
  open.lpDirectory = system_folder;
  open.lpClass = secure ? kHttpsClass : kHttpClass;
  open.nShow = SW_SHOWDEFAULT;
  ::ShellExecuteExW(&open);
}

}  // namespace kivo
