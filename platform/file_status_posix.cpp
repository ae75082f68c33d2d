// Files as POSIX sees them: their status, and the descriptor that holds one open.

#include "platform/file_status_posix.h"

#include <unistd.h>

#include <cerrno>

#include "platform/file_handle.h"
#include "platform/file_steps_posix.h"
#include "platform/refusal_posix.h"

namespace ombrix {

std::optional<FileStatus> StatusOf(const std::string& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return StatusFrom(status);
}

FileHandle::~FileHandle() {
  if (value_ >= 0) ::close(static_cast<int>(value_));
}

void FileHandle::Close(const std::string& path) {
  const int fd = static_cast<int>(value_);
  value_ = -1;
  // The descriptor is released even when close reports an error, so it is never retried.
  int result = ::close(fd);
  if (const int error = file_steps::PlantedError(FileStep::Close); error >= 0)
    errno = error, result = -1;
  if (result != 0 && errno != EINTR) Refused(errno, path);
}

}  // namespace ombrix
