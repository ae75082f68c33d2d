#pragma once

// The name Windows is given for a path.

#include <string>

namespace ombrix {

// UTF-16, and in the \\?\ form when it is too long for the plain one (or when `absolute`,
// always a full path). A name that is not UTF-8 is refused with kInvalidFilename rather than
// guessed at.
std::wstring SystemPath(const std::string& path, bool absolute = false);

// Whether the system takes `path` for a device rather than a file: CON, NUL, AUX, COM1 and the
// like, in any folder and with any extension (aux.rlf), become \\.\ names when made full.
bool NamesDevice(const std::string& path);

}  // namespace ombrix
