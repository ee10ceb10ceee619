// The client that a restart starts, reduced to one act: at its very first
// instruction it reads the performance counter, then writes the value as
// text (with a line end) to the file named by its argument text and ends.
// It has no C runtime start-up: the entry point below is the process's.
#include "support/win/win.h"
#include "common/command_line.h"

namespace {

int FormatDecimal(long long value, char* out) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  for (int i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
  out[n] = '\n';
  return n + 1;
}

}  // namespace

extern "C" void __stdcall ClientEntry() {
  LARGE_INTEGER now;
  ::QueryPerformanceCounter(&now);
  const wchar_t* path = kivo_test::ArgumentString(::GetCommandLineW());
  const HANDLE file = ::CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    char text[32];
    const int length = FormatDecimal(now.QuadPart, text);
    DWORD written = 0;
    ::WriteFile(file, text, static_cast<DWORD>(length), &written, nullptr);
    ::CloseHandle(file);
  }
  ::ExitProcess(0);
}
