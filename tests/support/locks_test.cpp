#include "support/locks.h"

#include <gtest/gtest.h>

#include "support/win/unique_handle.h"
#include "support/win/win.h"

namespace {

constexpr DWORD kGenerousWaitMs = 30000;
// Long enough for a thread that could take the lock to have taken it.
constexpr DWORD kStillHeldWaitMs = 200;

// Counts what the list does with its lock, so that a path that forgets to
// release it shows.
struct CountingLock {
  int locks = 0;
  int unlocks = 0;
  void Lock() { ++locks; }
  void Unlock() { ++unlocks; }
};

// No operation of the list links an element in; this one does, through the
// bookkeeping words that derived lists own (without the lock: the tests
// link before any other thread sees the list).
template <typename LockType>
class QueueWithElements : public KivoQueue<LockType> {
 public:
  void LinkOne(void* element) {
    this->head_ = element;
    this->tail_ = element;
  }
  bool WordsAreZero() const { return this->head_ == nullptr && this->tail_ == nullptr; }
  const LockType& lock() const { return this->lock_; }
};

struct Element {
  unsigned canary = 0x4B49564Fu;
};

TEST(ListTest, IsEmptyAndClearOnEmptyAndNonEmptyLists) {
  const struct {
    const char* label;
    bool with_element;
    bool clear;
    bool expected_empty;
  } cases[] = {
      {"new list", false, false, true},
      {"list with an element", true, false, false},
      {"cleared list with an element", true, true, true},
      {"cleared empty list", false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Element element;
    QueueWithElements<CountingLock> list;
    if (c.with_element) list.LinkOne(&element);
    if (c.clear) list.Clear();

    EXPECT_EQ(list.IsEmpty(), c.expected_empty);
    if (c.clear) {
      EXPECT_TRUE(list.WordsAreZero());
    }
    EXPECT_EQ(element.canary, 0x4B49564Fu) << "the list touched an element it does not own";
    EXPECT_EQ(list.lock().locks, c.clear ? 2 : 1);
    EXPECT_EQ(list.lock().unlocks, list.lock().locks);
  }
}

TEST(ListTest, QueueOnCriticalSectionStartsEmptyAndClears) {
  Element element;
  QueueWithElements<KivoCriticalSection> queue;
  EXPECT_TRUE(queue.IsEmpty());
  queue.LinkOne(&element);
  EXPECT_FALSE(queue.IsEmpty());
  queue.Clear();
  EXPECT_TRUE(queue.IsEmpty());
}

struct LockProbe {
  KivoCriticalSection* lock;
  ktl::unique_handle done;
};

DWORD WINAPI LockTwiceThenSignal(LPVOID parameter) {
  auto* probe = static_cast<LockProbe*>(parameter);
  probe->lock->Lock();
  probe->lock->Lock();
  ::SetEvent(probe->done.get());
  probe->lock->Unlock();
  probe->lock->Unlock();
  return 0;
}

DWORD WINAPI LockOnceThenSignal(LPVOID parameter) {
  auto* probe = static_cast<LockProbe*>(parameter);
  probe->lock->Lock();
  ::SetEvent(probe->done.get());
  probe->lock->Unlock();
  return 0;
}

ktl::unique_handle StartThread(LPTHREAD_START_ROUTINE routine, LockProbe& probe) {
  return ktl::unique_handle(::CreateThread(nullptr, 0, routine, &probe, 0, nullptr));
}

TEST(KivoCriticalSectionTest, HolderMayLockAgain) {
  KivoCriticalSection lock;
  LockProbe probe{&lock, ktl::unique_handle(::CreateEventW(nullptr, TRUE, FALSE, nullptr))};
  // On a thread of its own, so that a lock that is not re-entrant hangs
  // there and not here.
  const ktl::unique_handle thread = StartThread(LockTwiceThenSignal, probe);
  ASSERT_TRUE(thread);
  EXPECT_EQ(::WaitForSingleObject(probe.done.get(), kGenerousWaitMs), WAIT_OBJECT_0);
  EXPECT_EQ(::WaitForSingleObject(thread.get(), kGenerousWaitMs), WAIT_OBJECT_0);
}

TEST(KivoCriticalSectionTest, EachLockNeedsItsOwnUnlockBeforeOthersGetIn) {
  KivoCriticalSection lock;
  LockProbe probe{&lock, ktl::unique_handle(::CreateEventW(nullptr, TRUE, FALSE, nullptr))};
  lock.Lock();
  lock.Lock();
  lock.Unlock();
  const ktl::unique_handle thread = StartThread(LockOnceThenSignal, probe);
  ASSERT_TRUE(thread);
  EXPECT_EQ(::WaitForSingleObject(probe.done.get(), kStillHeldWaitMs), static_cast<DWORD>(WAIT_TIMEOUT));
  lock.Unlock();
  EXPECT_EQ(::WaitForSingleObject(probe.done.get(), kGenerousWaitMs), WAIT_OBJECT_0);
  EXPECT_EQ(::WaitForSingleObject(thread.get(), kGenerousWaitMs), WAIT_OBJECT_0);
}

}  // namespace
