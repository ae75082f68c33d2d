// Filling a file that someone else made and holds open, over POSIX.

#include "platform/in_place_file_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_status_posix.h"
#include "platform/file_steps_posix.h"
#include "platform/in_out_error.h"
#include "platform/interrupt_cleanup_posix.h"
#include "platform/refusal_posix.h"

namespace ombrix {
namespace {

using file_steps::Run;

// The flags that open an existing file to fill it: never through a link, never created or
// truncated, and whatever may have taken its place since it was looked at (a FIFO, a device)
// answers at once instead of waiting, so that it can be refused.
constexpr int kFillFlags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

void CutToEmpty(const FileHandle& file) {
  interrupt_cleanup::CutToEmpty(static_cast<int>(file.get()));
}

// A signal emptied the file and the program went on: what follows would leave a hole where
// the start was.
void RefuseIfEmptiedBySignal(const InPlaceFile* file) {
  if (interrupt_cleanup::EmptiedBySignal(file)) throw EInOutError(kSystemErrorBase + EINTR);
}

}  // namespace

InPlaceFile::Found InPlaceFile::Look(const std::string& path) {
  struct stat status;
  if (::lstat(path.c_str(), &status) != 0) return Found::Nothing;
  return S_ISREG(status.st_mode) && status.st_size == 0 ? Found::EmptyFile : Found::Other;
}

InPlaceFile::InPlaceFile(std::string path) : path_(std::move(path)) {
  const int fd = Run(FileStep::Open, [&] { return ::open(path_.c_str(), kFillFlags); });
  // A link put in the file's place is refused like any other stranger there.
  if (fd < 0) Refused(errno == ELOOP ? EACCES : errno, path_);
  handle_.Adopt(fd);

  // Checked through the open file, so that nothing can change between the check and the writes.
  // A refusal here leaves the file alone: the destructor, which empties it, does not run.
  struct stat status;
  if (Run(FileStep::Size, [&] { return ::fstat(fd, &status); }) != 0) Refused(errno, path_);
  if (!S_ISREG(status.st_mode) || status.st_size != 0) throw EInOutError(kFileAccessDenied);
  // The system lets root write anything; a file that grants writing to nobody is still kept.
  if ((status.st_mode & 0222) == 0) throw EInOutError(kFileAccessDenied);
  identity_ = IdentityOf(status);
  interrupt_cleanup::Watch(this, fd);
}

InPlaceFile::~InPlaceFile() {
  // Emptied before the watch ends, so that no signal in between can leave part of it.
  if (handle_.get() >= 0) CutToEmpty(handle_);
  interrupt_cleanup::Unwatch(this);
}

void InPlaceFile::Write(std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    RefuseIfEmptiedBySignal(this);  // also after a write that the signal interrupted
    const ssize_t count = Run(FileStep::Write, [&] {
      return ::write(static_cast<int>(handle_.get()), bytes.data() + done, bytes.size() - done);
    });
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) Refused(errno, path_);
    if (count == 0) throw EInOutError(kDiskFull);
    done += static_cast<std::size_t>(count);
  }
}

void InPlaceFile::Commit() {
  RefuseIfEmptiedBySignal(this);
  // From here a signal leaves the whole content: the watch no longer empties the file.
  interrupt_cleanup::StopEmptying(this);
  try {
    handle_.Close(path_);
  } catch (...) {
    // A close that reports an error may have lost written data, and the open file is gone with
    // it: the name leads back to the file, as long as it still names the same one.
    const FileHandle again(::open(path_.c_str(), kFillFlags));
    struct stat status;
    if (again.get() >= 0 && ::fstat(static_cast<int>(again.get()), &status) == 0 &&
        S_ISREG(status.st_mode) && IdentityOf(status) == identity_)
      CutToEmpty(again);
    throw;
  }
  interrupt_cleanup::Unwatch(this);
}

}  // namespace ombrix
