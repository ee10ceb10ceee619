#include "support/locks.h"

#include <cstdlib>
#include <new>

KivoCriticalSection::KivoCriticalSection()
    : section_(static_cast<CRITICAL_SECTION*>(std::malloc(sizeof(CRITICAL_SECTION)))) {
  // A lock that silently is not there would corrupt what it guards.  As
  // operator new does, it asks the new handler for memory first, which in
  // the programs ends the run (support/out_of_memory.h).
  while (section_ == nullptr) {
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
    section_ = static_cast<CRITICAL_SECTION*>(std::malloc(sizeof(CRITICAL_SECTION)));
  }
  ::InitializeCriticalSection(section_);
}

KivoCriticalSection::~KivoCriticalSection() {
  ::DeleteCriticalSection(section_);
  std::free(section_);
}

void KivoCriticalSection::Lock() { ::EnterCriticalSection(section_); }
void KivoCriticalSection::Unlock() { ::LeaveCriticalSection(section_); }
