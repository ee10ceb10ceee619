#include "support/process/process_user.h"

#include <utility>

#include "support/text/text.h"
#include "support/win/unique_handle.h"
#include "support/win/win.h"

#include <sddl.h>

namespace kivo {
namespace {

// A TOKEN_USER and the largest SID there is, so that one call reads it.
union TokenUserBuffer {
  TOKEN_USER user;
  BYTE bytes[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
};

std::optional<std::string> SidText(PSID sid) {
  ktl::unique_hlocal_ptr<wchar_t> text;
  if (::ConvertSidToStringSidW(sid, text.put()) == FALSE) return std::nullopt;
  return Utf16ToUtf8(text.get(), -1);
}

}  // namespace

std::optional<ProcessUser> ReadProcessUser() {
  ktl::unique_handle token;
  if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put()) == FALSE) return std::nullopt;
  TokenUserBuffer buffer{};
  DWORD size = 0;
  if (::GetTokenInformation(token.get(), TokenUser, &buffer, sizeof(buffer), &size) == FALSE) return std::nullopt;
  const PSID sid = buffer.user.User.Sid;
  std::optional<std::string> text = SidText(sid);
  if (!text) return std::nullopt;
  return ProcessUser{std::move(*text), ::IsWellKnownSid(sid, WinLocalSystemSid) != FALSE};
}

}  // namespace kivo
