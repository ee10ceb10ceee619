// Our string conversions against the platform's UTF-8 code page, on 1 MiB
// of text of each script class.  Both sides produce a string object of the
// result sized from the input, as a caller would use it.
#include <cstdio>
#include <string>
#include <vector>

#include "bench/harness.h"
#include "support/text/text.h"

namespace {

struct TextClass {
  const char* name;
  const char* sample;  // UTF-8, repeated to fill the input
};

// The classes differ in bytes per character: ASCII takes 1, Cyrillic letters 2, CJK 3, and emoji
// 4, which become surrogate pairs in UTF-16. The u8 literals initialise a const char* only up to
// C++17; from C++20 they are char8_t.
const TextClass kClasses[] = {
    {"ASCII", u8"The quick brown fox jumps over the lazy dog; C:\\Users\\Public\\Kivo 0123456789. "},
    {"Latin accents", u8"D\u00e9j\u00e0 vu: na\u00efve fa\u00e7ade, \u00fcber Stra\u00dfe, se\u00f1or, "
                      u8"o\u00f9 est la fen\u00eatre? \u00c5ngstr\u00f6m, \u0142\u00f3d\u017a. "},
    {"Cyrillic", u8"\u0421\u044a\u0435\u0448\u044c \u0436\u0435 \u0435\u0449\u0451 \u044d\u0442\u0438\u0445 "
                 u8"\u043c\u044f\u0433\u043a\u0438\u0445 \u0444\u0440\u0430\u043d\u0446\u0443\u0437\u0441\u043a"
                 u8"\u0438\u0445 \u0431\u0443\u043b\u043e\u043a, \u0434\u0430 \u0432\u044b\u043f\u0435\u0439 "
                 u8"\u0447\u0430\u044e. "},
    {"CJK", u8"\u6211\u80fd\u541e\u4e0b\u73bb\u7483\u800c\u4e0d\u4f24\u8eab\u4f53\u3002\u3044\u308d\u306f"
            u8"\u306b\u307b\u3078\u3068\u3061\u308a\u306c\u308b\u3092\ud55c\uad6d\uc5b4 "},
    {"emoji", u8"\U0001F600\U0001F603\U0001F604\U0001F601\U0001F606\U0001F605\U0001F923\U0001F602"
              u8"\U0001F642\U0001F643\U0001F609\U0001F60A \U0001F44D\U0001F3FD\U0001F680 "},
};

// `bytes` of UTF-8 made of whole characters of the sample.
std::string FillText(const char* sample, size_t bytes) {
  // The sample must not be empty, or the loop below would never end.
  std::string text;
  while (text.size() < bytes) text += sample;
  // text[cut] is the first byte to be dropped. If it is a continuation byte (10xxxxxx), the cut
  // falls inside a character and moves back to its lead byte, so the result can be up to 3 bytes
  // short of `bytes`. With an exact fit, text[cut] is the terminating null and nothing moves.
  size_t cut = bytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text;
}

kivo::WideString PlatformToUtf16(const std::string& text) {
  const int n = static_cast<int>(text.size());
  // One unit per input byte is always enough: sequences of 1 to 3 bytes give one unit and those of
  // 4 bytes give two.
  kivo::WideString out(text.size(), 0);
  const int written = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), n, &out[0], n);
  out.resize(written);
  return out;
}

std::string PlatformToUtf8(const kivo::WideString& wide) {
  const int n = static_cast<int>(wide.size());
  // Three bytes per unit is the worst case; a surrogate pair needs 4 bytes for its 2 units.
  std::string out(3 * wide.size(), '\0');
  const int written =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), n, &out[0], 3 * n, nullptr, nullptr);
  out.resize(written);
  return out;
}

// Seconds per conversion, over `reps` conversions.
template <typename Convert>
bench::Measure Timed(int reps, Convert convert) {
  // The closure owns copies of reps and convert, but the converters passed in main refer to that
  // loop's strings, so it must run before the iteration ends.
  return [reps, convert] {
    // Summing the result sizes gives each conversion a use, and a zero total shows that nothing
    // was converted.
    size_t sink = 0;
    const double start = bench::Now();
    for (int i = 0; i < reps; ++i) sink += convert();
    const double seconds = (bench::Now() - start) / reps;
    if (sink == 0) bench::Fail("empty conversion");
    return seconds;
  };
}

}  // namespace

int main(int argc, char** argv) {
  const bench::Options options = bench::ParseOptions(argc, argv);
  const size_t bytes = options.smoke ? 64 * 1024 : 1024 * 1024;
  const int reps = options.smoke ? 1 : 4;
  const std::string size_text = options.smoke ? "64 KiB" : "1 MiB";

  for (const TextClass& text_class : kClasses) {
    const std::string utf8 = FillText(text_class.sample, bytes);
    // The platform's result serves as the reference for ours, and converting it back must give the
    // input again.
    const kivo::WideString utf16 = PlatformToUtf16(utf8);
    // The figures only count if both sides do the same work.
    if (Utf8ToUtf16(utf8) != utf16 || Utf16ToUtf8(utf16.data(), static_cast<int>(utf16.size())) != utf8 ||
        PlatformToUtf8(utf16) != utf8) {
      bench::Fail(std::string("conversions disagree on ") + text_class.name);
    }
    // The length after the cut, not the nominal size in the label. Both directions use this UTF-8
    // byte count, so their rates can be compared.
    const double amount = static_cast<double>(utf8.size());
    const std::string label_tail = std::string(", ") + text_class.name + ", " + size_text;

    const auto to16 = bench::RunInterleaved(
        {{"Utf8ToUtf16", Timed(reps, [&] { return Utf8ToUtf16(utf8).size(); })},
         {"MultiByteToWideChar", Timed(reps, [&] { return PlatformToUtf16(utf8).size(); })}},
        options.runs, options.warmups);
    // The name is compared as a std::string because comparing two const char* would compare
    // addresses. ASCII gets the target 2.0, the other classes 1.0.
    bench::Row row = bench::RateRow("text", "Utf8ToUtf16" + label_tail, to16[0], to16[1],
                                    text_class.name == std::string("ASCII") ? 2.0 : 1.0, amount, 1e6,
                                    "MB/s");
    bench::WriteRow(options, row);

    const auto to8 = bench::RunInterleaved(
        {{"Utf16ToUtf8",
          Timed(reps, [&] { return Utf16ToUtf8(utf16.data(), static_cast<int>(utf16.size())).size(); })},
         {"WideCharToMultiByte", Timed(reps, [&] { return PlatformToUtf8(utf16).size(); })}},
        options.runs, options.warmups);
    row = bench::RateRow("text", "Utf16ToUtf8" + label_tail, to8[0], to8[1],
                         text_class.name == std::string("ASCII") ? 2.0 : 1.0, amount, 1e6, "MB/s");
    bench::WriteRow(options, row);
  }
  return 0;
}
