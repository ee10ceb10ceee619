// What the shipped file says about itself: a 32-bit GUI program with its
// manifest, icon and version information.
#include <string>

#include <gtest/gtest.h>

#include "common/files.h"
#include "common/paths.h"
#include "common/program_resources.h"
#include "support/win/win.h"

namespace kivo_test {
namespace {

// Gives the text's UTF-16 code units as raw bytes, without the terminating null, so that a byte
// search can find it in version information, which stores its strings as UTF-16. L"Ki" becomes the
// four bytes 'K', 0, 'i', 0.
std::string Utf16Bytes(const std::wstring& text) {
  return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
}

TEST(UninstallResourcesTest, ManifestIconAndVersionAreBuiltIn) {
  const ProgramResources program(DistPath(L"kivoUninstall.exe"));
  ASSERT_TRUE(program.loaded());
  // Type 16: the version information.
  const std::string manifest = program.Manifest();
  const std::string version = program.Bytes(MAKEINTRESOURCEW(VS_VERSION_INFO), MAKEINTRESOURCEW(16));
  struct Case {
    const char* label;
    // Refers to one of the two strings above, which must outlive the table.
    const std::string& where;
    std::string text;
  };
  const Case cases[] = {
      {"assembly name", manifest, "name=\"KivoUninstaller\""},
      {"description", manifest, "<description>Kivo Uninstaller</description>"},
      {"the invoker's rights", manifest, "level=\"asInvoker\""},
      {"common controls", manifest, "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""},
      {"file description", version, Utf16Bytes(L"Kivo Uninstaller")},
      {"original file name", version, Utf16Bytes(L"kivoUninstall.exe")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Finds the text anywhere in the resource, so a version case does not show which field holds
    // it.
    EXPECT_NE(c.where.find(c.text), std::string::npos);
  }
  // Loaded without LR_SHARED, so the handle is the test's to destroy.
  HICON icon = static_cast<HICON>(::LoadImageW(program.module(), MAKEINTRESOURCEW(1), IMAGE_ICON, 32, 32, 0));
  EXPECT_TRUE(icon) << "an icon of 32 by 32 pixels";
  if (icon) ::DestroyIcon(icon);
}

TEST(UninstallResourcesTest, IsA32BitWindowsGuiProgram) {
  const std::string file = ReadFileBytes(DistPath(L"kivoUninstall.exe"));
  // Must stop the test on failure: e_lfanew is read from these bytes next.
  ASSERT_GT(file.size(), sizeof(IMAGE_DOS_HEADER));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(file.data());
  ASSERT_LT(static_cast<size_t>(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS32), file.size());
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(file.data() + dos->e_lfanew);
  // Machine and Subsystem lie at the same offsets in the 32-bit and 64-bit headers, so a 64-bit
  // build is read correctly here and fails on Machine.
  EXPECT_EQ(nt->FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
  EXPECT_EQ(nt->OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

}  // namespace
}  // namespace kivo_test
