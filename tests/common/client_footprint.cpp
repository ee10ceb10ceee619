/*
 * Looks things up in the footprint table by walking it from the top: one row by its number, or one
 * group's keys in table order.
 */
#include "common/client_footprint.h"

#include <stdexcept>

namespace kivo_test {

const RegistryRow& Row(int number) {
  for (const RegistryRow& row : kRegistryRows) {
    if (row.number == number) return row;
  }
  throw std::out_of_range("no registry row " + std::to_string(number));
}

std::vector<std::wstring> RowKeys(RowGroup group) {
  std::vector<std::wstring> keys;
  for (const RegistryRow& row : kRegistryRows) {
    if (row.group == group) keys.push_back(row.key);
  }
  return keys;
}

}  // namespace kivo_test
