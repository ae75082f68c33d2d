#pragma once

// Walking UTF-8 text one character at a time, as file names are kept.

#include <cstddef>
#include <string_view>

namespace ombrix {

// The well-formed UTF-8 character at the start of `text`: its length in bytes and its code
// point. The length is 0 where the bytes there do not start one (a stray continuation byte, an
// overlong form, a surrogate, a code point past U+10FFFF, a cut-off sequence).
struct Utf8Character {
  std::size_t length;
  char32_t code;
};
Utf8Character NextUtf8Character(std::string_view text);

}  // namespace ombrix
