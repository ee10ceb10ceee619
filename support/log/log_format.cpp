#include "support/log/log_format.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "support/log/log_text.h"

namespace kivo {
namespace {

constexpr size_t kConversionTextSize = 32;
constexpr size_t kPieceSize = 4096;

// The bytes written so far; `full` once something did not fit.
class Message {
 public:
  Message(char* buffer, size_t capacity) : buffer_(buffer), room_(capacity - 1) {}

  void Literal(const char* text, size_t size) {
    const size_t fits = size < room_ - length_ ? size : room_ - length_;
    std::memcpy(buffer_ + length_, text, fits);
    length_ += fits;
    full_ = full_ || fits < size;
  }

  // NUL bytes (from %c) stay as they are; the rest is escaped.
  void Argument(std::string_view text) {
    while (!text.empty() && !full_) {
      const size_t nul = text.find('\0');
      const std::string_view part = text.substr(0, nul);
      size_t consumed = 0;
      length_ += EscapeControlCharacters(part, buffer_ + length_, room_ - length_, &consumed);
      full_ = consumed < part.size();
      if (nul == std::string_view::npos || full_) return;
      Literal("", 1);
      text.remove_prefix(nul + 1);
    }
  }

  bool full() const { return full_; }
  size_t End() {
    buffer_[length_] = '\0';
    return length_;
  }

 private:
  char* buffer_;
  size_t room_;
  size_t length_ = 0;
  bool full_ = false;
};

// printf's rule for one conversion, into piece[kPieceSize]; its length.
// The conversion's text is the format's own, checked with the whole format
// where the log statement is written.
size_t FormatPiece(char* piece, const char* conversion_text, ...) {  // NOLINT(cert-dcl50-cpp): printf-style by contract
  va_list args;
  va_start(args, conversion_text);
#ifdef _WIN32
  const int written = _vsnprintf_s(piece, kPieceSize, _TRUNCATE, conversion_text, args);
#else
  const int written = std::vsnprintf(piece, kPieceSize, conversion_text, args);
#endif
  va_end(args);
  if (written < 0 || static_cast<size_t>(written) >= kPieceSize) return kPieceSize - 1;
  return static_cast<size_t>(written);
}

// The parts of one conversion, "%-08.3lld" say.
struct Conversion {
  char text[kConversionTextSize] = {};  // the whole conversion, "*" kept
  size_t stars = 0;           // "*" for width and precision, each an int argument
  char length[4] = {};        // the length modifier
  char type = '\0';
  const char* end = nullptr;  // just after it in the format
};

bool IsLength(char c) { return std::strchr("hlLjzt", c) != nullptr; }

// Null `end` for a conversion outside those known.
Conversion Parse(const char* at) {
  Conversion conversion;
  const char* p = at + 1;
  while (*p != '\0' && std::strchr("-+ #0", *p) != nullptr) ++p;
  for (int part = 0; part < 2; ++part) {
    if (part == 1) {
      if (*p != '.') break;
      ++p;
    }
    if (*p == '*') {
      ++conversion.stars;
      ++p;
    } else {
      while (*p >= '0' && *p <= '9') ++p;
    }
  }
  const char* length = p;
  if (std::strncmp(p, "I64", 3) == 0) {
    p += 3;
  } else {
    while (IsLength(*p) && p - length < 2) ++p;
  }
  if (*p == '\0' || std::strchr("diouxXeEfFgGaAcspn%", *p) == nullptr) return conversion;
  const size_t size = static_cast<size_t>(p + 1 - at);
  if (size >= kConversionTextSize) return conversion;
  std::memcpy(conversion.text, at, size);
  std::memcpy(conversion.length, length, static_cast<size_t>(p - length));
  conversion.type = *p;
  conversion.end = p + 1;
  return conversion;
}

bool Is(const Conversion& conversion, const char* length) { return std::strcmp(conversion.length, length) == 0; }

template <typename T>
size_t FormatWith(char* piece, const Conversion& c, const int* star, T value) {
  switch (c.stars) {
    case 0:
      return FormatPiece(piece, c.text, value);
    case 1:
      return FormatPiece(piece, c.text, star[0], value);
    default:
      return FormatPiece(piece, c.text, star[0], star[1], value);
  }
}

// The argument of `c`, read by its type and formatted by its conversion's text.
size_t FormatArgument(char* piece, const Conversion& c, va_list* args) {
  int star[2] = {};
  for (size_t i = 0; i < c.stars; ++i) star[i] = va_arg(*args, int);
  const bool integer = std::strchr("diouxX", c.type) != nullptr;
  if (integer && (Is(c, "ll") || Is(c, "I64") || Is(c, "j"))) return FormatWith(piece, c, star, va_arg(*args, long long));
  if (integer && Is(c, "l")) return FormatWith(piece, c, star, va_arg(*args, long));
  if (integer && (Is(c, "z") || Is(c, "t"))) return FormatWith(piece, c, star, va_arg(*args, size_t));
  if (integer || c.type == 'c') return FormatWith(piece, c, star, va_arg(*args, int));
  if (c.type == 's' || c.type == 'p') return FormatWith(piece, c, star, va_arg(*args, void*));
  if (Is(c, "L")) return FormatWith(piece, c, star, va_arg(*args, long double));
  return FormatWith(piece, c, star, va_arg(*args, double));
}

}  // namespace

size_t FormatLogMessage(char* buffer, size_t capacity, const char* format, va_list args) {
  Message message(buffer, capacity);
  va_list rest;
  va_copy(rest, args);
  const char* at = format;
  while (*at != '\0' && !message.full()) {
    const char* percent = std::strchr(at, '%');
    if (percent == nullptr) {
      message.Literal(at, std::strlen(at));
      break;
    }
    message.Literal(at, static_cast<size_t>(percent - at));
    const Conversion conversion = Parse(percent);
    if (conversion.end == nullptr) break;
    at = conversion.end;
    if (conversion.type == '%') {
      message.Literal("%", 1);
    } else if (conversion.type == 'n') {
      (void)va_arg(rest, void*);
    } else if (conversion.type == 's' && conversion.stars == 0 && std::strcmp(conversion.text, "%s") == 0) {
      const char* text = va_arg(rest, const char*);
      message.Argument(text ? std::string_view(text) : std::string_view("(null)"));
    } else {
      char piece[kPieceSize];
      const size_t size = FormatArgument(piece, conversion, &rest);
      message.Argument(std::string_view(piece, size));
    }
  }
  va_end(rest);
  return message.End();
}

}  // namespace kivo
