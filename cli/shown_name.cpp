#include "cli/shown_name.h"

#include <algorithm>
#include <cstdint>

#include "convert/utf8.h"

namespace ombrix::cli {
namespace {

// Characters a terminal acts on instead of showing: C0 and C1 controls and DEL, the line and
// paragraph separators, and the marks that reorder text from right to left.
bool Unshowable(char32_t code) {
  return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x200E || code == 0x200F ||
         code == 0x2028 || code == 0x2029 || (code >= 0x202A && code <= 0x202E) ||
         (code >= 0x2066 && code <= 0x2069);
}

// The control characters that have a letter of their own, as GNU tools write them; any other
// byte becomes three octal digits, so that a digit after it is never read as part of it.
void AppendEscaped(std::string& out, std::uint8_t byte) {
  constexpr std::string_view kNamed = "\a\b\t\n\v\f\r", kLetters = "abtnvfr";
  out += '\\';
  if (const auto named = kNamed.find(static_cast<char>(byte)); named != std::string_view::npos) {
    out += kLetters[named];
    return;
  }
  out += static_cast<char>('0' + (byte >> 6));
  out += static_cast<char>('0' + ((byte >> 3) & 7));
  out += static_cast<char>('0' + (byte & 7));
}

}  // namespace

std::string ShownName(std::string_view name) {
  bool plain = true;
  for (std::size_t at = 0; at < name.size() && plain;) {
    const Utf8Character c = NextUtf8Character(name.substr(at));
    plain = c.length != 0 && !Unshowable(c.code);
    at += c.length;
  }
  if (plain) return std::string(name);

  std::string shown = "$'";
  for (std::size_t at = 0; at < name.size();) {
    const Utf8Character c = NextUtf8Character(name.substr(at));
    if (c.length == 0 || Unshowable(c.code)) {
      for (std::size_t i = 0; i < std::max<std::size_t>(c.length, 1); ++i)
        AppendEscaped(shown, static_cast<std::uint8_t>(name[at + i]));
    } else if (c.code == '\\' || c.code == '\'') {
      shown += '\\';
      shown += name[at];
    } else {
      shown += name.substr(at, c.length);
    }
    at += std::max<std::size_t>(c.length, 1);
  }
  return shown + "'";
}

std::string QuotedArgument(std::string_view argument) {
  std::string shown = ShownName(argument);
  return shown == argument ? "'" + shown + "'" : shown;
}

std::string WithShownName(std::string_view message, std::initializer_list<std::string_view> names) {
  std::string_view named;
  for (const std::string_view name : names) {
    const bool leads = message.size() > name.size() + 1 && message.starts_with(name) &&
                       message.substr(name.size(), 2) == ": ";
    if (leads && name.size() >= named.size()) named = name;
  }
  if (named.empty()) return std::string(message);
  return ShownName(named) + std::string(message.substr(named.size()));
}

}  // namespace ombrix::cli
