#include "support/process/inherited_handles.h"

#include <algorithm>
#include <utility>

#include "support/win/grow_to_fit.h"

namespace kivo {
namespace {

constexpr DWORD kOneAttribute = 1;

// A list of one attribute, made in `buffer` as GrowBytesToFit asks for it.
DWORD MakeAttributeList(void* buffer, DWORD* size) {
  SIZE_T bytes = *size;
  const BOOL made =
      ::InitializeProcThreadAttributeList(static_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer), kOneAttribute, 0, &bytes);
  *size = static_cast<DWORD>(bytes);
  return made ? ERROR_SUCCESS : ::GetLastError();
}

}  // namespace

InheritedHandles::InheritedHandles(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
  std::sort(handles_.begin(), handles_.end());
  handles_.erase(std::unique(handles_.begin(), handles_.end()), handles_.end());
  if (handles_.empty()) return;
  error_ = ktl::GrowBytesToFit(&buffer_, MakeAttributeList, 0);
  if (error_ != ERROR_SUCCESS) return;
  list_ = static_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(static_cast<void*>(buffer_.data()));
  if (::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                  handles_.size() * sizeof(HANDLE), nullptr, nullptr) == FALSE) {
    error_ = ::GetLastError();
  }
}

InheritedHandles::~InheritedHandles() {
  if (list_ != nullptr) ::DeleteProcThreadAttributeList(list_);
}

}  // namespace kivo
