#include "support/win/unique_handle.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

constexpr DWORD kCallersError = ERROR_FILE_NOT_FOUND;

// Stands in for a release that fails and says so in the last error, as
// CloseHandle does for a handle that is no longer open.
std::vector<int>* g_released = nullptr;
void FailingRelease(int value) {
  if (g_released != nullptr) g_released->push_back(value);
  ::SetLastError(ERROR_INVALID_HANDLE);
}
using fake_owner = ktl::unique_any<int, FailingRelease, -1>;

struct ReleaseCase {
  const char* label;
  std::function<void(fake_owner&)> release;
};

TEST(UniqueAnyTest, ReleasingAnOldValueKeepsTheLastErrorAndReleasesItOnce) {
  const ReleaseCase cases[] = {
      {"reset", [](fake_owner& owner) { owner.reset(); }},
      {"reset to another value", [](fake_owner& owner) { owner.reset(8); }},
      {"put", [](fake_owner& owner) { EXPECT_EQ(*owner.put(), -1); }},
      {"assignment", [](fake_owner& owner) { owner = fake_owner(8); }},
      {"destruction", [](fake_owner& owner) { fake_owner gone(std::move(owner)); }},
  };
  for (const ReleaseCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<int> released;
    g_released = &released;
    {
      fake_owner owner(7);
      ::SetLastError(kCallersError);
      c.release(owner);
      EXPECT_EQ(::GetLastError(), kCallersError);
      EXPECT_EQ(released, std::vector<int>{7});
    }
    g_released = nullptr;
  }
}

TEST(UniqueAnyTest, AnEmptyOwnerReleasesNothing) {
  std::vector<int> released;
  g_released = &released;
  {
    fake_owner owner;
    owner.reset();
    *owner.put() = -1;
  }
  g_released = nullptr;
  EXPECT_TRUE(released.empty());
}

// A handle that was never opened: the system's close fails and sets the
// last error, which the owner must not pass on.
TEST(UniqueAnyTest, AFailedCloseOfTheSystemKeepsTheLastError) {
  ktl::unique_handle owner(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7ffc)));
  ::SetLastError(kCallersError);
  owner.reset();
  EXPECT_EQ(::GetLastError(), kCallersError);
}

bool HandleIsOpen(HANDLE handle) {
  DWORD flags = 0;
  return ::GetHandleInformation(handle, &flags) != FALSE;
}

bool DuplicateOwnProcess(HANDLE* slot) {
  return ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentProcess(), ::GetCurrentProcess(), slot, 0, FALSE,
                           DUPLICATE_SAME_ACCESS) != FALSE;
}

// Each kind of owner with a call that fills an out-parameter, and a way to
// tell whether what it held is still open.
struct ProcessHandleKind {
  using Owner = ktl::unique_handle;
  static bool Fill(HANDLE* slot) { return DuplicateOwnProcess(slot); }
  static bool IsOpen(HANDLE handle) { return HandleIsOpen(handle); }
};
struct FileHandleKind {
  using Owner = ktl::unique_hfile;
  static bool Fill(HANDLE* slot) { return DuplicateOwnProcess(slot); }
  static bool IsOpen(HANDLE handle) { return HandleIsOpen(handle); }
};
struct KeyKind {
  using Owner = ktl::unique_hkey;
  static bool Fill(HKEY* slot) {
    return ::RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_QUERY_VALUE, slot) == ERROR_SUCCESS;
  }
  static bool IsOpen(HKEY key) {
    return ::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr) == ERROR_SUCCESS;
  }
};

template <typename Kind>
class OwnerPutTest : public ::testing::Test {};
using OwnerKinds = ::testing::Types<ProcessHandleKind, FileHandleKind, KeyKind>;
TYPED_TEST_SUITE(OwnerPutTest, OwnerKinds);

TYPED_TEST(OwnerPutTest, PutReleasesTheOldValueAndTheCallFillsTheOwner) {
  typename TypeParam::Owner owner;
  ASSERT_TRUE(TypeParam::Fill(owner.put()));
  const auto old = owner.get();
  ASSERT_TRUE(TypeParam::IsOpen(old));

  auto* const slot = owner.put();
  EXPECT_FALSE(TypeParam::IsOpen(old)) << "put() kept the old value open";
  EXPECT_EQ(*slot, TypeParam::Owner::empty());
  EXPECT_FALSE(owner);

  ASSERT_TRUE(TypeParam::Fill(slot));
  EXPECT_TRUE(owner);
  EXPECT_TRUE(TypeParam::IsOpen(owner.get()));
}

// What CreateProcessW would write, made of this process's own handles.
bool FillWithOwnProcess(PROCESS_INFORMATION* info) {
  return DuplicateOwnProcess(&info->hProcess) &&
         ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(), &info->hThread, 0,
                           FALSE, DUPLICATE_SAME_ACCESS) != FALSE;
}

TEST(UniqueProcessInformationTest, PutClosesBothHandlesAndKeepsTheLastError) {
  ktl::unique_process_information started;
  ASSERT_TRUE(FillWithOwnProcess(started.put()));
  const HANDLE process = started.process();
  const HANDLE thread = started.thread();

  ::SetLastError(kCallersError);
  const PROCESS_INFORMATION* const slot = started.put();
  EXPECT_EQ(::GetLastError(), kCallersError);
  EXPECT_FALSE(HandleIsOpen(process));
  EXPECT_FALSE(HandleIsOpen(thread));
  EXPECT_EQ(slot->hProcess, nullptr);
  EXPECT_EQ(slot->hThread, nullptr);
  EXPECT_FALSE(started);
}

TEST(UniqueProcessInformationTest, AHandleTakenOutStaysOpenWithItsNewOwner) {
  ktl::unique_handle process;
  HANDLE thread = nullptr;
  {
    ktl::unique_process_information started;
    ASSERT_TRUE(FillWithOwnProcess(started.put()));
    thread = started.thread();
    process = started.take_process();
  }
  EXPECT_TRUE(HandleIsOpen(process.get()));
  EXPECT_FALSE(HandleIsOpen(thread));
}

TEST(OpenKeyTest, TellsWhatTheRegistryAnswered) {
  const struct {
    const char* label;
    const wchar_t* path;
    LSTATUS status;
  } cases[] = {
      {"a key that is there", L"Software", ERROR_SUCCESS},
      {"a key that is not", L"Software\\Kivo test key that is never made \u00e9\u4e2d", ERROR_FILE_NOT_FOUND},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const ktl::opened_key opened = ktl::OpenKey(HKEY_CURRENT_USER, c.path, KEY_QUERY_VALUE);
    EXPECT_EQ(opened.status, c.status);
    EXPECT_EQ(static_cast<bool>(opened.key), c.status == ERROR_SUCCESS);
  }
}

}  // namespace
