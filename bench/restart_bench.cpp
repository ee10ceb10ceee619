// Restart latency: from the end of the crashed process to the first
// instruction of the new client.  The crashed stand-in writes the
// performance counter just before it ends, the fake client (kivo.exe in a
// scratch install folder) at its entry point; the figure is the difference.
//
// Ours: dist/kivoRestarter.exe -crashedpid <pid> <stamp>, with the client
// setting InstallDir pointing at the scratch install folder.  The platform's
// way: a waiting process that opens the crashed one, waits and calls
// ShellExecuteA("kivo.exe") from the install folder, nothing else.  Each
// round starts the crashed stand-in and the waiter, waits until the waiter
// waits (the restarter's progress file says so; the bare waiter sets an
// event) and a little more, then lets the stand-in end.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/harness.h"
#include "common/client_footprint.h"
#include "common/files.h"
#include "common/paths.h"
#include "common/processes.h"
#include "common/registry.h"
#include "support/text/text.h"

namespace {

constexpr DWORD kSettleMs = 20;
constexpr DWORD kEndMs = 30000;
constexpr double kStampTimeout = 20;
constexpr char kWaitingLine[] = "Waiting on crashed process.";
constexpr wchar_t kInstallDirValue[] = L"InstallDir";

// The client's InstallDir set for the run, and put back as it was; the
// client's key and its parent go again where the run made them.
class InstallDirSetting {
 public:
  explicit InstallDirSetting(const std::wstring& folder)
      : made_key_(kivo_test::FirstMissingKey(HKEY_CURRENT_USER, kivo_test::kClientKey)),
        saved_(kivo_test::ReadRegValue(HKEY_CURRENT_USER, kivo_test::kClientKey, kInstallDirValue)) {
    if (kivo_test::RegValueExists(HKEY_LOCAL_MACHINE, kivo_test::kClientKey, kInstallDirValue)) {
      bench::Fail("HKLM sets InstallDir; the restarter would not use the scratch folder");
    }
    if (!kivo_test::SetRegString(HKEY_CURRENT_USER, kivo_test::kClientKey, kInstallDirValue, folder)) {
      bench::Fail("cannot set InstallDir");
    }
  }
  ~InstallDirSetting() {
    kivo_test::RestoreRegValue(HKEY_CURRENT_USER, kivo_test::kClientKey, kInstallDirValue, saved_);
    if (!made_key_.empty()) kivo_test::DeleteRegTree(HKEY_CURRENT_USER, made_key_);
  }
  InstallDirSetting(const InstallDirSetting&) = delete;
  InstallDirSetting& operator=(const InstallDirSetting&) = delete;

 private:
  std::wstring made_key_;
  kivo_test::SavedRegValue saved_;
};

// The counter a program wrote, once the whole line is there.
long long AwaitStamp(const std::wstring& path) {
  const double give_up = bench::Now() + kStampTimeout;
  for (;;) {
    const std::string text = kivo_test::ReadFileBytes(path);
    if (!text.empty() && text.back() == '\n') return std::atoll(text.c_str());
    if (bench::Now() > give_up) bench::Fail("no stamp in " + Utf16ToUtf8(path));
    ::Sleep(1);
  }
}

void AwaitText(const std::wstring& path, const std::string& text) {
  const double give_up = bench::Now() + kStampTimeout;
  while (kivo_test::ReadFileBytes(path).find(text) == std::string::npos) {
    if (bench::Now() > give_up) bench::Fail("the restarter never waited");
    ::Sleep(1);
  }
}

struct Round {
  std::wstring scratch;
  std::wstring install;
  int serial = 0;

  std::wstring Name(const wchar_t* what) {
    return L"kivo_bench_" + std::wstring(what) + L"_" + std::to_wstring(::GetCurrentProcessId()) + L"_" +
           std::to_wstring(serial);
  }

  double Run(bool ours) {
    ++serial;
    const std::wstring crashed_stamp = scratch + L"\\crashed.txt";
    const std::wstring client_stamp = scratch + L"\\client.txt";
    const std::wstring progress = install + L"\\restart_log.txt";
    ::DeleteFileW(crashed_stamp.c_str());
    ::DeleteFileW(client_stamp.c_str());
    ::DeleteFileW(progress.c_str());

    const std::wstring crash_name = Name(L"crash");
    const ktl::unique_handle crash(::CreateEventW(nullptr, TRUE, FALSE, crash_name.c_str()));
    const std::wstring ready_name = Name(L"ready");
    const ktl::unique_handle ready(::CreateEventW(nullptr, TRUE, FALSE, ready_name.c_str()));
    if (!crash || !ready) bench::Fail("cannot create the events");

    kivo_test::ChildProcess crashed =
        kivo_test::ChildProcess::Start(bench::BenchPath(L"crashed.exe"), crash_name + L" " + crashed_stamp);
    if (!crashed) bench::Fail("cannot start the crashed stand-in");
    kivo_test::ChildProcess starter;
    if (ours) {
      starter = kivo_test::ChildProcess::Start(kivo_test::DistPath(L"kivoRestarter.exe"),
                                               L"-crashedpid " + std::to_wstring(crashed.pid()) + L" " + client_stamp,
                                               {scratch});
      if (!starter) bench::Fail("cannot start the restarter");
      AwaitText(progress, kWaitingLine);
    } else {
      starter = kivo_test::ChildProcess::Start(
          bench::BenchPath(L"waiter.exe"), std::to_wstring(crashed.pid()) + L" " + ready_name + L" " + client_stamp,
          {install});
      if (!starter) bench::Fail("cannot start the waiter");
      if (::WaitForSingleObject(ready.get(), 20000) != WAIT_OBJECT_0) bench::Fail("the waiter never waited");
    }
    ::Sleep(kSettleMs);
    ::SetEvent(crash.get());
    if (crashed.Wait(kEndMs) != 0u) bench::Fail("the crashed stand-in failed");
    if (starter.Wait(kEndMs) != 0u) bench::Fail(ours ? "the restarter failed" : "the waiter failed");
    const long long end = AwaitStamp(crashed_stamp);
    const long long start = AwaitStamp(client_stamp);
    return bench::CounterToSeconds(start - end);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const bench::Options options = bench::ParseOptions(argc, argv);
  const std::string label = "crashed process's end to the new client's first instruction";
  Round round;
  round.scratch = bench::MakeScratchFolder(L"restart");
  round.install = round.scratch + L"\\install";
  if (!::CreateDirectoryW(round.install.c_str(), nullptr) ||
      !::CopyFileW(bench::BenchPath(L"kivo.exe").c_str(), (round.install + L"\\kivo.exe").c_str(), FALSE)) {
    bench::Fail("cannot make the install folder");
  }
  std::vector<bench::SideResult> results;
  {
    const InstallDirSetting setting(round.install);
    results = bench::RunInterleaved({{"kivoRestarter", [&] { return round.Run(true); }},
                                     {"wait + ShellExecuteA", [&] { return round.Run(false); }}},
                                    options.runs, options.warmups);
  }
  kivo_test::RemoveTree(round.scratch);
  bench::WriteRow(options, bench::TimeRow("restart", label, results[0], results[1], 1.20, 1e3, "ms"));
  return 0;
}
