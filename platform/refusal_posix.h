#pragma once

// How the POSIX file layer reports a refusal: the system's error as a code of the table in
// in_out_error.h.

#include <string>

namespace ombrix {

// System errors that have no code of their own are reported as this plus the errno value, so
// that none of them reads like a code of the table (EIO is 5, the same number as "access denied").
inline constexpr int kSystemErrorBase = 1000;

// The code for the system error `error` of an operation on `path`.
int CodeFor(int error, const std::string& path);

// Raises EInOutError with the code for `error` on `path`.
[[noreturn]] void Refused(int error, const std::string& path);

// The folder `path` names a file in: "." for a bare name, "/" for a file at the root.
std::string FolderOf(const std::string& path);

}  // namespace ombrix
