// Finding, reading and answering another process's message boxes, and
// finding processes by the path of their program file.  Shared by the
// dialog_driver program (used by the demo) and the end-to-end tests.
#pragma once

#include <string>
#include <vector>

#include "support/win.h"

#include <tlhelp32.h>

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

  const DialogButton* Button(int id) const {
    for (const auto& b : buttons) {
      if (b.id == id) return &b;
    }
    return nullptr;
  }
  int DefaultId() const {
    for (const auto& b : buttons) {
      if (b.is_default) return b.id;
    }
    return 0;
  }
};

// Message boxes have the dialog class and show their text in this control.
inline constexpr wchar_t kMessageBoxClass[] = L"#32770";
inline constexpr int kMessageBoxTextId = 0xFFFF;

// A visible message box with this caption, of any process; null if none.
inline HWND FindMessageBox(const wchar_t* caption) {
  HWND window = nullptr;
  while ((window = ::FindWindowExW(nullptr, window, kMessageBoxClass, caption)) != nullptr) {
    if (::IsWindowVisible(window)) return window;
  }
  return nullptr;
}

inline std::wstring WindowText(HWND window) {
  wchar_t text[1024] = {};
  ::GetWindowTextW(window, text, 1024);
  return text;
}

inline std::wstring ClassName(HWND window) {
  wchar_t name[64] = {};
  ::GetClassNameW(window, name, 64);
  return name;
}

inline Dialog ReadMessageBox(HWND box) {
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
      button.is_default = (style & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
      dialog.buttons.push_back(button);
    } else if (_wcsicmp(kind.c_str(), L"Static") == 0 && (style & SS_TYPEMASK) == SS_ICON) {
      // A box without an icon style may keep an empty icon control.
      dialog.has_icon = ::SendMessageW(child, STM_GETICON, 0, 0) != 0;
    }
  }
  return dialog;
}

// Clicks the button `id` and waits until the box is gone.
inline bool AnswerMessageBox(HWND box, int id, DWORD timeout_ms = 10000) {
  HWND button = ::GetDlgItem(box, id);
  if (!button) return false;
  ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
  for (DWORD waited = 0; waited < timeout_ms; waited += 10) {
    if (!::IsWindow(box) || !::IsWindowVisible(box)) return true;
    ::Sleep(10);
  }
  return false;
}

// "Yes" for "&Yes".
inline std::wstring ButtonLabel(const DialogButton& button) {
  std::wstring label;
  for (wchar_t c : button.text) {
    if (c != L'&') label += c;
  }
  return label;
}

// Case-insensitive as Windows compares paths; doubled backslashes, which
// Windows accepts in a path, count as one.
inline std::wstring NormalizedPath(const std::wstring& path) {
  std::wstring out;
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] == L'\\' && i > 1 && !out.empty() && out.back() == L'\\') continue;
    out += path[i];
  }
  return out;
}

inline bool SamePath(const std::wstring& a, const std::wstring& b) {
  const std::wstring na = NormalizedPath(a), nb = NormalizedPath(b);
  return ::CompareStringOrdinal(na.c_str(), -1, nb.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// The full path of a process's program file; empty when it cannot be read.
inline std::wstring ProcessImagePath(DWORD process_id) {
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
  if (!process) return {};
  wchar_t path[MAX_PATH * 4] = {};
  DWORD size = MAX_PATH * 4;
  const BOOL ok = ::QueryFullProcessImageNameW(process, 0, path, &size);
  ::CloseHandle(process);
  return ok ? std::wstring(path, size) : std::wstring();
}

// Ids of the running processes whose program file is `path`.
inline std::vector<DWORD> ProcessesByPath(const std::wstring& path) {
  std::vector<DWORD> ids;
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return ids;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
    const std::wstring image = ProcessImagePath(entry.th32ProcessID);
    if (!image.empty() && SamePath(image, path)) ids.push_back(entry.th32ProcessID);
  }
  ::CloseHandle(snapshot);
  return ids;
}

// Waits until no process runs `path`; false when one still runs in the end.
inline bool WaitUntilNoProcess(const std::wstring& path, DWORD timeout_ms) {
  for (DWORD waited = 0;; waited += 50) {
    if (ProcessesByPath(path).empty()) return true;
    if (waited >= timeout_ms) return false;
    ::Sleep(50);
  }
}

// The number of threads of a process.
inline int ThreadCount(DWORD process_id) {
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  int count = 0;
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == process_id) ++count;
  }
  ::CloseHandle(snapshot);
  return count;
}

}  // namespace kivo_test
