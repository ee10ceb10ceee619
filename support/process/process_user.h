// The user whose token the process runs with.
#pragma once

#include <optional>
#include <string>

namespace kivo {

struct ProcessUser {
  std::string sid;             // in its text form, "S-1-5-21-..."
  bool system_account = false;  // the local system account, S-1-5-18
};

// Read from the process token (TokenUser).  Nothing when the token or its
// user cannot be read, with the cause in the last error.
std::optional<ProcessUser> ReadProcessUser();

}  // namespace kivo
