/*
 * Tests how the uninstaller comes to run from a temporary copy of itself: naming the copy's
 * folder, deciding whether to relocate, and holding the written copy while its bytes are compared.
 * The first two are tables of plain strings. The hold tests work on real files in a scoped
 * temporary folder and keep one order: write the file, note its identity, change or lock it, then
 * call HoldCopy with that identity and the expected bytes. The handle HoldCopy gives back is what
 * locks the file, so the lock lasts only as long as that handle.
 */
#include "uninstaller/relocation/relocation.h"

#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "common/files.h"
#include "common/paths.h"
#include "support/fs/file_identity.h"
#include "support/text/text.h"
#include "uninstaller/relocation/copy_file.h"
#include "uninstaller/relocation/copy_path.h"

namespace {

using kivo::CopyCheck;

// Stands for the program's file: every byte value, more than one read.
std::string ProgramBytes() {
  std::string bytes;
  // 7 shares no factor with 256, so each run of 256 bytes holds every value once before the
  // pattern repeats: i = 36 gives 252, i = 37 gives 259 % 256 = 3.
  for (int i = 0; i < 70000; ++i) bytes += static_cast<char>(i * 7 % 256);
  return bytes;
}

ktl::unique_hfile OpenToRead(const std::wstring& path) {
  // Asks for attributes only, which is enough to identify a file, and shares everything so that it
  // gets in the way of no other handle. A failed open is left for the caller to notice.
  return ktl::unique_hfile(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// The identity of the file at `path` as its writer would note it.
kivo::FileIdentity IdentityOf(const std::wstring& path) {
  kivo::FileIdentity identity;
  const ktl::unique_hfile file = OpenToRead(path);
  // EXPECT and not ASSERT, because ASSERT works only in functions that return void. The handle
  // closes on return, so it is no longer open when HoldCopy runs.
  EXPECT_TRUE(file && kivo::IdentifyFile(file.get(), &identity));
  return identity;
}

TEST(RelocationTest, CopyFolderPathJoinsWithOneBackslash) {
  struct Case {
    const char* temp_dir;
    uint64_t random;
    const char* expected;
  };
  // The temporary folder comes with one, no and two backslashes at its end, and one is left in
  // each result. The number is written as sixteen lowercase hex digits, so 0 becomes sixteen
  // zeros.
  const Case cases[] = {
      {"C:\\Users\\J\xC3\xBCrgen\\Temp\\", 0x0123456789abcdefULL,
       "C:\\Users\\J\xC3\xBCrgen\\Temp\\kivoUninstall-0123456789abcdef"},
      {"C:\\Temp", 0, "C:\\Temp\\kivoUninstall-0000000000000000"},
      {"C:\\Temp\\\\", ~0ULL, "C:\\Temp\\kivoUninstall-ffffffffffffffff"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.temp_dir);
    EXPECT_EQ(kivo::CopyFolderPath(c.temp_dir, c.random), c.expected);
  }
}

TEST(RelocationTest, RelocatesOnceFromInsideTheInstallFolder) {
  struct Case {
    const char* label;
    const char* own_path;
    const char* install_dir;
    bool relocates;
  };
  const char* temp = "C:\\Users\\J\xC3\xBCrgen\\Temp\\";
  // Two rules meet here. The program's path must start with the install folder, letter case
  // included but with no regard to where a folder name ends; an empty install folder never counts,
  // though every path starts with it. A path made of the temporary folder, "kivoUninstall-" with
  // sixteen hex digits and "kivoUninstall.exe" is a copy already and must not relocate again. That
  // second comparison ignores letter case, also beyond ASCII: the bytes C3 9C match C3 BC.
  const Case cases[] = {
      {"inside the install folder", "C:\\Program Files\\Kivo\\kivoUninstall.exe", "C:\\Program Files\\Kivo",
       true},
      {"a folder whose name starts with the install folder's counts too",
       "C:\\Program Files\\Kivo Old\\kivoUninstall.exe", "C:\\Program Files\\Kivo", true},
      {"install folder in another letter case", "C:\\Program Files\\Kivo\\kivoUninstall.exe",
       "c:\\program files\\kivo", false},
      {"elsewhere", "D:\\Downloads\\kivoUninstall.exe", "C:\\Program Files\\Kivo", false},
      {"empty install folder", "D:\\Downloads\\kivoUninstall.exe", "", false},
      {"a copy, below an install folder that holds the temporary folder",
       "C:\\Users\\J\xC3\xBCrgen\\Temp\\kivoUninstall-0123456789abcdef\\kivoUninstall.exe", "C:\\Users\\J\xC3\xBCrgen",
       false},
      {"a copy, in other letter case", "C:\\USERS\\J\xC3\x9CRGEN\\TEMP\\KIVOUNINSTALL-0123456789ABCDEF\\KIVOUNINSTALL.EXE",
       "C:\\USERS", false},
      {"a copy's folder, but not in the temporary folder",
       "C:\\Users\\J\xC3\xBCrgen\\Other\\kivoUninstall-0123456789abcdef\\kivoUninstall.exe", "C:\\Users", true},
      {"a copy's folder one level deeper",
       "C:\\Users\\J\xC3\xBCrgen\\Temp\\x\\kivoUninstall-0123456789abcdef\\kivoUninstall.exe", "C:\\Users", true},
      {"a folder with one digit too few",
       "C:\\Users\\J\xC3\xBCrgen\\Temp\\kivoUninstall-0123456789abcde\\kivoUninstall.exe", "C:\\Users", true},
      {"a folder with a letter that is no hex digit",
       "C:\\Users\\J\xC3\xBCrgen\\Temp\\kivoUninstall-0123456789abcdeg\\kivoUninstall.exe", "C:\\Users", true},
      {"another program in a copy's folder",
       "C:\\Users\\J\xC3\xBCrgen\\Temp\\kivoUninstall-0123456789abcdef\\other.exe", "C:\\Users", true},
      {"the old fixed copy path", "C:\\Users\\J\xC3\xBCrgen\\Temp\\kivoUninstall.exe", "C:\\Users", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(kivo::ShouldRelocate(c.own_path, c.install_dir, temp), c.relocates);
  }
}

TEST(RelocationTest, HoldCopyTellsTheFileWrittenWithExactlyTheProgramFromAnythingElse) {
  const std::string own = ProgramBytes();
  std::string changed = own;
  // Flips the lowest bit of byte 35000, from 8 to 9. The size stays the same, so only comparing
  // the contents can tell.
  changed[own.size() / 2] ^= 1;
  enum class Change { kNone, kRemoved, kOpenForWriting, kReplaced, kSecondName };
  struct Case {
    const char* label;
    const std::string* bytes;  // what the file written holds
    Change change;             // what happened to it after the writer was done
    CopyCheck expected;
  };
  // These must outlive the table, which stores their addresses. The longer one ends in a zero byte
  // and agrees with the program in all of its first 70000 bytes, so a comparison that stops there
  // would miss it.
  const std::string empty, shorter = own.substr(0, own.size() - 1), longer = own + '\0';
  const Case cases[] = {
      {"the same bytes", &own, Change::kNone, CopyCheck::kSameBytes},
      {"one bit changed", &changed, Change::kNone, CopyCheck::kOtherBytes},
      {"one byte short", &shorter, Change::kNone, CopyCheck::kOtherBytes},
      {"one byte more", &longer, Change::kNone, CopyCheck::kOtherBytes},
      {"empty", &empty, Change::kNone, CopyCheck::kOtherBytes},
      {"no file any more", &own, Change::kRemoved, CopyCheck::kUnreadable},
      {"open for writing elsewhere, so it could change after the check", &own, Change::kOpenForWriting,
       CopyCheck::kUnreadable},
      {"another file with the same bytes put at its name", &own, Change::kReplaced, CopyCheck::kOtherFile},
      {"the file written, with a second name", &own, Change::kSecondName, CopyCheck::kOtherFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    kivo_test::ScopedTempDir folder(L"hold");
    const std::wstring copy_path = folder.path() + L"\\kivoUninstall.exe";
    ASSERT_TRUE(kivo_test::WriteFileBytes(copy_path, *c.bytes));
    // Noted before the switch changes anything, so that a file put in its place is measured
    // against the original.
    const kivo::FileIdentity written = IdentityOf(copy_path);
    // Declared outside the switch so that the write handle is still open when HoldCopy runs. It
    // closes before the folder, declared earlier, is removed.
    ktl::unique_hfile writer;
    switch (c.change) {
      case Change::kNone:
        break;
      case Change::kRemoved:
        ASSERT_TRUE(::DeleteFileW(copy_path.c_str()));
        break;
      case Change::kOpenForWriting:
        // This handle shares reading, so a plain open for reading would succeed. The expected
        // kUnreadable comes from HoldCopy not sharing write access.
        writer.reset(::CreateFileW(copy_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(writer);
        break;
      case Change::kReplaced:
        // The original is moved, not deleted: while it exists, the file system cannot give its
        // identity to the new file.
        ASSERT_TRUE(::MoveFileW(copy_path.c_str(), (copy_path + L".moved").c_str()));
        ASSERT_TRUE(kivo_test::WriteFileBytes(copy_path, *c.bytes));
        break;
      case Change::kSecondName:
        // The file and its bytes stay the same and only its link count goes from one to two, which
        // is enough for kOtherFile.
        ASSERT_TRUE(::CreateHardLinkW((folder.path() + L"\\second.exe").c_str(), copy_path.c_str(), nullptr));
        break;
    }
    ktl::unique_hfile held;
    EXPECT_EQ(kivo::HoldCopy(Utf16ToUtf8(copy_path), written, own, &held), c.expected);
  }
}

// An on-access scanner holds a new program file for a moment, without
// sharing: the hold tries again, but only for a bounded time.
TEST(RelocationTest, HoldCopyWaitsBoundedlyForAFileAnotherProgramHolds) {
  struct Case {
    const char* label;
    DWORD held_ms;
    CopyCheck expected;
  };
  // The retries must last longer than 300 ms and end well before 5000 ms; a change to their number
  // or delay has to stay between these.
  const Case cases[] = {
      {"held for a moment", 300, CopyCheck::kSameBytes},
      {"held far longer than the retries last", 5000, CopyCheck::kUnreadable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    kivo_test::ScopedTempDir folder(L"scanned");
    const std::wstring copy_path = folder.path() + L"\\kivoUninstall.exe";
    ASSERT_TRUE(kivo_test::WriteFileBytes(copy_path, ProgramBytes()));
    const kivo::FileIdentity written = IdentityOf(copy_path);
    // Share mode 0 makes any other open for reading fail until this handle closes. It is a plain
    // HANDLE because the thread below closes it.
    HANDLE scanner = ::CreateFileW(copy_path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                   nullptr);
    ASSERT_NE(scanner, INVALID_HANDLE_VALUE);
    std::thread release([scanner, &c] {
      ::Sleep(c.held_ms);
      ::CloseHandle(scanner);
    });
    ktl::unique_hfile held;
    const CopyCheck check = kivo::HoldCopy(Utf16ToUtf8(copy_path), written, ProgramBytes(), &held);
    // Joined before anything can leave the loop body: the thread refers to c, a std::thread
    // destroyed unjoined ends the process, and the folder can be removed only once the handle is
    // closed.
    release.join();
    EXPECT_EQ(check, c.expected);
  }
}

TEST(RelocationTest, AHeldCopyCanBeReadButNotChanged) {
  kivo_test::ScopedTempDir folder(L"hold");
  const std::wstring copy_path = folder.path() + L"\\kivoUninstall.exe";
  ASSERT_TRUE(kivo_test::WriteFileBytes(copy_path, ProgramBytes()));
  ktl::unique_hfile held;
  ASSERT_EQ(kivo::HoldCopy(Utf16ToUtf8(copy_path), IdentityOf(copy_path), ProgramBytes(), &held),
            CopyCheck::kSameBytes);

  // Shares everything itself, so a refusal can only come from what the held handle does not share.
  // The handle opened here closes at once and cannot disturb the next attempt.
  auto opens_for = [&](DWORD access) {
    return ktl::unique_hfile(::CreateFileW(copy_path.c_str(), access,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) != nullptr;
  };
  const std::wstring moved_path = copy_path + L".moved";
  struct Case {
    const char* label;
    std::function<bool()> attempt;
    bool succeeds;
  };
  const Case cases[] = {
      {"read and run, as the start of the program does",
       [&] { return opens_for(GENERIC_READ | GENERIC_EXECUTE); }, true},
      {"write", [&] { return opens_for(GENERIC_WRITE); }, false},
      {"delete", [&] { return ::DeleteFileW(copy_path.c_str()) != FALSE; }, false},
      {"rename", [&] { return ::MoveFileW(copy_path.c_str(), moved_path.c_str()) != FALSE; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.attempt(), c.succeeds);
  }
  // Deleting works once the handle is gone, which shows that the handle, and not the file's own
  // rights, caused the refusals above.
  held.reset();
  EXPECT_TRUE(::DeleteFileW(copy_path.c_str())) << "the file stays locked after the handle went";
}

}  // namespace
