// What a test needs to run a program under the Windows answer layer
// (faults/windows_answers.h): the DLL, the final paths its rules match, and
// the record of the answers it gave.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kivo_test {

// build/faults/fault_injector.dll, which holds the layer.
std::wstring InjectorPath();

// Where the system really has a file or folder, without the "\\?\"
// prefix and a trailing backslash: the rules match final paths.
std::wstring FinalPathOf(const std::wstring& path);

// The answers given, as the record has them; the record goes with the object.
class AnswerRecord {
 public:
  AnswerRecord();
  ~AnswerRecord();
  AnswerRecord(const AnswerRecord&) = delete;
  AnswerRecord& operator=(const AnswerRecord&) = delete;

  // The rules and this record, for a started program's environment.
  std::vector<std::pair<std::wstring, std::wstring>> Environment(const std::wstring& rules) const;
  std::string Text() const;
  // Forgets the answers given so far, for the next row.
  void Clear() const;
  // How many answers of `rule` ("tag", "share-violation", ...) were given.
  size_t Count(const std::string& rule) const;

 private:
  std::wstring path_;
};

}  // namespace kivo_test
