#pragma once

// A file for the program's own working data that would otherwise grow in memory with the work:
// nobody else's to see, and gone however the program ends. Implemented in
// scratch_file_posix.cpp and, beside the other file services of Windows, in
// file_services_win32.cpp. Every call is checked as soon as it returns and a refusal raises
// EInOutError.

#include <cstdint>
#include <span>

#include "platform/file_handle.h"

namespace ombrix {

class ScratchFile {
 public:
  // An empty file in the system's folder for temporary files (POSIX: TMPDIR, else /tmp;
  // Windows: GetTempPath), for this user alone. POSIX: without a name where the file system
  // offers it, else named only until the next call removes the name. Windows: the system removes
  // it once it is closed, which it does for a process that is killed too.
  ScratchFile();
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  // Writes all of `bytes` at `position`, growing the file as needed; fewer fails with kDiskFull.
  void WriteAt(std::uint64_t position, std::span<const std::uint8_t> bytes);
  // Reads exactly buffer.size() bytes from `position`; fewer fails with kReadBeyondEnd.
  void ReadAt(std::uint64_t position, std::span<std::uint8_t> buffer);

 private:
  FileHandle handle_;
};

}  // namespace ombrix
