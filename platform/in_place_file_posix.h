#pragma once

// Filling a file that someone else made and holds open (a thumbnail service's OUTPUT). POSIX
// only: on Windows the shell hands thumbnails over in memory.

#include <cstdint>
#include <span>
#include <string>

#include "platform/file_handle.h"
#include "platform/file_status.h"

namespace ombrix {

// A file that someone else created empty and still holds open, filled where it is: a caller that
// reads the picture back through its own open file would find a renamed-over name's old, empty
// file instead. Dropped before Commit(), it is cut back to empty, so the caller finds the whole
// content or nothing. While it is open, any signal that ends the program (EndsTheProgram) empties
// it too, through the one handler of platform/interrupt_cleanup_posix.cpp, before going on to the
// program's own handler or the default action; a signal the program ignores stays ignored.
class InPlaceFile {
 public:
  // What is at `path` itself, a link not followed: nothing (or nothing that can be looked at),
  // an empty regular file that this class fills, or anything else.
  enum class Found { Nothing, EmptyFile, Other };
  static Found Look(const std::string& path);

  // Opens `path` for writing without following a link, creating or truncating nothing. Unless
  // what it opened is an empty regular file, it is refused with kFileAccessDenied.
  explicit InPlaceFile(std::string path);
  ~InPlaceFile();
  InPlaceFile(const InPlaceFile&) = delete;
  InPlaceFile& operator=(const InPlaceFile&) = delete;

  FileIdentity Identity() const { return identity_; }

  // Writes all of `bytes`; fewer fails with kDiskFull.
  void Write(std::span<const std::uint8_t> bytes);

  // Closes the file and keeps what was written.
  void Commit();

 private:
  std::string path_;
  FileHandle handle_;  // still open after a failure: the destructor empties the file
  FileIdentity identity_;
};

}  // namespace ombrix
