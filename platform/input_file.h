#pragma once

// A relief opened for reading. Every call is checked as soon as it returns and a refusal raises
// EInOutError with the code of the table in in_out_error.h.

#include <cstdint>
#include <span>
#include <string>

#include "platform/file_handle.h"
#include "platform/file_status.h"

namespace ombrix {

// An existing regular file opened for reading only, never for writing; closed when the
// object goes, on every path.
class InputFile {
 public:
  // Opens the file and takes its size. Anything but a regular file (a folder, a FIFO, a
  // device, a socket) is refused with kFileAccessDenied, without waiting on it.
  explicit InputFile(const std::string& path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  std::int64_t Size() const { return size_; }
  FileIdentity Identity() const { return identity_; }
  // When its content last changed, as it was when it was opened.
  FileTime Modified() const { return modified_; }
  // Who may read the file, while it is open.
  FileReaders Readers() const;

  // Reads exactly buffer.size() bytes starting at `position` from the start of the file.
  // A position before the start fails with kNegativeSeek; fewer bytes with kReadBeyondEnd.
  void ReadAt(std::int64_t position, std::span<std::uint8_t> buffer);

  void Close();

 private:
  std::string path_;
  FileHandle handle_;
  std::int64_t size_ = 0;
  FileIdentity identity_;
  FileTime modified_;
  FileReaders readers_;  // all but whether there is an access control list
};

}  // namespace ombrix
