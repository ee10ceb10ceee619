// The image comparison against the system's own mappings of real files: a
// DLL the loader maps into this process (at its preferred base, and moved
// by the loader's relocations), and the shipped program started suspended.
#include "uninstaller/verified_start/program_image.h"

#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "common/files.h"
#include "common/paths.h"
#include "support/win/unique_handle.h"

namespace {

// A DLL of the test bed with base relocations (the planted-DLL helper); it
// is mapped without being run.
std::wstring TestDll() { return kivo_test::BuildDir() + L"\\helpers\\planted.dll"; }

// DONT_RESOLVE_DLL_REFERENCES maps the DLL as an image but neither loads its imports nor calls
// DllMain, so none of its code has written to the mapping before the comparison.
ktl::unique_hmodule MapWithoutRunning(const std::wstring& path) {
  return ktl::unique_hmodule(::LoadLibraryExW(path.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES));
}

// The reader that ImageMatches is given for mappings of this process. It reports success without a
// check, so each address asked for must be mapped; any other would crash the test instead of
// giving false.
bool ReadOwnMemory(uintptr_t address, void* buffer, size_t size) {
  std::memcpy(buffer, reinterpret_cast<const void*>(address), size);
  return true;
}

// On Windows the module handle of a mapped image is the address it begins at.
uintptr_t BaseOf(HMODULE module) { return reinterpret_cast<uintptr_t>(module); }

// Where the first section's raw bytes are in the file (its code, in the
// programs of this build).
size_t FirstSectionData(const std::string& file) {
  // `file` must hold a whole 32-bit image, as the offsets found in it are used without a check.
  // The structures are copied out because bytes in a string need not be aligned for them.
  IMAGE_DOS_HEADER dos;
  std::memcpy(&dos, file.data(), sizeof(dos));
  IMAGE_NT_HEADERS32 nt;
  std::memcpy(&nt, file.data() + dos.e_lfanew, sizeof(nt));
  IMAGE_SECTION_HEADER section;
  // The section table follows the optional header, whose size the file header gives. With e_lfanew
  // 0x80 and an optional header of 224 bytes, the first entry is at 128 + 24 + 224 = 376.
  std::memcpy(&section,
              file.data() + dos.e_lfanew + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) +
                  nt.FileHeader.SizeOfOptionalHeader,
              sizeof(section));
  return section.PointerToRawData;
}

// Takes the bytes by value, so the caller's file stays as it was. The exclusive or with a constant
// that is not zero changes the byte whatever it held.
std::string WithByteChanged(std::string bytes, size_t at) {
  bytes[at] ^= 0x5A;
  return bytes;
}

