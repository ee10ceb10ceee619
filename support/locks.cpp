#include "support/locks.h"

#include <cstdlib>
#include <new>

KivoCriticalSection::KivoCriticalSection()
    : section_(static_cast<CRITICAL_SECTION*>(std::malloc(sizeof(CRITICAL_SECTION)))) {
  // A lock that silently is not there would corrupt what it guards.
  if (!section_) throw std::bad_alloc();
  ::InitializeCriticalSection(section_);
}

KivoCriticalSection::~KivoCriticalSection() {
  ::DeleteCriticalSection(section_);
  std::free(section_);
}

void KivoCriticalSection::Lock() { ::EnterCriticalSection(section_); }
void KivoCriticalSection::Unlock() { ::LeaveCriticalSection(section_); }
