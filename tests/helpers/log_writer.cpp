// Writes the log statements of one scenario to standard output, so that a
// test can compare the exact bytes.  Usage: log_writer <scenario> [<file>]:
// with a file, the log goes to it as well, opened before the scenario runs
// (for "before_open", after its first line).
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/log/log.h"
#include "support/log/log_file.h"
#include "support/log/log_lock.h"
#include "support/win/unique_handle.h"
#include "support/win/win.h"

#include <shellapi.h>

// Empty formats are cases of their own for the log (an empty line), and
// GCC would flag them.
#pragma GCC diagnostic ignored "-Wformat-zero-length"

namespace {

// Customer codes (bit 29) are never the system's, so it has no text for it.
constexpr DWORD kCodeWithoutText = 0x20000001;
constexpr int kThreads = 4;
constexpr int kLinesPerThread = 200;

unsigned ThreadId() { return static_cast<unsigned>(::GetCurrentThreadId()); }

int FirstLine() {
  // A clock that started with the process would show this wait.
  ::Sleep(500);
  LogPrintf("thread %04X", ThreadId());
  ::Sleep(200);
  LogPrintf("later");
  return 0;
}

int LineFeeds() {
  LogPrintf("Unable to chdir to %s.\n", "C:\\x");
  LogPrintf("abc\n\n\n");
  LogPrintf("cr\r\n");
  LogPrintf("\n");
  LogPrintf("");
  LogPrintf("%s", "");
  const char* volatile no_format = nullptr;
  LogPrintf(no_format);
  LogPrintf("after empty");
  LogPrintf("mid\nline");
  LogPrintf("blank \n");
  LogPrintf("%c\n", 0);
  LogPrintf("a\n%cb", 0);
  return 0;
}

int Cut() {
  LogPrintf("%s", std::string(5000, 'x').c_str());
  LogPrintf("%s", std::string(4080, 'e').c_str());
  LogPrintf("%s", (std::string(4080, 'f') + "g").c_str());
  // The cut comes before the trim: one of the two line feeds is left to it.
  LogPrintf("%s", (std::string(4079, 'l') + "\n\n").c_str());
  LogPrintf("%s\n", std::string(4080, 'n').c_str());
  LogPrintf("done");
  return 0;
}

// Values from outside with control characters, as a registry value or an
// argument brings them.
int Forged() {
  LogPrintf("value [%s]", "x\n{9.999 0F0F} forged\r\x1B");
  LogPrintf("%s [%s]", "C:\\new\\tab", "\t");
  LogPrintf("own\n%s", "argument\n");
  LogPrintf("[%5s] [%-4.2s] [%*s] [%.*s] %c%c %d%% %lu %04X",
            "\n", "\x7F" "abc", 3, "\r", 1, "\x01z", 'a', '\x1B', -7, 42ul, 0x1Bu);
  return 0;
}

int SysError() {
  // The very first statement also runs the log's initialisation, which must
  // leave the last error alone.
  ::SetLastError(ERROR_FILE_NOT_FOUND);
  LogPrintf("open failed: __syserror__ then __syserror__");
  ::SetLastError(ERROR_ACCESS_DENIED);
  LogPrintf("%s: __syserror__ (%d)", "C:\\kivo.exe", 5);
  ::SetLastError(ERROR_FILE_NOT_FOUND);
  LogPrintf("%s", "from an argument: __syserror__");
  ::SetLastError(kCodeWithoutText);
  LogPrintf("[__syserror__]");
  // Enough text to fill the stream's buffer, so that writing the next
  // prefix goes to the file.
  LogPrintf("%s", std::string(4070, 'p').c_str());
  ::SetLastError(ERROR_ACCESS_DENIED);
  LogPrintf("after a full buffer: __syserror__");
  return 0;
}

int Threads() {
  LogPrintf("start");
  ktl::unique_handle go(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
  if (!go) return 3;
  const std::string padding(300, '.');
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&] {
      ::WaitForSingleObject(go.get(), INFINITE);
      for (int line = 0; line < kLinesPerThread; ++line) {
        LogPrintf("worker %04X line %d %s", ThreadId(), line, padding.c_str());
      }
    });
  }
  ::SetEvent(go.get());
  for (auto& worker : workers) worker.join();
  LogPrintf("end");
  return 0;
}

// The real millisecond tick cannot be made to wrap around, so this scenario
// replaces it.  The first value is the base time, read once when the log
// starts; each later one is the tick of one line.
constexpr uint32_t kBase = 0xFFFFFC18;  // one second before the wrap
const uint32_t kTicks[] = {
    kBase,
    kBase,                     // 0.000
    0xFFFFFFFF,                // 0.999
    0x00000000,                // 1.000, the counter wrapped
    0x000001F4,                // 1.500
    kBase + 3723500u,          // 3723.500
    kBase - 1u,                // one tick short of 2^32 ms: 4294967.295
};
size_t g_next_tick = 0;

uint32_t ScriptedTick() {
  const size_t count = sizeof(kTicks) / sizeof(kTicks[0]);
  return kTicks[g_next_tick < count ? g_next_tick++ : count - 1];
}

int TickWrap() {
  kivo::log_testing::SetTickSource(&ScriptedTick);
  for (size_t line = 1; line < sizeof(kTicks) / sizeof(kTicks[0]); ++line) {
    LogPrintf("tick %u", static_cast<unsigned>(line));
  }
  return 0;
}

// Stands for a platform call inside a log statement that changes the last
// error on its way; no call that the log makes does so here on its own.
uint32_t ClobberingTick() {
  ::SetLastError(ERROR_INVALID_FUNCTION);
  return ::GetTickCount();
}

int ClobberedError() {
  kivo::log_testing::SetTickSource(&ClobberingTick);
  ::SetLastError(ERROR_FILE_NOT_FOUND);
  LogPrintf("first: __syserror__");
  ::SetLastError(ERROR_ACCESS_DENIED);
  LogPrintf("second: __syserror__");
  return 0;
}

// The log file's path, from the wide command line: the test's folders have
// names outside the code page.
std::wstring FileArgument() {
  int count = 0;
  wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  const std::wstring path = arguments != nullptr && count >= 3 ? arguments[2] : L"";
  ::LocalFree(arguments);
  return path;
}

int BeforeOpen() {
  LogPrintf("before the file, %s", "kept");
  ::SetLastError(ERROR_ACCESS_DENIED);
  LogPrintf("also kept: __syserror__");
  if (!kivo::OpenLogFile(FileArgument())) return 4;
  LogPrintf("after the file");
  LogFilePrintf("only in the file");
  return 0;
}

struct Scenario {
  const char* name;
  int (*run)();
};

const Scenario kScenarios[] = {
    {"first_line", FirstLine}, {"line_feeds", LineFeeds}, {"cut", Cut},
    {"syserror", SysError},    {"threads", Threads},      {"tick_wrap", TickWrap},
    {"clobbered_error", ClobberedError}, {"before_open", BeforeOpen},
    {"forged", Forged},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) return 2;
  const bool opens_itself = std::strcmp(argv[1], "before_open") == 0;
  if (argc == 3 && !opens_itself && !kivo::OpenLogFile(FileArgument())) return 4;
  for (const auto& scenario : kScenarios) {
    if (std::strcmp(argv[1], scenario.name) == 0) return scenario.run();
  }
  return 2;
}
