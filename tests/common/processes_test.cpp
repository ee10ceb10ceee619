// The test library's starts of child processes: a child inherits the
// handles it is given and no other, and a start that fails says why.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "common/paths.h"
#include "common/processes.h"
#include "support/win/unique_handle.h"
#include "support/win/win.h"

namespace kivo_test {
namespace {

constexpr DWORD kEndMs = 20000;

ktl::unique_handle InheritableEvent() {
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  return ktl::unique_handle(::CreateEventW(&inherit, TRUE, FALSE, nullptr));
}

std::wstring Hex(HANDLE handle) {
  wchar_t text[16];
  std::swprintf(text, 16, L"%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(handle)));
  return text;
}

bool IsSet(HANDLE event) { return ::WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

// Two inheritable events, the child told both values: only those listed
// reach it, whatever their own inheritable flag says.
TEST(ChildProcessTest, InheritsOnlyTheHandlesItIsGiven) {
  const struct {
    const char* label;
    bool list_first;
    bool list_second;
  } rows[] = {
      {"none listed", false, false},
      {"the first listed", true, false},
      {"both listed", true, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    const ktl::unique_handle first = InheritableEvent(), second = InheritableEvent();
    ASSERT_TRUE(first && second);
    StartOptions options;
    if (row.list_first) options.handles_to_inherit.push_back(first.get());
    if (row.list_second) options.handles_to_inherit.push_back(second.get());
    ChildProcess child =
        ChildProcess::Start(HelperPath(L"event_setter"), Hex(first.get()) + L" " + Hex(second.get()), options);
    ASSERT_TRUE(child) << child.error();
    ASSERT_EQ(std::optional<DWORD>(0), child.Wait(kEndMs));
    EXPECT_EQ(row.list_first, IsSet(first.get()));
    EXPECT_EQ(row.list_second, IsSet(second.get()));
  }
}

// The output file is inherited beside the listed handles, and only once
// although both streams go there.
TEST(ChildProcessTest, InheritsItsOutputBesideTheListedHandles) {
  const ktl::unique_handle event = InheritableEvent();
  ASSERT_TRUE(event);
  const OutputFile output;
  StartOptions options;
  options.output = output.handle();
  options.handles_to_inherit = {event.get(), output.handle()};
  ChildProcess child = ChildProcess::Start(HelperPath(L"event_setter"), Hex(event.get()), options);
  ASSERT_TRUE(child) << child.error();
  ASSERT_EQ(std::optional<DWORD>(0), child.Wait(kEndMs));
  EXPECT_TRUE(IsSet(event.get()));
}

TEST(ChildProcessTest, SaysWhyAStartFailed) {
  const ChildProcess child = ChildProcess::Start(TempFolder() + L"no such program.exe", L"");
  EXPECT_FALSE(child);
  EXPECT_NE(std::string::npos, child.error().find("CreateProcessW")) << child.error();
  EXPECT_NE(std::string::npos, child.error().find("no such program.exe")) << child.error();
  EXPECT_NE(std::string::npos, child.error().find("error 2 (")) << child.error();
}

}  // namespace
}  // namespace kivo_test
