// The uninstall survey address that may be handed to the shell's "open".
// The address comes from the registry, and "open" would just as well run a
// program or open a file that the value names, or pass a browser options
// that break out of its "%1", so only a plain web page address opens.
// This header needs no <windows.h>, so the check also builds natively.
#pragma once

#include <optional>
#include <string>

namespace kivo {

// The address to open for `url`, or nothing when it is not a plain web page
// address: "http://" or "https://" (any letter case), a host name of
// letter-digit-hyphen labels or an IPv4 or [IPv6] literal, an optional port,
// no user name, and a path, query and fragment of URL characters only (no
// blank, quote, backslash or control character, also not percent-encoded,
// and no segment of dots only, also not percent-encoded, in the path, the
// query or the fragment, where '/', '?' and '#' each end a segment).  Bytes from
// 0x80, the UTF-8 of international characters, are percent-encoded, so the
// result is ASCII; a host with such characters gives nothing.  Null or
// empty gives nothing.
std::optional<std::string> PlainWebAddress(const char* url);

}  // namespace kivo
