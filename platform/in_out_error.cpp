#include "platform/in_out_error.h"

#include <utility>

namespace ombrix {

EInOutError::EInOutError(int code) : EInOutError(code, InOutErrorMessage(code)) {}

EInOutError::EInOutError(int code, const std::string& message)
    : std::runtime_error(message), ErrorCode(code) {}

EInOutError::EInOutError(int code, const std::string& message, std::string refused_path)
    : std::runtime_error(message), ErrorCode(code), Path(std::move(refused_path)) {}

std::string InOutErrorMessage(int code) {
  switch (code) {
    case kFileNotFound:
      return "File not found";
    case kInvalidFilename:
      return "Invalid filename";
    case kTooManyOpenFiles:
      return "Too many open files";
    case kFileAccessDenied:
      return "File access denied";
    case kReadBeyondEnd:
      return "Read beyond end of file";
    case kDiskFull:
      return "Disk full";
    default:
      return "I/O error " + std::to_string(code);
  }
}

std::string ShownMessage(std::string_view message) {
  std::string shown(message);
  if (!shown.empty() && static_cast<unsigned char>(shown.back()) > '.') shown += '.';
  return shown;
}

}  // namespace ombrix
