#include "uninstaller/dialogs.h"

#include "support/win/win.h"

namespace kivo {
namespace {

constexpr char kCaption[] = "Kivo uninstall";

constexpr UINT kQuestionStyle = MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2;
static_assert(kQuestionStyle == 308,  // NOLINT(readability-magic-numbers): the style number that users and tests read
              "Yes and No, with No as the default button");
constexpr UINT kResultStyle = MB_OK;

}  // namespace

bool UserSaysYes(const char* question) {
  return ::MessageBoxA(nullptr, question, kCaption, kQuestionStyle) == IDYES;
}

void ShowResult(const char* text) { ::MessageBoxA(nullptr, text, kCaption, kResultStyle); }

}  // namespace kivo
