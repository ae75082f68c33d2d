// BitmapPathFor on arbitrary byte strings: it either refuses the name as too short or returns
// the path with only the end of its file name replaced by "bmp", in the same folder, never
// splitting a UTF-8 character. AddressSanitizer and the standard library's checks
// (_GLIBCXX_ASSERTIONS) catch any access outside the string.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "convert/bitmap_name.h"
#include "platform/in_out_error.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "BitmapPathFor: %s\n", what);
  std::abort();
}

// Length of the well-formed UTF-8 character at text[at] (the table of well-formed byte
// sequences in the Unicode standard), or 0 when none starts there.
std::size_t CharacterAt(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t k) {
    return at + k < text.size() ? static_cast<unsigned char>(text[at + k]) : 0u;
  };
  const auto in = [](unsigned value, unsigned low, unsigned high) {
    return value >= low && value <= high;
  };
  const unsigned lead = byte(0);
  if (lead < 0x80) return at < text.size() ? 1 : 0;
  if (in(lead, 0xC2, 0xDF)) return in(byte(1), 0x80, 0xBF) ? 2 : 0;
  if (in(lead, 0xE0, 0xEF)) {
    const unsigned low = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned high = lead == 0xED ? 0x9F : 0xBF;
    return in(byte(1), low, high) && in(byte(2), 0x80, 0xBF) ? 3 : 0;
  }
  if (in(lead, 0xF0, 0xF4)) {
    const unsigned low = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned high = lead == 0xF4 ? 0x8F : 0xBF;
    return in(byte(1), low, high) && in(byte(2), 0x80, 0xBF) && in(byte(3), 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string relief(reinterpret_cast<const char*>(data), size);
  std::string bitmap;
  try {
    bitmap = ombrix::BitmapPathFor(relief);
  } catch (const ombrix::EInOutError& error) {
    if (error.ErrorCode != ombrix::kInvalidFilename) Fail("refused with another code");
    return 0;
  }

  const std::size_t name_start = relief.rfind('/') + 1;
  if (bitmap.size() < name_start + 3 || bitmap.compare(bitmap.size() - 3, 3, "bmp") != 0)
    Fail("the path does not end in a name ending in bmp");
  const std::size_t cut = bitmap.size() - 3;
  if (cut > relief.size() || relief.compare(0, cut, bitmap, 0, cut) != 0)
    Fail("more than the end of the name was changed");
  if (bitmap.find('/', name_start) != std::string::npos) Fail("the bitmap is in another folder");
  if (cut == relief.size()) Fail("nothing was replaced");

  // Every position a character of the name starts at, or a stray byte; the cut is one of them.
  std::vector<bool> boundary(relief.size() + 1, false);
  for (std::size_t at = name_start; at <= relief.size();) {
    boundary[at] = true;
    const std::size_t length = CharacterAt(relief, at);
    at += length == 0 ? 1 : length;
  }
  if (!boundary[cut]) Fail("a UTF-8 character was cut");
  return 0;
}
