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
#include "common/files.h"
#include "common/paths.h"
#include "support/client.h"

namespace {

constexpr DWORD kSettleMs = 20;
constexpr double kStampTimeout = 20;
constexpr char kWaitingLine[] = "Waiting on crashed process.";
// The parent of the client's key, which creating the client's key makes too.
constexpr wchar_t kClientTopKeyPathW[] = L"Software\\Kivo";

// The client's InstallDir set for the run, and put back as it was.
class InstallDirSetting {
 public:
  explicit InstallDirSetting(const std::wstring& folder) {
    HKEY machine = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kivo::kClientKeyPathW, 0, KEY_READ | KEY_WOW64_32KEY, &machine) ==
        ERROR_SUCCESS) {
      const ktl::unique_hkey owner(machine);
      if (::RegQueryValueExW(machine, L"InstallDir", nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
        bench::Fail("HKLM sets InstallDir; the restarter would not use the scratch folder");
      }
    }
    created_top_key_ = !KeyExists(kClientTopKeyPathW);
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, kivo::kClientKeyPathW, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                          &disposition) != ERROR_SUCCESS) {
      bench::Fail("cannot open the client key");
    }
    key_.reset(key);
    created_key_ = disposition == REG_CREATED_NEW_KEY;
    wchar_t old[MAX_PATH] = {};
    DWORD size = sizeof old - sizeof(wchar_t);
    DWORD type = 0;
    had_value_ = ::RegQueryValueExW(key, L"InstallDir", nullptr, &type, reinterpret_cast<BYTE*>(old), &size) ==
                 ERROR_SUCCESS;
    old_type_ = type;
    old_value_.assign(reinterpret_cast<const char*>(old), size);
    const DWORD bytes = static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t));
    if (::RegSetValueExW(key, L"InstallDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()), bytes) !=
        ERROR_SUCCESS) {
      bench::Fail("cannot set InstallDir");
    }
  }
  ~InstallDirSetting() {
    if (had_value_) {
      ::RegSetValueExW(key_.get(), L"InstallDir", 0, old_type_, reinterpret_cast<const BYTE*>(old_value_.data()),
                       static_cast<DWORD>(old_value_.size()));
    } else {
      ::RegDeleteValueW(key_.get(), L"InstallDir");
    }
    key_.reset();
    if (created_key_) ::RegDeleteKeyW(HKEY_CURRENT_USER, kivo::kClientKeyPathW);
    if (created_top_key_) ::RegDeleteKeyW(HKEY_CURRENT_USER, kClientTopKeyPathW);
  }
  InstallDirSetting(const InstallDirSetting&) = delete;
  InstallDirSetting& operator=(const InstallDirSetting&) = delete;

 private:
  static bool KeyExists(const wchar_t* path) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    ::RegCloseKey(key);
    return true;
  }

  ktl::unique_hkey key_;
  bool created_top_key_ = false;
  bool created_key_ = false;
  bool had_value_ = false;
  DWORD old_type_ = REG_SZ;
  std::string old_value_;
};

// The counter a program wrote, once the whole line is there.
long long AwaitStamp(const std::wstring& path) {
  const double give_up = bench::Now() + kStampTimeout;
  for (;;) {
    const std::string text = kivo_test::ReadFileBytes(path);
    if (!text.empty() && text.back() == '\n') return std::atoll(text.c_str());
    if (bench::Now() > give_up) bench::Fail("no stamp in " + kivo_test::WideToUtf8(path));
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

    const kivo_test::Child crashed = bench::Start(bench::BenchPath(L"crashed.exe"), crash_name + L" " + crashed_stamp);
    kivo_test::Child starter;
    if (ours) {
      starter = bench::Start(kivo_test::DistPath(L"kivoRestarter.exe"),
                             L"-crashedpid " + std::to_wstring(crashed.pid) + L" " + client_stamp, scratch);
      AwaitText(progress, kWaitingLine);
    } else {
      starter = bench::Start(bench::BenchPath(L"waiter.exe"),
                             std::to_wstring(crashed.pid) + L" " + ready_name + L" " + client_stamp, install);
      if (::WaitForSingleObject(ready.get(), 20000) != WAIT_OBJECT_0) bench::Fail("the waiter never waited");
    }
    ::Sleep(kSettleMs);
    ::SetEvent(crash.get());
    if (bench::WaitExit(crashed) != 0) bench::Fail("the crashed stand-in failed");
    if (bench::WaitExit(starter) != 0) bench::Fail(ours ? "the restarter failed" : "the waiter failed");
    const long long end = AwaitStamp(crashed_stamp);
    const long long start = AwaitStamp(client_stamp);
    return bench::CounterToSeconds(start - end);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const bench::Options options = bench::ParseOptions(argc, argv);
  const std::string label = "crashed process's end to the new client's first instruction";
  if (!kivo_test::PathExists(kivo_test::DistPath(L"kivoRestarter.exe"))) {
    bench::Row row;
    row.case_id = "restart";
    row.label = label;
    row.note = "not measured yet (code not landed)";
    bench::WriteRow(options, row);
    return 0;
  }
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
