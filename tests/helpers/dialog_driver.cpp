// Answers the message boxes of another program, one after another, and
// prints what each one showed.
//
//   dialog_driver [--caption TEXT] [--timeout MS] [--wait-gone PATH] ANSWER...
//
// ANSWER is yes, no, ok or cancel, one per expected box, in order.  With
// --wait-gone the driver, once every answer is given, waits until no process
// runs the program file PATH, answering any further box with its default
// button.
// Exit code 0 when every answer was given and nothing unexpected showed, 1
// when a box came that had no answer left or lacked the button, 2 when the
// time ran out.
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "common/message_box.h"
#include "common/processes.h"
#include "common/uninstaller_driver.h"
#include "support/text.h"

#include <shellapi.h>

namespace {

constexpr DWORD kDefaultTimeoutMs = 60000;
constexpr DWORD kPollMs = 20;

void Print(const std::wstring& text) {
  const std::string utf8 = Utf16ToUtf8(text.c_str(), static_cast<int>(text.size()));
  std::fwrite(utf8.data(), 1, utf8.size(), stdout);
  std::fflush(stdout);
}

int AnswerId(const std::wstring& word) {
  if (word == L"yes") return IDYES;
  if (word == L"no") return IDNO;
  if (word == L"ok") return IDOK;
  if (word == L"cancel") return IDCANCEL;
  return 0;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  std::wstring caption = L"Kivo uninstall";
  std::wstring wait_gone;
  DWORD timeout_ms = kDefaultTimeoutMs;
  std::vector<int> answers;
  for (int i = 1; i < argc; ++i) {
    const std::wstring arg = argv[i];
    if (arg == L"--caption" && i + 1 < argc) {
      caption = argv[++i];
    } else if (arg == L"--timeout" && i + 1 < argc) {
      timeout_ms = static_cast<DWORD>(std::wcstoul(argv[++i], nullptr, 10));
    } else if (arg == L"--wait-gone" && i + 1 < argc) {
      wait_gone = argv[++i];
    } else if (const int id = AnswerId(arg)) {
      answers.push_back(id);
    } else {
      Print(L"dialog_driver: unknown argument " + arg + L"\n");
      return 1;
    }
  }

  const DWORD start = ::GetTickCount();
  kivo_test::Answers plan(answers);
  int shown = 0;
  bool unexpected = false;
  while (::GetTickCount() - start < timeout_ms) {
    if (HWND box = kivo_test::FindMessageBox(caption.c_str())) {
      const kivo_test::Dialog dialog = kivo_test::ReadMessageBox(box);
      Print(kivo_test::Description(++shown, dialog));
      bool planned = true;
      const int id = plan.For(dialog, &planned);
      if (!planned) {
        unexpected = true;
        Print(L"  no planned answer: pressing the default button\n");
      }
      const kivo_test::DialogButton* button = dialog.Button(id);
      Print(L"  answer: " + (button ? kivo_test::ButtonLabel(*button) : std::wstring(L"?")) + L"\n");
      kivo_test::AnswerMessageBox(box, id);
      continue;
    }
    if (plan.PlanUsedUp()) {
      if (wait_gone.empty() || kivo_test::ProcessesByPath(wait_gone).empty()) return unexpected ? 1 : 0;
    }
    ::Sleep(kPollMs);
  }
  Print(L"dialog_driver: time ran out\n");
  return 2;
}
