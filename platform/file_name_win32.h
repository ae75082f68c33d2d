#pragma once

// The name Windows is given for a path.

#include <optional>
#include <string>
#include <string_view>

namespace ombrix {

// IsFullPath and FullPath (file_name.h) for names in UTF-16: FullPath gives nothing when the
// system refuses the name.
bool IsFullPath(std::wstring_view path);
std::optional<std::wstring> FullPath(const std::wstring& path);

// UTF-16, and in the \\?\ form when it is too long for the plain one (or when `absolute`,
// always a full path). A name that is not UTF-8 is refused with kInvalidFilename rather than
// guessed at.
std::wstring SystemPath(const std::string& path, bool absolute = false);

// Whether the system takes `path` for a device rather than a file: CON, NUL, AUX, COM1 and the
// like, in any folder and with any extension (aux.rlf), become \\.\ names when made full.
bool NamesDevice(const std::string& path);

}  // namespace ombrix
