// The file services over POSIX.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <random>

#include "platform/file_faults.h"
#include "platform/file_services.h"
#include "platform/in_out_error.h"

namespace ombrix {
namespace {

// System errors that have no code of their own are reported as this plus the errno value, so
// that none of them reads like a code of the table (EIO is 5, the same number as "access denied").
constexpr int kSystemErrorBase = 1000;

struct PlantedFault {
  FileStep step = FileStep::Open;
  int error = 0;
  int calls_left = 0;  // 0: nothing planted
};
// A batch's workers reach the seam at once; the flag keeps the lock off the path of every call
// while nothing is planted.
PlantedFault planted;
std::mutex planted_mutex;
std::atomic<bool> fault_planted{false};

// The error a test planted for this call of `step`, or -1 when the call is to run for real.
int PlantedError(FileStep step) {
  if (!fault_planted.load(std::memory_order_acquire)) return -1;
  const std::lock_guard lock(planted_mutex);
  if (planted.calls_left == 0 || planted.step != step) return -1;
  if (--planted.calls_left > 0) return -1;
  return planted.error;
}

// Runs the system call `call`, unless a test planted a failure for this call of `step`: then
// errno is the planted error and the result -1, or 0 (nothing moved) for a planted error of 0.
template <class Call>
auto Run(FileStep step, Call call) -> decltype(call()) {
  if (const int error = PlantedError(step); error >= 0) {
    errno = error;
    return error == 0 ? 0 : -1;
  }
  return call();
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool IsFolder(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The code for a refusal of an operation on `path`.
int CodeFor(int error, const std::string& path) {
  switch (error) {
    case ENOENT:
      return IsFolder(FolderOf(path)) ? kFileNotFound : kInvalidFilename;
    case ENOTDIR:
      return kInvalidFilename;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
      return kFileAccessDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDiskFull;
    default:
      return kSystemErrorBase + error;
  }
}

[[noreturn]] void Refused(int error, const std::string& path) {
  throw EInOutError(CodeFor(error, path));
}

// Short random names for temporary files; seeded once per thread (a batch's workers make names at
// once), so creating one costs no system call.
std::string TemporaryNameIn(const std::string& target) {
  thread_local std::mt19937_64 generator{std::random_device{}() ^
                                         static_cast<std::uint64_t>(::getpid())};
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string name = target.substr(0, target.rfind('/') + 1);  // the folder, or nothing
  name += ".ombrix-";
  std::uint64_t bits = generator();
  for (int i = 0; i < 10; ++i, bits /= 36) name += kLetters[bits % 36];
  name += ".tmp";
  return name;
}

}  // namespace

namespace file_faults {

void FailStep(FileStep step, int error, int occurrence) {
  const std::lock_guard lock(planted_mutex);
  planted = {step, error, occurrence};
  fault_planted.store(true, std::memory_order_release);
}

void Clear() {
  const std::lock_guard lock(planted_mutex);
  planted = {};
  fault_planted.store(false, std::memory_order_release);
}

}  // namespace file_faults

std::optional<FileStatus> StatusOf(const std::string& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return FileStatus{
      {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)},
      S_ISREG(status.st_mode),
      static_cast<unsigned>(status.st_mode & 0777)};
}

FileHandle::~FileHandle() {
  if (value_ >= 0) ::close(static_cast<int>(value_));
}

void FileHandle::Close(const std::string& path) {
  const int fd = static_cast<int>(value_);
  value_ = -1;
  // The descriptor is released even when close reports an error, so it is never retried.
  int result = ::close(fd);
  if (const int error = PlantedError(FileStep::Close); error >= 0) errno = error, result = -1;
  if (result != 0 && errno != EINTR) Refused(errno, path);
}

PendingName::~PendingName() {
  if (!path_.empty()) ::unlink(path_.c_str());
}

InputFile::InputFile(const std::string& path) : path_(path) {
  // Non-blocking, so that a FIFO or a device answers at once instead of waiting for a writer.
  const int fd = Run(FileStep::Open, [&] {
    return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  });
  if (fd < 0) Refused(errno, path);
  handle_.Adopt(fd);

  struct stat status;
  if (Run(FileStep::Size, [&] { return ::fstat(fd, &status); }) != 0) Refused(errno, path);
  if (!S_ISREG(status.st_mode)) throw EInOutError(kFileAccessDenied);
  size_ = status.st_size;
  identity_ = {static_cast<std::uint64_t>(status.st_dev),
               static_cast<std::uint64_t>(status.st_ino)};
}

InputFile::~InputFile() = default;

void InputFile::ReadAt(std::int64_t position, std::span<std::uint8_t> buffer) {
  // Nothing is moved here: a position is only asked of the system together with the read.
  if (const int error = PlantedError(FileStep::Position); error > 0) Refused(error, path_);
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

ReplacementFile::ReplacementFile(std::string target, const std::optional<FileStatus>& existing)
    : target_(std::move(target)) {
  mode_t mode = 0666;  // less the user's umask, like any new file
  if (existing) {
    if (!existing->regular) throw EInOutError(kFileAccessDenied);
    if (::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT)
      Refused(errno, target_);
    mode = existing->permissions;
  }

  // Exclusive creation never follows a link planted under the temporary name.
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  for (int attempt = 0;; ++attempt) {
    std::string name = TemporaryNameIn(target_);
    const int fd = Run(FileStep::Create, [&] { return ::open(name.c_str(), kFlags, mode); });
    if (fd >= 0) {
      temporary_.Set(std::move(name));
      handle_.Adopt(fd);
      break;
    }
    if ((errno == EEXIST && attempt < 100) || errno == EINTR) continue;
    Refused(errno, name);
  }
  // The umask may have taken bits from a replaced file's permissions; give them back.
  if (existing && ::fchmod(static_cast<int>(handle_.get()), mode) != 0) Refused(errno, target_);
}

ReplacementFile::~ReplacementFile() = default;

void ReplacementFile::Write(std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t count = Run(FileStep::Write, [&] {
      return ::write(static_cast<int>(handle_.get()), bytes.data() + done, bytes.size() - done);
    });
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) Refused(errno, target_);
    if (count == 0) throw EInOutError(kDiskFull);
    done += static_cast<std::size_t>(count);
  }
}

void ReplacementFile::Write(std::initializer_list<std::span<const std::uint8_t>> pieces) {
  constexpr std::size_t kMostAtOnce = 8;
  const auto* next = pieces.begin();  // the first piece not yet wholly written
  std::size_t done_in_next = 0;       // its bytes already written
  for (;;) {
    while (next != pieces.end() && done_in_next == next->size()) ++next, done_in_next = 0;
    if (next == pieces.end()) return;

    iovec vectors[kMostAtOnce];
    int used = 0;
    for (const auto* piece = next; piece != pieces.end() && used < int{kMostAtOnce}; ++piece) {
      const std::size_t skip = piece == next ? done_in_next : 0;
      vectors[used++] = {const_cast<std::uint8_t*>(piece->data() + skip), piece->size() - skip};
    }
    const ssize_t count = Run(
        FileStep::Write, [&] { return ::writev(static_cast<int>(handle_.get()), vectors, used); });
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) Refused(errno, target_);
    if (count == 0) throw EInOutError(kDiskFull);

    // A short write goes on from the first byte the system did not take.
    for (auto left = static_cast<std::size_t>(count); left > 0;) {
      const std::size_t rest = next->size() - done_in_next;
      if (left < rest) {
        done_in_next += left;
        left = 0;
      } else {
        left -= rest;
        ++next;
        done_in_next = 0;
      }
    }
  }
}

void ReplacementFile::Close() {
  handle_.Close(target_);
}

void ReplacementFile::Commit() {
  if (handle_.get() >= 0) handle_.Close(target_);
  if (Run(FileStep::Rename, [&] { return ::rename(temporary_.path().c_str(), target_.c_str()); }))
    Refused(errno, target_);
  temporary_.Keep();
}

}  // namespace ombrix
