// Functions found at run time by name, typed by their own declaration: a
// call through one is checked as a direct call would be, so a wrong
// signature does not compile.
#pragma once

#include <type_traits>

#include "support/win/win.h"

namespace ktl {

// `name` as `module` exports it, as `Function`, a pointer to a function;
// null when `module` is null (then nothing is asked) or exports no `name`.
template <typename Function>
Function GetProcAddressAs(HMODULE module, const char* name) {
  static_assert(std::is_pointer_v<Function> && std::is_function_v<std::remove_pointer_t<Function>>,
                "a pointer to a function, as decltype(&::Declared) gives it");
  if (module == nullptr) return nullptr;
  // The one place where an export is taken for the type it is declared
  // with.  void (*)() stands for any function, so the compiler lets the
  // name's type be put on it.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
}

}  // namespace ktl

// The function declared as `function`, looked up in `module` by that name.
// NOLINTNEXTLINE(bugprone-macro-parentheses): `function` is a declared name, which parentheses would not keep
#define KTL_GET_PROC_ADDRESS(module, function) ::ktl::GetProcAddressAs<decltype(&::function)>((module), #function)
