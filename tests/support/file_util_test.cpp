/*
 * Drives the UTF-8 file calls against real files in a scratch folder and checks both what they
 * return and what is on disk afterwards. The int calls give 0 or -1 and the copy gives a bool; for
 * a failed folder creation and for deleting a missing file the last error is checked too. Paths
 * are built as UTF-8 for the calls under test and widened for the helpers that prepare and look.
 * The current directory belongs to the whole process, so the fixture saves it and puts it back.
 */
#include "support/fs/file_util.h"

#include <gtest/gtest.h>

#include <string>

#include "common/files.h"
#include "common/paths.h"
#include "support/text/text.h"
#include "support/win/win.h"

namespace {

using kivo_test::IsDirectory;
using kivo_test::PathExists;
using kivo_test::ReadFileBytes;
using kivo_test::WriteFileBytes;

// Non-ASCII names inside the scratch folder, whose own name holds Cyrillic
// and CJK already.
const char kCyrillicName[] = "\\\xD0\xBF\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0";  // папка
// Both names start with a backslash, so they can be joined straight to a folder's path; adding
// .txt or .bin turns them into file names.
const char kCjkName[] = "\\\xE6\x96\x87\xE4\xBB\xB6\xE5\xA4\xB9";          // 文件夹

class FileUtilTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(IsDirectory(dir_.path()));
    wchar_t cwd[MAX_PATH];
    ASSERT_NE(::GetCurrentDirectoryW(MAX_PATH, cwd), 0u);
    // Kept for TearDown, since a test may move the process into the scratch folder, and Windows
    // does not remove a folder that is a process's current directory.
    saved_cwd_ = cwd;
  }
  // Leave the scratch folder so that it can be removed.
  void TearDown() override { ::SetCurrentDirectoryW(saved_cwd_.c_str()); }

  std::string Path(const std::string& relative) const { return dir_.utf8() + relative; }
  std::wstring WidePath(const std::string& relative) const { return Utf8ToUtf16(Path(relative)); }

  kivo_test::ScopedTempDir dir_{L"file"};
  std::wstring saved_cwd_;
};

