#pragma once

// File names as the command-line programs print them in messages.

#include <initializer_list>
#include <string>
#include <string_view>

namespace ombrix::cli {

// `name` as a message shows it. A plain name (valid UTF-8 without control characters) is shown
// as it is. Any other is quoted for the shell as $'...', with control characters, characters
// that reorder or break lines, and bytes that are not UTF-8 written as escapes, so that nothing
// but the name's visible form reaches the terminal and the shown form, pasted back, names the
// same file.
std::string ShownName(std::string_view name);

// A command-line argument quoted in a complaint: 'ARGUMENT' when plain, $'...' otherwise.
std::string QuotedArgument(std::string_view argument);

// `message` with a leading "NAME: " shown as ShownName(NAME) does, for messages that begin with
// one of `names` (the longest that fits); any other message as it is.
std::string WithShownName(std::string_view message, std::initializer_list<std::string_view> names);

}  // namespace ombrix::cli
