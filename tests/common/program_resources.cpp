#include "common/program_resources.h"

namespace kivo_test {
namespace {

// The manifest of a program (not of a DLL) has this id.  RT_MANIFEST's
// number, as the wide resource functions take it (the headers give it as a
// narrow name here).
constexpr WORD kProgramManifestId = 1;
constexpr WORD kManifestType = 24;

}  // namespace

ProgramResources::ProgramResources(const std::wstring& path)
    : module_(::LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}

std::string ProgramResources::Bytes(const wchar_t* name, const wchar_t* type) const {
  if (!module_) return {};
  HRSRC found = ::FindResourceW(module_.get(), name, type);
  if (!found) return {};
  HGLOBAL data = ::LoadResource(module_.get(), found);
  const char* bytes = data ? static_cast<const char*>(::LockResource(data)) : nullptr;
  return bytes ? std::string(bytes, ::SizeofResource(module_.get(), found)) : std::string();
}

std::string ProgramResources::Manifest() const {
  return Bytes(MAKEINTRESOURCEW(kProgramManifestId), MAKEINTRESOURCEW(kManifestType));
}

}  // namespace kivo_test