TEST_F(FileUtilTest, CreateDirectoryResultAndCause) {
  ASSERT_TRUE(kivo_test::MakeDirs(WidePath("\\existing")));
  ASSERT_TRUE(WriteFileBytes(WidePath("\\file.txt"), "x"));
  // 17 stands for a name already taken by a folder or a file, and 2 for a parent that is missing
  // or is a file, instead of the system's ERROR_ALREADY_EXISTS and ERROR_PATH_NOT_FOUND; the last
  // row's code passes through unchanged.
  const struct {
    const char* label;
    std::string path;
    int result;
    DWORD cause;  // only looked at on failure
    bool is_folder_after;
  } cases[] = {
      {"new folder", Path("\\new"), 0, 0, true},
      {"new cyrillic folder", Path(kCyrillicName), 0, 0, true},
      {"new cjk folder", Path(kCjkName), 0, 0, true},
      {"existing folder", Path("\\existing"), -1, 17, true},
      {"existing file", Path("\\file.txt"), -1, 17, false},
      {"parent missing", Path("\\missing\\child"), -1, 2, false},
      {"parent is a file", Path("\\file.txt\\child"), -1, 2, false},
      {"invalid name keeps the system's code", Path("\\a<b"), -1, ERROR_INVALID_NAME, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ::SetLastError(12345);
    const int result = Utf8CreateDirectory(c.path.c_str());
    // Read at once, before the checks can change the thread's last error. The 12345 set beforehand
    // would show up here if a failure set no code of its own.
    const DWORD cause = ::GetLastError();
    EXPECT_EQ(result, c.result);
    if (c.result != 0) {
      EXPECT_EQ(cause, c.cause);
    }
    EXPECT_EQ(IsDirectory(Utf8ToUtf16(c.path)), c.is_folder_after);
  }
  // Only the last folder is made, never its parents.
  EXPECT_FALSE(PathExists(WidePath("\\missing")));
}

TEST_F(FileUtilTest, NullPathIsRefused) {
  // A stale 17 would read as "exists already" to a caller.
  ::SetLastError(17);
  EXPECT_EQ(Utf8CreateDirectory(nullptr), -1);
  EXPECT_NE(::GetLastError(), 17u);
  EXPECT_EQ(Utf8DeleteFile(nullptr), -1);
  EXPECT_EQ(Utf8ChangeDirectory(nullptr), -1);
  // The source exists, so the first copy can fail only because of its null target.
  ASSERT_TRUE(WriteFileBytes(WidePath("\\source.txt"), "s"));
  EXPECT_FALSE(Utf8CopyFile(Path("\\source.txt").c_str(), nullptr));
  EXPECT_FALSE(Utf8CopyFile(nullptr, Path("\\target.txt").c_str()));
  EXPECT_FALSE(PathExists(WidePath("\\target.txt")));
}

TEST_F(FileUtilTest, DeleteResult) {
  ASSERT_TRUE(WriteFileBytes(WidePath("\\gone.txt"), "x"));
  ASSERT_TRUE(WriteFileBytes(WidePath(std::string(kCjkName) + ".txt"), "x"));
  ASSERT_TRUE(kivo_test::MakeDirs(WidePath("\\folder")));
  // The order of the rows matters: "deleted twice" needs gone.txt to have been removed by the
  // first row.
  const struct {
    const char* label;
    std::string path;
    int result;
  } cases[] = {
      {"existing file", Path("\\gone.txt"), 0},
      {"cjk file name", Path(std::string(kCjkName) + ".txt"), 0},
      {"missing file", Path("\\never.txt"), -1},
      {"deleted twice", Path("\\gone.txt"), -1},
      {"a folder is not a file", Path("\\folder"), -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Utf8DeleteFile(c.path.c_str()), c.result);
  }
  EXPECT_FALSE(PathExists(WidePath("\\gone.txt")));
  EXPECT_TRUE(IsDirectory(WidePath("\\folder")));
}

TEST_F(FileUtilTest, DeleteMissingFileLeavesTheSystemsCause) {
  EXPECT_EQ(Utf8DeleteFile(Path("\\never.txt").c_str()), -1);
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(FileUtilTest, CopyResultAndTarget) {
  ASSERT_TRUE(WriteFileBytes(WidePath("\\source.bin"), std::string("new\0content", 11)));
  // Longer than the 11 bytes copied over it, so leftovers of the old content would show; the NUL
  // in the source shows up a copy that stops at a string's end.
  ASSERT_TRUE(WriteFileBytes(WidePath("\\old.bin"), "an older and longer content"));
  const struct {
    const char* label;
    std::string source;
    std::string target;
    bool result;
  } cases[] = {
      {"new target", Path("\\source.bin"), Path("\\copy.bin"), true},
      {"existing target is replaced", Path("\\source.bin"), Path("\\old.bin"), true},
      {"cyrillic target", Path("\\source.bin"), Path(std::string(kCyrillicName) + ".bin"), true},
      {"missing source", Path("\\nothing.bin"), Path("\\copy2.bin"), false},
      {"target folder missing", Path("\\source.bin"), Path("\\missing\\copy.bin"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Utf8CopyFile(c.source.c_str(), c.target.c_str()), c.result);
    // A target that was not made reads as an empty string, so a failed row also shows that no
    // content appeared there.
    EXPECT_EQ(ReadFileBytes(Utf8ToUtf16(c.target)),
              c.result ? std::string("new\0content", 11) : std::string());
  }
}

TEST_F(FileUtilTest, ChangeDirectory) {
  ASSERT_TRUE(kivo_test::MakeDirs(WidePath(kCyrillicName)));
  const struct {
    const char* label;
    std::string path;
    int result;
  } cases[] = {
      {"cyrillic folder", Path(kCyrillicName), 0},
      {"scratch folder", Path(""), 0},
      {"missing folder", Path("\\missing"), -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A failed change must leave the process where it was, so the missing row is compared with
    // this instead of its own path.
    wchar_t before[MAX_PATH];
    ::GetCurrentDirectoryW(MAX_PATH, before);
    EXPECT_EQ(Utf8ChangeDirectory(c.path.c_str()), c.result);
    wchar_t after[MAX_PATH];
    ::GetCurrentDirectoryW(MAX_PATH, after);
    EXPECT_EQ(std::wstring(after), c.result == 0 ? Utf8ToUtf16(c.path) : std::wstring(before));
  }
}

// Folder, copy, current directory and deletion together on names that the
// ANSI code page cannot hold, so a narrow call anywhere would show.
TEST_F(FileUtilTest, NonAsciiPathsEndToEnd) {
  const std::string folder = Path("\\\xD0\xB4\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5_\xE6\x95\xB0\xE6\x8D\xAE");
  const std::string sub = folder + kCjkName;
  const std::string source = Path("\\\xE6\xBA\x90.txt");
  // Has no leading backslash, unlike the other names here, so after the change of directory it
  // works as a relative path.
  const char kCopyName[] = "\xD0\xBA\xD0\xBE\xD0\xBF\xD0\xB8\xD1\x8F_\xE5\x89\xAF\xE6\x9C\xAC.txt";
  ASSERT_TRUE(WriteFileBytes(Utf8ToUtf16(source), "payload"));

  ASSERT_EQ(Utf8CreateDirectory(folder.c_str()), 0);
  ASSERT_EQ(Utf8CreateDirectory(sub.c_str()), 0);
  ASSERT_TRUE(Utf8CopyFile(source.c_str(), (sub + "\\" + kCopyName).c_str()));
  ASSERT_EQ(Utf8ChangeDirectory(sub.c_str()), 0);
  // Relative to the new current directory.
  EXPECT_EQ(ReadFileBytes(Utf8ToUtf16(kCopyName)), "payload");
  EXPECT_EQ(Utf8DeleteFile(kCopyName), 0);
  EXPECT_FALSE(PathExists(Utf8ToUtf16(sub + "\\" + kCopyName)));
  EXPECT_EQ(Utf8CreateDirectory(sub.c_str()), -1);
  EXPECT_EQ(::GetLastError(), 17u);
}

}  // namespace
