// The uninstaller's message boxes, its only words to the user: no owner
// window, the caption "Kivo uninstall", and the texts and styles that users
// and tests read.
#pragma once

namespace kivo {

inline constexpr char kClientRunningText[] = "Kivo is currently running. Continue with uninstall?";
inline constexpr char kConfirmText[] = "Are you sure you want to uninstall Kivo?";
inline constexpr char kAllFoundText[] = "Kivo uninstall successful.";
inline constexpr char kNotAllFoundText[] =
    "Kivo uninstall could not locate all original files, folders or shortcuts. Please delete them manually.";

// Asks `question` with Yes and No, No the default; true only for Yes.
bool UserSaysYes(const char* question);

// Shows the result `text` with OK alone.
void ShowResult(const char* text);

}  // namespace kivo
