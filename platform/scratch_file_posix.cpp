// A scratch file over POSIX.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/file_steps_posix.h"
#include "platform/in_out_error.h"
#include "platform/pending_names.h"
#include "platform/refusal_posix.h"
#include "platform/scratch_file.h"
#include "platform/temporary_name.h"

namespace ombrix {
namespace {

std::string TemporaryFolder() {
  const char* folder = std::getenv("TMPDIR");
  return folder && *folder ? folder : "/tmp";
}

}  // namespace

ScratchFile::ScratchFile() {
  const std::string folder = TemporaryFolder();
  int fd = file_steps::WithheldOr(file_faults::Offer::UnnamedFiles, [&] {
    return ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  });
  // Shares and FUSE file systems answer that they do not make files without a name; kernels
  // that do not know the flag take it for a folder opened for writing.
  if (fd < 0 && (errno == EOPNOTSUPP || errno == ENOTSUP || errno == EISDIR || errno == ENOSYS)) {
    for (int attempt = 0; fd < 0; ++attempt) {
      // Listed while it has a name, so that an interruption removes it too; the name goes as
      // soon as the file is open.
      PendingName name;
      name.Set(TemporaryNameIn(folder + "/scratch"));
      fd = ::open(name.path().c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd >= 0) {
        name.Made();
        break;
      }
      const int error = errno;
      name.Keep();
      if (error != EEXIST || attempt == 100) Refused(error, folder);
    }
  }
  if (fd < 0) Refused(errno, folder);
  handle_.Adopt(fd);
}

ScratchFile::~ScratchFile() = default;

void ScratchFile::WriteAt(std::uint64_t position, std::span<const std::uint8_t> bytes) {
  const int fd = static_cast<int>(handle_.get());
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t count =
        ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(position + done));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) Refused(errno, TemporaryFolder());
    if (count == 0) throw EInOutError(kDiskFull);
    done += static_cast<std::size_t>(count);
  }
}

void ScratchFile::ReadAt(std::uint64_t position, std::span<std::uint8_t> buffer) {
  const int fd = static_cast<int>(handle_.get());
  std::size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t count = ::pread(fd, buffer.data() + done, buffer.size() - done,
                                  static_cast<off_t>(position + done));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) Refused(errno, TemporaryFolder());
    if (count == 0) throw EInOutError(kReadBeyondEnd);
    done += static_cast<std::size_t>(count);
  }
}

}  // namespace ombrix