// Two copies under different names are needed because the loader gives back the module it has when
// the same path is loaded again. Both copies prefer the same base, so they cannot both have it.
TEST(ProgramImageTest, MatchesTheLoadersOwnMappingAtItsBaseAndMoved) {
  kivo_test::ScopedTempDir folder(L"image");
  const std::wstring first = folder.path() + L"\\first.dll", second = folder.path() + L"\\second.dll";
  ASSERT_TRUE(::CopyFileW(TestDll().c_str(), first.c_str(), FALSE));
  ASSERT_TRUE(::CopyFileW(TestDll().c_str(), second.c_str(), FALSE));
  const std::string file = kivo_test::ReadFileBytes(TestDll());
  // Declared after `folder`, so the modules are unmapped before the folder goes; a mapped DLL
  // cannot be deleted.
  const ktl::unique_hmodule at_base = MapWithoutRunning(first);
  // The first copy takes the preferred base; the second must go elsewhere.
  const ktl::unique_hmodule moved = MapWithoutRunning(second);
  ASSERT_TRUE(at_base && moved);
  // Different addresses mean that at least one mapping was relocated. Without that, the second row
  // would repeat the first.
  ASSERT_NE(BaseOf(at_base.get()), BaseOf(moved.get()));
  struct Case {
    const char* label;
    HMODULE module;
  };
  const Case cases[] = {{"at its preferred base", at_base.get()}, {"moved by the loader", moved.get()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_TRUE(kivo::ImageMatches(ReadOwnMemory, BaseOf(c.module), file));
  }
}

// Each altered file is held against both mappings, so a difference must be noticed with
// relocations applied as well as without.
TEST(ProgramImageTest, TellsAnyOtherMappedByteFromTheFile) {
  kivo_test::ScopedTempDir folder(L"image");
  const std::wstring first = folder.path() + L"\\first.dll", second = folder.path() + L"\\second.dll";
  ASSERT_TRUE(::CopyFileW(TestDll().c_str(), first.c_str(), FALSE));
  ASSERT_TRUE(::CopyFileW(TestDll().c_str(), second.c_str(), FALSE));
  const ktl::unique_hmodule at_base = MapWithoutRunning(first);
  const ktl::unique_hmodule moved = MapWithoutRunning(second);
  ASSERT_TRUE(at_base && moved);
  const std::string file = kivo_test::ReadFileBytes(TestDll());
  struct Case {
    const char* label;
    std::string bytes;
    bool matches;
  };
  // Offset 0x50 lies behind the 64 bytes of the DOS header, so e_lfanew stays intact and the
  // headers can still be followed; the comparison itself has to notice the byte. The row of 4096
  // times 'M' lacks even the "MZ" signature.
  const Case cases[] = {
      {"the file itself", file, true},
      {"one byte of code changed", WithByteChanged(file, FirstSectionData(file) + 100), false},
      {"one byte of the headers changed (in the DOS stub)", WithByteChanged(file, 0x50), false},
      {"a byte appended, which is never mapped", file + '\x01', true},
      {"another program", kivo_test::ReadFileBytes(kivo_test::HelperPath(L"sleeper")), false},
      {"the file cut short", file.substr(0, file.size() / 2), false},
      {"no image at all", std::string(4096, 'M'), false},
      {"empty", std::string(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(kivo::ImageMatches(ReadOwnMemory, BaseOf(at_base.get()), c.bytes), c.matches);
    EXPECT_EQ(kivo::ImageMatches(ReadOwnMemory, BaseOf(moved.get()), c.bytes), c.matches);
  }
}

// A process created suspended, terminated when the object goes.
class SuspendedProcess {
 public:
  explicit SuspendedProcess(const std::wstring& exe) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    std::wstring command_line = L"\"" + exe + L"\"";
    ::CreateProcessW(exe.c_str(), &command_line[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                     &startup, started_.put());
  }
  ~SuspendedProcess() {
    if (!started_) return;
    ::TerminateProcess(started_.process(), 1);
    ::WaitForSingleObject(started_.process(), 10000);
  }
  SuspendedProcess(const SuspendedProcess&) = delete;
  SuspendedProcess& operator=(const SuspendedProcess&) = delete;
  HANDLE get() const { return started_.process(); }

 private:
  ktl::unique_process_information started_;
};

TEST(ProgramImageTest, ASuspendedProcessRunsExactlyTheProgramItWasStartedFrom) {
  kivo_test::ScopedTempDir folder(L"image");
  const std::wstring program = kivo_test::DistPath(L"kivoUninstall.exe");
  const std::string bytes = kivo_test::ReadFileBytes(program);
  const std::wstring changed = folder.path() + L"\\changed.exe";
  // The changed byte is never executed, as the process stays suspended, so this copy can be
  // started like the real program.
  ASSERT_TRUE(kivo_test::WriteFileBytes(changed, WithByteChanged(bytes, FirstSectionData(bytes) + 100)));
  struct Case {
    const char* label;
    std::wstring started;
    bool runs_the_program;
  };
  const Case cases[] = {
      {"the program itself", program, true},
      {"the program with one byte of code changed", changed, false},
      {"another program", kivo_test::HelperPath(L"sleeper"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const SuspendedProcess process(c.started);
    ASSERT_NE(process.get(), nullptr);
    ASSERT_TRUE(kivo::ProcessImageBase(process.get()).has_value());
    // The bytes compared are those of the shipped program in each row; what differs is the file
    // the process was started from.
    EXPECT_EQ(kivo::ProcessRunsImage(process.get(), bytes), c.runs_the_program);
  }
}

}  // namespace
