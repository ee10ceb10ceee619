// Whether the uninstall survey address may be handed to the shell's "open".
// The address comes from the registry, and "open" would just as well run a
// program or open a file that the value names, so only a web page opens.
// This header needs no <windows.h>, so the check also builds natively.
#pragma once

namespace kivo {

// True for an address with the scheme "http://" or "https://" (any letter
// case) and a non-empty host, made only of printable characters other than
// the blank and the double quote.  Null or empty gives false.
bool IsWebPageUrl(const char* url);

}  // namespace kivo
