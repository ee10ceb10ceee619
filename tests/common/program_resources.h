// A program file's resources, read without running it: the file is mapped
// as data, so neither its code nor its imports are loaded.
#pragma once

#include <string>

#include "support/win/unique_handle.h"
#include "support/win/win.h"

namespace kivo_test {

class ProgramResources {
 public:
  explicit ProgramResources(const std::wstring& path);

  // False when the file could not be mapped.
  bool loaded() const { return static_cast<bool>(module_); }
  // The mapped file, for the platform's own readers (LoadImageW).
  HMODULE module() const { return module_.get(); }

  // The bytes of resource `name` of `type`; empty when there is none.
  std::string Bytes(const wchar_t* name, const wchar_t* type) const;
  // The manifest that Windows reads before the program starts (id 1).
  std::string Manifest() const;

 private:
  ktl::unique_hmodule module_;
};

}  // namespace kivo_test
