/*
 * Finds dialog windows by class and caption, copies what they show into a Dialog, and presses a
 * button by posting the command message that a click would cause. The box may belong to another
 * process, so everything goes through window queries and messages. A Dialog is a snapshot that
 * does not follow later changes; the answering function takes the live window and a button id,
 * usually one read from that snapshot.
 */
#include "common/message_box.h"

namespace kivo_test {
namespace {

constexpr DWORD kPollMs = 10;

std::wstring WindowText(HWND window) {
  wchar_t text[1024] = {};
  ::GetWindowTextW(window, text, 1024);
  return text;
}

std::wstring ClassName(HWND window) {
  wchar_t name[64] = {};
  ::GetClassNameW(window, name, 64);
  return name;
}

}  // namespace

const DialogButton* Dialog::Button(int id) const {
  for (const auto& b : buttons) {
    if (b.id == id) return &b;
  }
  return nullptr;
}

int Dialog::DefaultId() const {
  for (const auto& b : buttons) {
    if (b.is_default) return b.id;
  }
  return 0;
}

HWND FindMessageBox(const wchar_t* caption) {
  HWND window = nullptr;
  // Each search goes on behind the window found last, so a hidden window with the same caption is
  // passed over and does not end the search.
  while ((window = ::FindWindowExW(nullptr, window, kMessageBoxClass, caption)) != nullptr) {
    if (::IsWindowVisible(window)) return window;
  }
  return nullptr;
}

bool IsMessageBox(HWND window) { return ClassName(window) == kMessageBoxClass && ::IsWindowVisible(window); }

Dialog ReadMessageBox(HWND box) {
  Dialog dialog;
  dialog.window = box;
  ::GetWindowThreadProcessId(box, &dialog.process_id);
  dialog.caption = WindowText(box);
  if (HWND text = ::GetDlgItem(box, kMessageBoxTextId)) dialog.text = WindowText(text);
  for (HWND child = ::GetWindow(box, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    if (!::IsWindowVisible(child)) continue;
    const std::wstring kind = ClassName(child);
    const LONG style = ::GetWindowLongW(child, GWL_STYLE);
    if (_wcsicmp(kind.c_str(), L"Button") == 0) {
      DialogButton button;
      button.id = ::GetDlgCtrlID(child);
      button.text = WindowText(child);
      // The type bits hold one number, not separate flags, so they are masked and compared whole:
      // an automatic check box has type 3, which shares a bit with the default push button's 1.
      button.is_default = (style & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
      dialog.buttons.push_back(button);
    } else if (_wcsicmp(kind.c_str(), L"Static") == 0 && (style & SS_TYPEMASK) == SS_ICON) {
      // A box without an icon style may keep an empty icon control.
      dialog.has_icon = ::SendMessageW(child, STM_GETICON, 0, 0) != 0;
    }
  }
  return dialog;
}

bool AnswerMessageBox(HWND box, int id, DWORD timeout_ms) {
  HWND button = ::GetDlgItem(box, id);
  if (!button) return false;
  ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
  // Counts its sleeps, not the clock: 10000 ms at 10 ms each make 1000 checks. A box that is only
  // hidden counts as gone too.
  for (DWORD waited = 0; waited < timeout_ms; waited += kPollMs) {
    if (!::IsWindow(box) || !::IsWindowVisible(box)) return true;
    ::Sleep(kPollMs);
  }
  return false;
}

std::wstring ButtonLabel(const DialogButton& button) {
  std::wstring label;
  for (wchar_t c : button.text) {
    if (c != L'&') label += c;
  }
  return label;
}

std::wstring Description(int number, const Dialog& dialog) {
  std::wstring text = L"Dialog " + std::to_wstring(number) + L" \"" + dialog.caption + L"\": " + dialog.text +
                      L"\n  buttons:";
  for (const auto& button : dialog.buttons) {
    text += L" [" + ButtonLabel(button) + (button.is_default ? L", default]" : L"]");
  }
  return text + (dialog.has_icon ? L"  icon: yes\n" : L"  icon: no\n");
}

}  // namespace kivo_test
