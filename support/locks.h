// A lock on a Windows critical section, and a list and a queue guarded by
// a lock of any type with Lock() and Unlock().
#pragma once

#include "support/win/win.h"

// Re-entrant: the thread that holds it may Lock again, and each Lock needs
// its own Unlock.  When the critical section cannot be allocated, it calls
// the new handler as operator new does, and raises std::bad_alloc when
// there is none.
class KivoCriticalSection {
 public:
  KivoCriticalSection();
  ~KivoCriticalSection();
  KivoCriticalSection(const KivoCriticalSection&) = delete;
  KivoCriticalSection& operator=(const KivoCriticalSection&) = delete;

  void Lock();
  void Unlock();

 private:
  CRITICAL_SECTION* section_;
};

// An intrusive list guarded by its lock.  It owns no storage of its
// elements: clearing it frees nothing.
template <typename LockType>
class List {
 public:
  List() = default;
  List(const List&) = delete;
  List& operator=(const List&) = delete;

  virtual bool IsEmpty() {
    lock_.Lock();
    const bool empty = head_ == nullptr;
    lock_.Unlock();
    return empty;
  }

  virtual void Clear() {
    lock_.Lock();
    tail_ = nullptr;
    head_ = nullptr;
    lock_.Unlock();
  }

 protected:
  // Not virtual: lists are never deleted through a base pointer.
  ~List() = default;

  // The bookkeeping words, for derived lists that link elements in; both
  // are read and written only while lock_ is held.  head_ is null exactly
  // when the list is empty.
  void* head_ = nullptr;
  void* tail_ = nullptr;
  LockType lock_;
};

template <typename LockType>
class KivoQueue : public List<LockType> {};
