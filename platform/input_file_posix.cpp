// A relief opened for reading, over POSIX.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_status_posix.h"
#include "platform/file_steps_posix.h"
#include "platform/in_out_error.h"
#include "platform/input_file.h"
#include "platform/refusal_posix.h"
#include "platform/replacement_access_posix.h"

namespace ombrix {

using file_steps::Run;

InputFile::InputFile(const std::string& path) : path_(path) {
  // Non-blocking, so that a FIFO or a device answers at once instead of waiting for a writer.
  const int fd = Run(FileStep::Open, [&] {
    return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  });
  // A socket cannot be opened at all; like other things that are not files, it is not for us.
  if (fd < 0 && errno == ENXIO) throw EInOutError(kFileAccessDenied);
  if (fd < 0) Refused(errno, path);
  handle_.Adopt(fd);

  struct stat status;
  if (Run(FileStep::Size, [&] { return ::fstat(fd, &status); }) != 0) Refused(errno, path);
  if (!S_ISREG(status.st_mode)) throw EInOutError(kFileAccessDenied);
  size_ = status.st_size;
  identity_ = IdentityOf(status);
  modified_ = ModifiedOf(status);
  readers_ = {static_cast<std::uint32_t>(status.st_uid), static_cast<std::uint32_t>(status.st_gid),
              static_cast<unsigned>(status.st_mode & 0777)};
}

FileReaders InputFile::Readers() const {
  FileReaders readers = readers_;
  // An access control list matters only where the bits let the group read: its mask then stands
  // in the group's place, and its entries may keep users out whom the bits let in.
  if (readers.permissions & 0040)
    readers.access_list = HasAccessList(static_cast<int>(handle_.get()));
  return readers;
}

InputFile::~InputFile() = default;

void InputFile::ReadAt(std::int64_t position, std::span<std::uint8_t> buffer) {
  // Nothing is moved here: a position is only asked of the system together with the read.
  if (const int error = file_steps::PlantedError(FileStep::Position); error > 0)
    Refused(error, path_);
  if (position < 0) throw EInOutError(kNegativeSeek);

  std::size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t count = Run(FileStep::Read, [&] {
      return ::pread(static_cast<int>(handle_.get()), buffer.data() + done, buffer.size() - done,
                     static_cast<off_t>(position + static_cast<std::int64_t>(done)));
    });
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) Refused(errno, path_);
    if (count == 0) throw EInOutError(kReadBeyondEnd);
    done += static_cast<std::size_t>(count);
  }
}

void InputFile::Close() {
  handle_.Close(path_);
}

}  // namespace ombrix
