/*
 * Converts text between UTF-8 and UTF-16: towards Windows through the system's converter, back by
 * hand. WideFromUtf8 and ShownWide share Convert, whose flags decide whether ill-formed bytes end
 * the conversion or are replaced. Utf8FromWide has no failure result and encodes whatever units it
 * is given.
 */
#include "platform/wide_text_win32.h"

#include <windows.h>

namespace ombrix {
namespace {

std::optional<std::wstring> Convert(std::string_view text, DWORD flags) {
  // The system call fails for a size of 0, so empty text is answered here, as a success.
  if (text.empty()) return std::wstring();
  const int size = static_cast<int>(text.size());
  // This call only measures. With an explicit size no closing NUL is counted, so the length is
  // exactly the string's.
  const int length = ::MultiByteToWideChar(CP_UTF8, flags, text.data(), size, nullptr, 0);
  if (length <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, flags, text.data(), size, wide.data(), length);
  return wide;
}

}  // namespace

std::optional<std::wstring> WideFromUtf8(std::string_view text) {
  // An embedded NUL would cut the name short at the system call.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  return Convert(text, MB_ERR_INVALID_CHARS);
}

std::wstring ShownWide(std::string_view text) {
  return Convert(text, 0).value_or(std::wstring());
}

std::string Utf8FromWide(std::wstring_view text) {
  std::string utf8;
  utf8.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t code = text[i];
    const bool high = code >= 0xD800 && code <= 0xDBFF;
    if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; the low half is then skipped.
      code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    if (code < 0x80) {
      utf8 += static_cast<char>(code);
    } else if (code < 0x800) {
      utf8 += static_cast<char>(0xC0 | (code >> 6));
      utf8 += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      // A lone surrogate lands here too: D800 becomes ED A0 80.
      utf8 += static_cast<char>(0xE0 | (code >> 12));
      utf8 += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      utf8 += static_cast<char>(0xF0 | (code >> 18));
      utf8 += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      utf8 += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return utf8;
}

}  // namespace ombrix
