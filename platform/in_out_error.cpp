/*
 * Turns the numeric code of a failed file operation into an exception and into the texts shown for
 * it. The code picks a short message when the thrower gives none, and the exception carries both.
 * PlainWords later rebuilds that short message from the code and compares it with the carried one,
 * so the two switches depend on each other: rewording a message at a throw site can silence its
 * explanation.
 */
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
    // Shares its text with kFileAccessDenied, but the exception keeps the code 6009, by which
    // PlainWords still tells the two apart.
    case kReadOnlyFile:
      return "File access denied";
    case kReadBeyondEnd:
      return "Read beyond end of file";
    case kDiskFull:
      return "Disk full";
    default:
      // Codes without a text of their own show their number: kNegativeSeek gives "I/O error 131".
      return "I/O error " + std::to_string(code);
  }
}

std::string_view PlainWords(const EInOutError& error) {
  // A more precise message than the code's own (a refused overwrite) needs no more words; a name
  // in front of the code's message changes nothing.
  if (!std::string_view(error.what()).ends_with(InOutErrorMessage(error.ErrorCode))) return {};
  // The views returned point at string literals, so they stay valid after the error is gone.
  switch (error.ErrorCode) {
    case kNegativeSeek:
      return "The file is too short to hold a preview: it is not a relief file, or it was cut "
             "short (copy it again).";
    case kInvalidFilename:
      return "A folder of the path does not exist, or the file's name is shorter than three "
             "characters.";
    case kDiskFull:
      return "There is no room left on the disk (or the file size limit was reached).";
    case kReadBeyondEnd:
      return "The file got shorter while it was read: another program is writing it.";
    case kSharingViolation:
    case kLockViolation:
      return "Another program is using the file: close it there and try again.";
    case kPathTooLongPosix:
    case kPathTooLongWindows:
      return "The path is longer than the system allows: give the folders shorter names, or "
             "move the tree nearer the top of the disk.";
    case kInvalidName:
      return "Windows does not allow the name: it holds one of \" * ? < > | or a : out of "
             "place. On a command line a quote right after a backslash (\"C:\\dir\\\" "
             "next.rlf) is taken into the name, and the rest of the line with it: leave that "
             "backslash out.";
    case kReadOnlyFile:
      return "The file is read-only: clear \"Read-only\" in its Properties (or delete it) and "
             "try again.";
    default:
      return {};
  }
}

std::string ShownMessage(std::string_view message) {
  std::string shown(message);
  // Compared as unsigned, so that a last byte above 127, as in UTF-8 text, counts as after "."
  // even where char is signed. "Disk full" gains a full stop; an empty message stays empty, and
  // the test for that must come before back().
  if (!shown.empty() && static_cast<unsigned char>(shown.back()) > '.') shown += '.';
  return shown;
}

}  // namespace ombrix
