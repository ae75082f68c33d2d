#pragma once

// UTF-8, as the program keeps all text, and UTF-16, as Windows takes it.

#include <optional>
#include <string>
#include <string_view>

namespace ombrix {

// The UTF-16 form of well-formed UTF-8 text, or nothing when it is not well formed: a name must
// never be changed on its way to the system.
std::optional<std::wstring> WideFromUtf8(std::string_view text);

// The same, with each ill-formed byte shown as U+FFFD: for text that is only read by people.
std::wstring ShownWide(std::string_view text);

// The UTF-8 form of UTF-16 text. A surrogate without its partner (Windows names may hold one) is
// kept in the 3-byte form UTF-8 forbids, so that such a name is refused later, never confused
// with another.
std::string Utf8FromWide(std::wstring_view text);

}  // namespace ombrix
