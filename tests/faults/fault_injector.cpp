// fault_injector.dll: loaded into a shipped program before its entry point
// (common/preload.h), it rewrites the program's import table so that each
// call of an import that the catalog lists goes through a counter first.
// The calls are counted in two sequences, the main thread's (0) and all
// other threads' together (1).  One chosen call, the Nth of a sequence,
// does not reach the system: it returns the catalog's failure result with
// the thread's last error (or errno) set, as the real call does when it
// fails.  Calls that the program's DLLs make among themselves are not
// counted; only the program's own code (with the runtime linked into it)
// is.
//
// Configured by the environment:
//   KIVO_FAULT_RECORD  the file the record goes to (required, unless the
//                      DLL only answers as Windows does: windows_answers.h)
//   KIVO_FAULT_AT      "S:N": fail the Nth call of sequence S; absent: count
//   KIVO_ANSWERS       the Windows answer layer's rules (windows_answers.h)
//   KIVO_FAULT_PLAN    what fails besides (absent: nothing, a single fault):
//                      "persist"  every later call of the same function, on
//                                 any thread, as a resource that stays gone;
//                      "after:K"  the Kth call of sequence S after the Nth,
//                                 whichever function it is (a double fault)
// The record, one line each:
//   import <dll> <function> injected|excluded|unlisted   (when loaded)
//   failed <S> <N> <function> <caller rva, hex> [<rva>...] (when it fails; the
//          further addresses are return addresses into the program found
//          higher on the stack, its callers' as a rule, for a call made
//          through a runtime function such as operator new; the first
//          kMaxFailureLines failures of a run)
//   failures <count>                                     (at exit)
//   call <S> <N> <function> <caller rva, hex>           (counting; at exit)
//   end <calls of sequence 0> <calls of sequence 1>     (at exit)
// The caller's address is relative to the program's image base, so that it
// can be looked up in the program's linker map.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "faults/fault_catalog.h"
#include "faults/windows_answers.h"
#include "support/win/win.h"

