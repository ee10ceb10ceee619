// Hex dumps for the text tests: a failing row shows which unit or byte differs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "support/text/text.h"

namespace kivo_test {

inline std::string Hex(const kivo::WideString& units) {
  std::string out;
  char buffer[8];
  for (const auto u : units) {
    std::snprintf(buffer, sizeof(buffer), "%04X ", static_cast<unsigned>(static_cast<uint16_t>(u)));
    out += buffer;
  }
  return out;
}

inline std::string Hex(const std::string& bytes) {
  std::string out;
  char buffer[8];
  for (const auto b : bytes) {
    std::snprintf(buffer, sizeof(buffer), "%02X ", static_cast<unsigned>(static_cast<unsigned char>(b)));
    out += buffer;
  }
  return out;
}

}  // namespace kivo_test
