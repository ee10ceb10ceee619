// What the shipped file carries besides code: the manifest that Windows
// reads before the program starts and the version block Explorer shows.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/text/text.h"
#include "support/win/win.h"
#include "common/paths.h"
#include "common/program_resources.h"

namespace {

const std::wstring kProgram = kivo_test::DistPath(L"kivoRestarter.exe");

TEST(RestarterResourcesTest, ManifestAsksForNoElevationAndTheCurrentCommonControls) {
  const std::string manifest = kivo_test::ProgramResources(kProgram).Manifest();
  ASSERT_FALSE(manifest.empty()) << "no manifest with id 1";
  // The manifest is searched as plain text, so attribute order and spacing inside each part must
  // match exactly.
  const char* parts[] = {
      "level=\"asInvoker\"",
      "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
  };
  for (const char* part : parts) {
    SCOPED_TRACE(part);
    EXPECT_NE(manifest.find(part), std::string::npos);
  }
}

TEST(RestarterResourcesTest, VersionBlockNamesTheProgram) {
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(kProgram.c_str(), &ignored);
  // A size of 0 means that no version block could be found; the buffer below needs the real size.
  ASSERT_NE(size, 0u);
  std::vector<char> block(size);
  ASSERT_TRUE(::GetFileVersionInfoW(kProgram.c_str(), 0, size, block.data()));

  const struct {
    const wchar_t* name;
    const wchar_t* value;
  } strings[] = {
      {L"ProductName", L"Kivo"},
      {L"FileDescription", L"Kivo restarter"},
      {L"OriginalFilename", L"kivoRestarter.exe"},
  };
  for (const auto& s : strings) {
    SCOPED_TRACE(Utf16ToUtf8(s.name));
    void* value = nullptr;
    UINT length = 0;
    // 040904B0 is the language and code page key of the string table; the query fails if the block
    // files its strings under another.
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + s.name;
    // The returned pointer leads into the block, which therefore has to outlive it.
    ASSERT_TRUE(::VerQueryValueW(block.data(), query.c_str(), &value, &length));
    EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(value)), s.value);
  }
  void* fixed = nullptr;
  UINT length = 0;
  // A lone backslash asks for the root, the fixed binary part.
  ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\", &fixed, &length));
  const auto* info = static_cast<const VS_FIXEDFILEINFO*>(fixed);
  EXPECT_EQ(info->dwFileType, static_cast<DWORD>(VFT_APP));
  // The high half holds the first two numbers of the version: 1.0.x.y gives 0x00010000, and
  // 0.0.x.y would fail here.
  EXPECT_NE(info->dwFileVersionMS, 0u) << "no file version";
}

}  // namespace