namespace {

using kivo_faults::FailureResult;
using kivo_faults::InjectedCall;

constexpr int kMaxHooks = 256;
constexpr LONG kMaxRecordedCalls = 1 << 16;
constexpr size_t kThunkSize = 16;
constexpr int kSequences = 2;
constexpr DWORD kPathChars = 1024;
// How far up the stack callers are looked for, and how many are kept.
constexpr int kStackScanWords = 96;
constexpr int kCallersKept = 4;
// A persistent fault fails thousands of calls; the first ones tell the story.
constexpr LONG kMaxFailureLines = 8;

struct Hook {
  const InjectedCall* call;
  uint32_t real;
};

struct CallRecord {
  uint16_t hook;
  uint8_t sequence;
  LONG number;
  uint32_t rva;
};

Hook g_hooks[kMaxHooks];
int g_hook_count = 0;
volatile LONG g_counts[kSequences] = {};
DWORD g_main_thread = 0;
uintptr_t g_image_base = 0;
uintptr_t g_code_start = 0;
uintptr_t g_code_end = 0;
wchar_t g_record_path[kPathChars] = {};
bool g_failing = false;
int g_fail_sequence = 0;
LONG g_fail_at = 0;
// The plan beyond the first fault (KIVO_FAULT_PLAN).
bool g_persist = false;
LONG g_second_after = 0;
// The function that fails from the first fault on, in a persistent plan.
const InjectedCall* volatile g_persisting = nullptr;
volatile LONG g_failures = 0;
CallRecord g_calls[kMaxRecordedCalls];
volatile LONG g_recorded = 0;

void Append(const char* text) {
  HANDLE file = ::CreateFileW(g_record_path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  ::WriteFile(file, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
  ::CloseHandle(file);
}

// Whether `address` in the program's code follows a call instruction:
// call rel32 (E8), or call through a register or memory (FF /2) in its
// two- to seven-byte forms.
bool FollowsCall(uintptr_t address) {
  if (address < g_code_start + 7 || address >= g_code_end) return false;
  const auto* code = reinterpret_cast<const uint8_t*>(address);
  if (code[-5] == 0xE8) return true;
  for (int length : {2, 3, 6, 7}) {
    if (code[-length] == 0xFF && ((code[-length + 1] >> 3) & 7) == 2) return true;
  }
  return false;
}

void AppendFailure(int sequence, LONG number, int hook, uint32_t rva, const uint32_t* stack) {
  char line[512];
  int used = std::snprintf(line, sizeof(line), "failed %d %ld %s %lx", sequence, static_cast<long>(number),
                           g_hooks[hook].call->name, static_cast<unsigned long>(rva));
  int kept = 0;
  for (int i = 0; i < kStackScanWords && kept < kCallersKept; ++i) {
    if (!FollowsCall(stack[i])) continue;
    used += std::snprintf(line + used, sizeof(line) - used, " %lx",
                          static_cast<unsigned long>(stack[i] - g_image_base));
    ++kept;
  }
  std::snprintf(line + used, sizeof(line) - used, "\n");
  Append(line);
}

// Whether this call fails, by the plan: the chosen call; in a persistent
// plan every later call of its function; in a double one the call chosen
// after it.
bool FailsNow(int hook, int sequence, LONG number) {
  if (!g_failing) return false;
  const InjectedCall* call = g_hooks[hook].call;
  if (g_persisting == call) return true;
  if (sequence != g_fail_sequence) return false;
  if (number == g_fail_at) {
    if (g_persist) g_persisting = call;
    return true;
  }
  return g_second_after != 0 && number == g_fail_at + g_second_after;
}

}  // namespace

// Called by the dispatcher with `frame` pointing at the hook's index, above
// it the caller's return address and the call's arguments, and below it the
// saved registers (frame[-1] is the saved EAX).  Returns 0 to go on to the
// real function, whose address it leaves in frame[0]; 1 to return to the
// caller at once, with frame[-1] the result, having moved the return
// address above the arguments the callee would pop and left in frame[0]
// how far the stack must move to reach it.
extern "C" __attribute__((force_align_arg_pointer, used)) uint32_t FaultDecide(uint32_t* frame) {
  const DWORD saved_error = ::GetLastError();
  const int hook = static_cast<int>(frame[0]);
  const int sequence = ::GetCurrentThreadId() == g_main_thread ? 0 : 1;
  const LONG number = ::InterlockedIncrement(&g_counts[sequence]);
  const uint32_t rva = frame[1] - static_cast<uint32_t>(g_image_base);
  if (!g_failing) {
    const LONG slot = ::InterlockedIncrement(&g_recorded) - 1;
    if (slot < kMaxRecordedCalls) {
      g_calls[slot] = {static_cast<uint16_t>(hook), static_cast<uint8_t>(sequence), number, rva};
    }
  }
  if (!FailsNow(hook, sequence, number)) {
    frame[0] = g_hooks[hook].real;
    ::SetLastError(saved_error);
    return 0;
  }
  const InjectedCall& call = *g_hooks[hook].call;
  if (::InterlockedIncrement(&g_failures) <= kMaxFailureLines) AppendFailure(sequence, number, hook, rva, frame + 2);
  frame[-1] = FailureResult(call.failure, frame[2]);
  const uint32_t words = call.stack_bytes / 4;
  frame[1 + words] = frame[1];
  frame[0] = 4 * (1 + words);
  if (call.error_number != 0) errno = call.error_number;
  ::SetLastError(call.last_error != 0 ? call.last_error : saved_error);
  return 1;
}

extern "C" void FaultDispatch();
asm(".text\n"
    ".globl _FaultDispatch\n"
    "_FaultDispatch:\n"
    "  pushal\n"
    "  leal 32(%esp), %eax\n"
    "  pushl %eax\n"
    "  call _FaultDecide\n"
    "  addl $4, %esp\n"
    "  testl %eax, %eax\n"
    "  jnz 1f\n"
    "  popal\n"
    "  ret\n"  // to the real function, with the caller's stack as it was
    "1:\n"
    "  popal\n"
    "  addl (%esp), %esp\n"
    "  ret\n");  // to the caller, the callee's arguments gone

namespace {

// push <index>; jmp FaultDispatch
void WriteThunk(uint8_t* thunk, int index) {
  thunk[0] = 0x68;
  std::memcpy(thunk + 1, &index, 4);
  thunk[5] = 0xE9;
  const int32_t relative =
      static_cast<int32_t>(reinterpret_cast<uintptr_t>(&FaultDispatch) - reinterpret_cast<uintptr_t>(thunk + 10));
  std::memcpy(thunk + 6, &relative, 4);
}

bool Patch(uint32_t* slot, uint32_t value) {
  DWORD old = 0;
  if (!::VirtualProtect(slot, sizeof(*slot), PAGE_READWRITE, &old)) return false;
  *slot = value;
  ::VirtualProtect(slot, sizeof(*slot), old, &old);
  return true;
}

void NoteImport(const char* dll, const char* name, const char* how) {
  char line[256];
  std::snprintf(line, sizeof(line), "import %s %s %s\n", dll, name, how);
  Append(line);
}

const IMAGE_NT_HEADERS32* Headers() {
  const auto* base = reinterpret_cast<const uint8_t*>(g_image_base);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  return reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
}

void FindCode() {
  const IMAGE_NT_HEADERS32* nt = Headers();
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  for (int i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    if (std::strncmp(reinterpret_cast<const char*>(section->Name), ".text", IMAGE_SIZEOF_SHORT_NAME) != 0) continue;
    g_code_start = g_image_base + section->VirtualAddress;
    g_code_end = g_code_start + section->Misc.VirtualSize;
  }
}

void HookImports(uint8_t* thunks) {
  auto* base = reinterpret_cast<uint8_t*>(g_image_base);
  const IMAGE_NT_HEADERS32* nt = Headers();
  const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  for (auto* descriptor = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
       descriptor->Name != 0; ++descriptor) {
    const char* dll = reinterpret_cast<const char*>(base + descriptor->Name);
    const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA32*>(base + descriptor->OriginalFirstThunk);
    auto* slots = reinterpret_cast<uint32_t*>(base + descriptor->FirstThunk);
    for (int i = 0; names[i].u1.AddressOfData != 0; ++i) {
      if (IMAGE_SNAP_BY_ORDINAL32(names[i].u1.Ordinal)) continue;
      const char* name =
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names[i].u1.AddressOfData)->Name;
      const InjectedCall* call = kivo_faults::FindInjected(dll, name);
      if (call == nullptr || g_hook_count == kMaxHooks) {
        NoteImport(dll, name, kivo_faults::FindExcluded(dll, name) ? "excluded" : "unlisted");
        continue;
      }
      const int index = g_hook_count++;
      g_hooks[index] = {call, slots[i]};
      uint8_t* thunk = thunks + index * kThunkSize;
      WriteThunk(thunk, index);
      if (!Patch(&slots[i], static_cast<uint32_t>(reinterpret_cast<uintptr_t>(thunk)))) {
        NoteImport(dll, name, "unpatched");
        continue;
      }
      NoteImport(dll, name, "injected");
    }
  }
}

bool ReadPlan() {
  if (::GetEnvironmentVariableW(L"KIVO_FAULT_RECORD", g_record_path, kPathChars) == 0) return false;
  char at[64] = {};
  if (::GetEnvironmentVariableA("KIVO_FAULT_AT", at, sizeof(at)) != 0) {
    int sequence = 0;
    long number = 0;
    if (std::sscanf(at, "%d:%ld", &sequence, &number) != 2) return false;
    g_failing = true;
    g_fail_sequence = sequence;
    g_fail_at = number;
  }
  char plan[64] = {};
  if (::GetEnvironmentVariableA("KIVO_FAULT_PLAN", plan, sizeof(plan)) != 0) {
    long after = 0;
    if (std::strcmp(plan, "persist") == 0) {
      g_persist = true;
    } else if (std::sscanf(plan, "after:%ld", &after) == 1 && after > 0) {
      g_second_after = after;
    } else {
      return false;
    }
  }
  return true;
}

// In one write: the process is ending, and a write per call would make
// that slow.
void WriteCalls() {
  const LONG recorded = g_recorded < kMaxRecordedCalls ? g_recorded : kMaxRecordedCalls;
  constexpr size_t kLineRoom = 96;
  auto* text = static_cast<char*>(
      ::VirtualAlloc(nullptr, recorded * kLineRoom + 1, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  if (text == nullptr) return;
  size_t used = 0;
  for (LONG i = 0; i < recorded; ++i) {
    const CallRecord& call = g_calls[i];
    const int n = std::snprintf(text + used, kLineRoom, "call %d %ld %s %lx\n", call.sequence,
                                static_cast<long>(call.number), g_hooks[call.hook].call->name,
                                static_cast<unsigned long>(call.rva));
    if (n > 0 && static_cast<size_t>(n) < kLineRoom) used += n;
  }
  Append(text);
  ::VirtualFree(text, 0, MEM_RELEASE);
}

void WriteEnd() {
  char line[128];
  if (g_failing) {
    std::snprintf(line, sizeof(line), "failures %ld\n", static_cast<long>(g_failures));
    Append(line);
  }
  std::snprintf(line, sizeof(line), "end %ld %ld\n", static_cast<long>(g_counts[0]), static_cast<long>(g_counts[1]));
  Append(line);
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    const kivo_faults::AnswerSetup answers = kivo_faults::InstallAnswers(::GetModuleHandleW(nullptr));
    if (answers == kivo_faults::AnswerSetup::kFailed) return FALSE;
    // Without a record the DLL only answers: nothing is counted.
    if (!ReadPlan()) return answers == kivo_faults::AnswerSetup::kInstalled;
    g_main_thread = ::GetCurrentThreadId();
    g_image_base = reinterpret_cast<uintptr_t>(::GetModuleHandleW(nullptr));
    auto* thunks = static_cast<uint8_t*>(
        ::VirtualAlloc(nullptr, kMaxHooks * kThunkSize, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
    if (thunks == nullptr) return FALSE;
    FindCode();
    HookImports(thunks);
  } else if (reason == DLL_PROCESS_DETACH && g_record_path[0] != L'\0') {
    if (!g_failing) WriteCalls();
    WriteEnd();
  }
  return TRUE;
}
