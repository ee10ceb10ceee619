// Another process's message boxes: found, read and answered as a user
// would, with the box's text, buttons, default button and icon.
#pragma once

#include <string>
#include <vector>

#include "support/win/win.h"

namespace kivo_test {

struct DialogButton {
  int id = 0;
  std::wstring text;  // as on the button, "&" accelerators included
  bool is_default = false;
};

struct Dialog {
  HWND window = nullptr;
  DWORD process_id = 0;
  std::wstring caption;
  std::wstring text;
  std::vector<DialogButton> buttons;  // visible ones, in window order
  bool has_icon = false;              // a visible icon beside the text
  int answer = 0;                     // the button pressed, once answered

  const DialogButton* Button(int id) const;
  int DefaultId() const;
};

// Message boxes have the dialog class and show their text in this control.
inline constexpr wchar_t kMessageBoxClass[] = L"#32770";
inline constexpr int kMessageBoxTextId = 0xFFFF;

// A visible message box with this caption, of any process; null if none.
HWND FindMessageBox(const wchar_t* caption);
// Whether `window` is a visible message box.
bool IsMessageBox(HWND window);
Dialog ReadMessageBox(HWND box);
// Clicks the button `id` and waits until the box is gone.
bool AnswerMessageBox(HWND box, int id, DWORD timeout_ms = 10000);
// "Yes" for "&Yes".
std::wstring ButtonLabel(const DialogButton& button);
// The box as the demo prints it, for example
//   Dialog 1 "Kivo uninstall": Are you sure you want to uninstall Kivo?
//     buttons: [Yes] [No, default]  icon: yes
std::wstring Description(int number, const Dialog& dialog);

}  // namespace kivo_test
