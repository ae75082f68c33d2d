#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace ombrix {

// Codes a failing file operation carries; the same codes whatever system runs the program.
inline constexpr int kFileNotFound = 2;
inline constexpr int kInvalidFilename = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kFileAccessDenied = 5;
inline constexpr int kReadBeyondEnd = 100;
inline constexpr int kDiskFull = 101;
// Asking for a position before the start of a file.
inline constexpr int kNegativeSeek = 131;

// Raised by every failing file operation. The message is chosen from the code unless a
// more precise one is given.
class EInOutError : public std::runtime_error {
 public:
  explicit EInOutError(int code);
  EInOutError(int code, const std::string& message);
  // Names the file that was refused, where it is not the one the caller was asked about (the
  // bitmap of a relief, say).
  EInOutError(int code, const std::string& message, std::string refused_path);

  const int ErrorCode;
  // The refused file, when the error names one; empty otherwise.
  const std::string Path;
};

// The text a code stands for: "File not found", ..., or "I/O error N".
std::string InOutErrorMessage(int code);

// A message as it is shown to a user: with a full stop after it when it does not already end
// in punctuation (its last character sorts after ".").
std::string ShownMessage(std::string_view message);

}  // namespace ombrix
