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
// Windows' own codes for a file another program holds without sharing it, or has locked. They
// mean nothing else on POSIX, where a system error is numbered 1000 and up.
inline constexpr int kSharingViolation = 32;
inline constexpr int kLockViolation = 33;
// Windows' own codes for a name it does not allow (a character such as " or <), for a path
// longer than it allows, and for a read-only file that is to be replaced, which is told as
// "File access denied".
inline constexpr int kInvalidName = 123;
inline constexpr int kPathTooLongWindows = 206;
inline constexpr int kReadOnlyFile = 6009;
// POSIX's code for a path longer than the system allows (1000 + ENAMETOOLONG).
inline constexpr int kPathTooLongPosix = 1036;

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

// What a failure means, in plain words for the people who meet it ("The file is too short to hold
// a preview ..."): shown after the message on the command line and under it in the windows,
// where the message itself stays as it is. Empty when the message says it all.
std::string_view PlainWords(const EInOutError& error);

// A message as it is shown to a user: with a full stop after it when it does not already end
// in punctuation (its last character sorts after ".").
std::string ShownMessage(std::string_view message);

}  // namespace ombrix
