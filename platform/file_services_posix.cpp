// The file services over POSIX.

#include <acl/libacl.h>
#include <attr/libattr.h>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/ending_signals_posix.h"
#include "platform/file_faults_posix.h"
#include "platform/file_handle.h"
#include "platform/file_status.h"
#include "platform/folder_listing.h"
#include "platform/in_out_error.h"
#include "platform/in_place_file_posix.h"
#include "platform/input_file.h"
#include "platform/interrupt_cleanup_posix.h"
#include "platform/pending_names.h"
#include "platform/replacement_file.h"
#include "platform/temporary_name.h"

namespace ombrix {
namespace {

// System errors that have no code of their own are reported as this plus the errno value, so
// that none of them reads like a code of the table (EIO is 5, the same number as "access denied").
constexpr int kSystemErrorBase = 1000;

struct PlantedFault {
  FileStep step = FileStep::Open;
  int error = 0;
  int calls_left = 0;  // 0: nothing planted
  int signal = 0;      // raised instead of failing the call
};
// A batch's workers reach the seam at once; the flag keeps the lock off the path of every call
// while nothing is planted.
PlantedFault planted;
std::atomic<std::chrono::microseconds::rep> step_delay{0};
std::mutex planted_mutex;
std::atomic<bool> fault_planted{false};

// The error a test planted for this call of `step`, or -1 when the call is to run for real.
int PlantedError(FileStep step) {
  if (!fault_planted.load(std::memory_order_acquire)) return -1;
  const std::lock_guard lock(planted_mutex);
  if (planted.calls_left == 0 || planted.step != step) return -1;
  if (--planted.calls_left > 0) return -1;
  if (planted.signal != 0) {
    std::raise(planted.signal);
    return -1;
  }
  return planted.error;
}

// Runs the system call `call`, unless a test planted a failure for this call of `step`: then
// errno is the planted error and the result -1, or 0 (nothing moved) for a planted error of 0.
template <class Call>
auto Run(FileStep step, Call call) -> decltype(call()) {
  if (const auto delay = step_delay.load(std::memory_order_relaxed); delay > 0)
    std::this_thread::sleep_for(std::chrono::microseconds(delay));
  if (const int error = PlantedError(step); error >= 0) {
    errno = error;
    return error == 0 ? 0 : -1;
  }
  return call();
}

// What a test made the file system withhold, by Offer: the error its use fails with, or 0.
std::array<std::atomic<int>, 3> withheld{};

template <class Call>
int WithheldOr(file_faults::Offer offer, Call call) {
  if (const int error = withheld[static_cast<std::size_t>(offer)].load(std::memory_order_relaxed)) {
    errno = error;
    return -1;
  }
  return call();
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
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

// What a file made by this process starts with.
struct Creator {
  std::uint32_t user;   // its owner
  std::uint32_t group;  // its group, unless the folder gives its own
  mode_t umask;         // the bits taken from the permissions it is made with
};

// The umask, read before main: setting it in order to read it back could otherwise let a file
// made by another thread meanwhile escape it.
const mode_t process_umask = [] {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}();

// The identity is read once per process, and once more in a forked child, which may take another
// before it converts: that keeps these calls off the path of each file.
std::atomic<bool> creator_known{false};
std::atomic<std::uint32_t> creator_user, creator_group;

Creator ThisProcess() {
  [[maybe_unused]] static const int forget_in_children =
      ::pthread_atfork(nullptr, nullptr, [] { creator_known.store(false); });
  if (!creator_known.load()) {
    creator_user.store(::geteuid());
    creator_group.store(::getegid());
    creator_known.store(true);
  }
  return {creator_user.load(), creator_group.load(), process_umask};
}

// A replaced file's access control list and extended attributes live among its extended
// attributes: when it has none, there is nothing to carry over. One call, the only one made for
// them in the common case.
bool HasExtendedAttributes(const std::string& path) {
  const ssize_t size = ::listxattr(path.c_str(), nullptr, 0);
  if (size >= 0) return size > 0;
  if (errno == ENOTSUP || errno == ENOENT) return false;
  Refused(errno, path);
}

// Gives the file open as `fd` the access control list (or, without one, the permission bits) and
// the extended attributes of the file at `path`, as file copying tools do. Both libraries want an
// open source; writing it is allowed, and reading it may not be.
void CopyAccessAndAttributes(const std::string& path, int fd) {
  constexpr int kFlags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  FileHandle source(::open(path.c_str(), O_RDONLY | kFlags));
  if (source.get() < 0 && errno == EACCES) source.Adopt(::open(path.c_str(), O_WRONLY | kFlags));
  if (source.get() < 0) Refused(errno, path);
  const int from = static_cast<int>(source.get());
  if (::perm_copy_fd(path.c_str(), from, path.c_str(), fd, nullptr) != 0) Refused(errno, path);
  // Attributes that hold the access control list were copied above; /etc/xattr.conf names the
  // ones that are never copied.
  if (::attr_copy_fd(path.c_str(), from, path.c_str(), fd, nullptr, nullptr) != 0)
    Refused(errno, path);
}

// The permission bits of a replacement whose owner or group could not be kept: each class of
// users gets no more than any of its new members may have had. This user, now the owner, had the
// old group's bits when it kept the group (it belongs to it), the others' bits otherwise; the old
// owner and, when the group changed, the old group's members may now be in the group or among
// the others.
mode_t Narrowed(mode_t permissions, bool owner_kept, bool group_kept) {
  const mode_t owner = (permissions >> 6) & 7, group = (permissions >> 3) & 7,
               other = permissions & 7;
  mode_t new_owner = owner, new_group = group, new_other = other;
  if (!group_kept) {
    new_group &= other;
    new_other &= group;
  }
  if (!owner_kept) {
    new_owner = group_kept ? group : other;
    new_group &= owner;
    new_other &= owner;
  }
  return (new_owner << 6) | (new_group << 3) | new_other;
}

// Makes the new file at `fd` as open as the file it replaces, and no more: owner and group where
// this process may set them, then the access control list or the permission bits, and the
// extended attributes.
void TakeOver(const std::string& target, int fd, const FileStatus& old, const Creator& creator,
              bool carries_attributes, bool keeps_mode) {
  bool owner_kept = old.owner == creator.user;
  bool group_kept = old.group == creator.group;
  if (!owner_kept || !group_kept) {
    // Only root may give a file away; anyone may keep the group when they belong to it.
    if (::fchown(fd, old.owner, old.group) == 0) {
      owner_kept = group_kept = true;
    } else {
      if (errno != EPERM) Refused(errno, target);
      // Where the owner is kept, that call asked for the group alone.
      if (!owner_kept && !group_kept) {
        group_kept = ::fchown(fd, static_cast<uid_t>(-1), old.group) == 0;
        if (!group_kept && errno != EPERM) Refused(errno, target);
      }
    }
  }
  const mode_t permissions = Narrowed(old.permissions, owner_kept, group_kept);
  if (carries_attributes) {
    CopyAccessAndAttributes(target, fd);
    // The copied list's owner, group and other entries (or, with named entries, its mask)
    // follow the bits.
    if (permissions != old.permissions && ::fchmod(fd, permissions) != 0) Refused(errno, target);
  } else if (!keeps_mode || permissions != old.permissions) {
    // The file was made with other bits, the umask took some of them, or they are narrowed.
    if (::fchmod(fd, permissions) != 0) Refused(errno, target);
  }
}

// What a folder's file system offers for new files, from the most to the least (TargetFolder).
enum Way : int {
  kUnnamed,     // files without a name, linked into place
  kNamed,       // named files, renamed into place unless the target exists
  kNamedPlain,  // named files renamed over whatever is there: the target is looked at first
};

// What was learned holds for the rest of the batch; only a lesser way replaces a greater one.
void LearnWay(std::atomic<int>& way, Way learned) {
  int seen = way.load();
  while (seen < learned && !way.compare_exchange_weak(seen, learned)) {
  }
}

// The refusals of a link that mean the folder's file system does not make links at all.
bool NotLinkable(int error) {
  return error == EPERM || error == EOPNOTSUPP || error == ENOTSUP || error == ENOSYS;
}

// Linking by the descriptor alone needs a privilege that ordinary users lack; for them the file's
// entry in /proc leads to it. Learned once per process, and again after a change of user.
std::atomic<bool> link_through_proc{false};

int LinkUnnamed(const FileHandle& file, const std::string& path) {
  const int fd = static_cast<int>(file.get());
  if (!link_through_proc.load(std::memory_order_relaxed)) {
    if (::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT) return -1;
  }
  char through_proc[32];
  std::snprintf(through_proc, sizeof through_proc, "/proc/self/fd/%d", fd);
  const int result = ::linkat(AT_FDCWD, through_proc, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
  if (result == 0) link_through_proc.store(true, std::memory_order_relaxed);
  return result;
}

int Link(const FileHandle& file, const std::string& path) {
  return Run(FileStep::Link, [&] {
    return WithheldOr(file_faults::Offer::Links, [&] { return LinkUnnamed(file, path); });
  });
}

}  // namespace

namespace file_faults {

void FailStep(FileStep step, int error, int occurrence) {
  const std::lock_guard lock(planted_mutex);
  planted = {step, error, occurrence};
  fault_planted.store(true, std::memory_order_release);
}

void SlowSteps(std::chrono::microseconds delay) {
  step_delay.store(delay.count(), std::memory_order_relaxed);
}

void RaiseAt(FileStep step, int signal, int occurrence) {
  const std::lock_guard lock(planted_mutex);
  planted = {step, 0, occurrence, signal};
  fault_planted.store(true, std::memory_order_release);
}

void Withhold(Offer offer, int error) {
  withheld[static_cast<std::size_t>(offer)].store(error, std::memory_order_relaxed);
}

void Clear() {
  const std::lock_guard lock(planted_mutex);
  planted = {};
  for (auto& error : withheld) error.store(0, std::memory_order_relaxed);
  step_delay.store(0, std::memory_order_relaxed);
  fault_planted.store(false, std::memory_order_release);
}

}  // namespace file_faults

namespace {

FileStatus StatusFrom(const struct stat& status) {
  return FileStatus{
      {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)},
      S_ISREG(status.st_mode),
      static_cast<unsigned>(status.st_mode & 0777),
      static_cast<std::uint32_t>(status.st_uid),
      static_cast<std::uint32_t>(status.st_gid),
      static_cast<std::uint64_t>(status.st_size)};
}

// What StatusOf(path) tells, with the file held open in `held` (for nothing but holding it).
std::optional<FileStatus> HeldStatusOf(const std::string& path, FileHandle& held) {
  const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  held.Adopt(fd);
  struct stat status;
  if (::fstat(fd, &status) != 0) return std::nullopt;
  return StatusFrom(status);
}

}  // namespace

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
  if (const int error = PlantedError(FileStep::Close); error >= 0) errno = error, result = -1;
  if (result != 0 && errno != EINTR) Refused(errno, path);
}

void RemoveTemporary(const std::string& path) {
  ::unlink(path.c_str());
}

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

ReplacementFile::ReplacementFile(std::string target, TargetFolder& folder, ExistingFileCheck check)
    : target_(std::move(target)), folder_(&folder), check_(std::move(check)) {
  const int way = folder.way_.load(std::memory_order_relaxed);
  // Where the last file replaced one, this one most likely does too: the target is looked at
  // first, which over an existing file costs fewer calls than finding it in the way. A name that
  // does not exist is looked up only where nothing else tells that it is taken.
  if (folder.last_replaced_.load(std::memory_order_relaxed)) {
    old_ = folder.hold_replaced_ ? HeldStatusOf(target_, held_) : StatusOf(target_);
    looked_ = true;
    folder.last_replaced_.store(old_.has_value(), std::memory_order_relaxed);
  }
  if (way == kUnnamed && !old_ && MakeUnnamed()) return;
  MakeNamed(old_ ? old_->permissions : 0666);
}

ReplacementFile::ReplacementFile(std::string target, const ExistingFileCheck& check)
    : target_(std::move(target)), check_(check), old_(StatusOf(target_)), looked_(true) {
  // A replacement starts no more open than the old file, and Examine narrows it further where
  // owner or group change.
  MakeNamed(old_ ? old_->permissions : 0666);
  if (old_) Examine(*old_);
}

ReplacementFile::~ReplacementFile() = default;

// Exclusive creation never follows a link planted under the temporary name.
void ReplacementFile::MakeNamed(unsigned mode) {
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  made_mode_ = mode;  // new files: less the umask
  for (int attempt = 0;; ++attempt) {
    temporary_.Set(TemporaryNameIn(target_));
    const int fd = Run(FileStep::Create, [&] {
      return ::open(temporary_.path().c_str(), kFlags, static_cast<mode_t>(mode));
    });
    if (fd >= 0) {
      temporary_.Made();
      handle_.Adopt(fd);
      return;
    }
    const int error = errno;
    temporary_.Keep();
    if ((error == EEXIST && attempt < 100) || error == EINTR) continue;
    Refused(error, target_);
  }
}

// A file without a name in target's folder; false where the file system does not make them, and
// from then on the folder's files are named.
bool ReplacementFile::MakeUnnamed() {
  const std::string folder = FolderOf(target_);
  made_mode_ = 0666;
  // Readable too, so that its bytes can still be moved to a named file should the folder turn out
  // to refuse links.
  const int fd = Run(FileStep::Create, [&] {
    return WithheldOr(file_faults::Offer::UnnamedFiles,
                      [&] { return ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666); });
  });
  if (fd >= 0) {
    handle_.Adopt(fd);
    return true;
  }
  // Shares and FUSE file systems answer that they do not support it; kernels that do not know
  // the flag take it for a folder opened for writing.
  if (errno != EOPNOTSUPP && errno != ENOTSUP && errno != EISDIR && errno != ENOSYS)
    Refused(errno, target_);
  LearnWay(folder_->way_, kNamed);
  return false;
}

void ReplacementFile::Write(std::span<const std::uint8_t> bytes) {
  Write({bytes});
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

void ReplacementFile::Finish() {
  if (!temporary_.path().empty() && handle_.get() >= 0) handle_.Close(target_);
  if (old_ && !examined_) Examine(*old_);
}

// The rules for an existing target, then who may use it carried over to the new file.
void ReplacementFile::Examine(const FileStatus& old) {
  const Creator creator = ThisProcess();
  if (check_) check_(old);
  if (!old.regular) throw EInOutError(kFileAccessDenied);
  // The system lets root write anything; a file that grants writing to nobody is still kept.
  if ((old.permissions & 0222) == 0) throw EInOutError(kFileAccessDenied);
  const bool own_and_writable = old.owner == creator.user && (old.permissions & 0200);
  if (!own_and_writable && ::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0 &&
      errno != ENOENT)
    Refused(errno, target_);
  const bool carries_attributes = HasExtendedAttributes(target_);
  const bool keeps_owner = old.owner == creator.user && old.group == creator.group;
  const bool keeps_mode = (made_mode_ & ~creator.umask & 0777) == old.permissions;
  examined_ = true;
  if (keeps_owner && keeps_mode && !carries_attributes) return;
  if (handle_.get() >= 0) {
    TakeOver(target_, static_cast<int>(handle_.get()), old, creator, carries_attributes,
             keeps_mode);
    return;
  }
  // A named file already closed: opened again to be changed, never through a link.
  const FileHandle again(
      ::open(temporary_.path().c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (again.get() < 0) Refused(errno, target_);
  TakeOver(target_, static_cast<int>(again.get()), old, creator, carries_attributes, keeps_mode);
}

void ReplacementFile::Commit() {
  if (temporary_.path().empty() && handle_.get() >= 0) {
    // Without a name: linked into place, which fails exactly when something is there.
    while (!old_) {
      if (Link(handle_, target_) == 0) {
        folder_->last_replaced_.store(false, std::memory_order_relaxed);
        try {
          handle_.Close(target_);
        } catch (...) {
          // The close may have lost what was written: the name goes again.
          ::unlink(target_.c_str());
          throw;
        }
        return;
      }
      const int error = errno;
      if (error == EINTR) continue;
      if (error == EEXIST) {
        folder_->last_replaced_.store(true, std::memory_order_relaxed);
        // Nothing to look at (a link that leads nowhere) is replaced as it always was.
        old_ = StatusOf(target_);
        break;
      }
      if (!NotLinkable(error)) Refused(error, target_);
      // The folder makes files without names but will not link them: this one's bytes move to a
      // named file, and the folder's next files are named from the start.
      LearnWay(folder_->way_, kNamed);
      RescueUnnamed();
      CommitNamed();
      return;
    }
    if (old_ && !examined_) Examine(*old_);
    LinkOver();
    return;
  }
  if (handle_.get() >= 0) Finish();
  CommitNamed();
}

// The unnamed file, its access already that of the existing target, linked under a temporary
// name and renamed over the target.
void ReplacementFile::LinkOver() {
  for (int attempt = 0;; ++attempt) {
    temporary_.Set(TemporaryNameIn(target_));
    if (Link(handle_, temporary_.path()) == 0) break;
    const int error = errno;
    temporary_.Keep();
    if ((error == EEXIST && attempt < 100) || error == EINTR) continue;
    Refused(error, target_);
  }
  temporary_.Made();
  handle_.Close(target_);
  if (Run(FileStep::Rename, [&] { return ::rename(temporary_.path().c_str(), target_.c_str()); }))
    Refused(errno, target_);
  temporary_.Keep();
}

// Moves the bytes of the unnamed file to a file under a temporary name.
void ReplacementFile::RescueUnnamed() {
  FileHandle unnamed(handle_.get());
  handle_.Adopt(-1);
  MakeNamed(0666);
  std::array<std::uint8_t, 16384> buffer;
  for (off_t at = 0;;) {
    const ssize_t count =
        ::pread(static_cast<int>(unnamed.get()), buffer.data(), buffer.size(), at);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) Refused(errno, target_);
    if (count == 0) break;
    Write(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(count)));
    at += count;
  }
  handle_.Close(target_);
}

// A named file, closed, put in place: where the system can refuse to replace, the target is only
// looked at when it is found there.
void ReplacementFile::CommitNamed() {
  const auto rename = [&](unsigned flags) {
    return Run(FileStep::Rename, [&] {
      if (flags == 0) return ::rename(temporary_.path().c_str(), target_.c_str());
      return WithheldOr(file_faults::Offer::NoReplaceRename, [&] {
        return ::renameat2(AT_FDCWD, temporary_.path().c_str(), AT_FDCWD, target_.c_str(), flags);
      });
    });
  };
  // Not found before (or not looked for): in the folder of a batch, only now, in turn.
  if (!old_ && folder_ != nullptr) {
    if (folder_->way_.load(std::memory_order_relaxed) != kNamedPlain) {
      if (rename(RENAME_NOREPLACE) == 0) {
        folder_->last_replaced_.store(false, std::memory_order_relaxed);
        temporary_.Keep();
        return;
      }
      if (errno == EINVAL || errno == ENOSYS) {
        // Not offered here: as it was done before, looking first.
        LearnWay(folder_->way_, kNamedPlain);
      } else if (errno != EEXIST) {
        Refused(errno, target_);
      }
    }
    old_ = StatusOf(target_);
    folder_->last_replaced_.store(old_.has_value(), std::memory_order_relaxed);
  }
  if (old_ && !examined_) Examine(*old_);
  if (rename(0) != 0) Refused(errno, target_);
  temporary_.Keep();
}

InPlaceFile::Found InPlaceFile::Look(const std::string& path) {
  struct stat status;
  if (::lstat(path.c_str(), &status) != 0) return Found::Nothing;
  return S_ISREG(status.st_mode) && status.st_size == 0 ? Found::EmptyFile : Found::Other;
}

namespace {

// The flags that open an existing file to fill it: never through a link, never created or
// truncated, and whatever may have taken its place since it was looked at (a FIFO, a device)
// answers at once instead of waiting, so that it can be refused.
constexpr int kFillFlags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

FileIdentity IdentityOf(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

// As far as the system lets it; a file that cannot be emptied is beyond help here.
void CutToEmpty(const FileHandle& file) {
  while (::ftruncate(static_cast<int>(file.get()), 0) != 0 && errno == EINTR) {
  }
}

// A signal emptied the file and the program went on: what follows would leave a hole where
// the start was.
void RefuseIfEmptiedBySignal(const InPlaceFile* file) {
  if (interrupt_cleanup::EmptiedBySignal(file)) throw EInOutError(kSystemErrorBase + EINTR);
}

}  // namespace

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

// Folders

bool IsFolder(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

namespace {

// Whether /proc leads to a process's open files by their numbers: then a name in an open folder
// can be handed to every call of the file layer as a path through the folder itself.
bool FoldersReachedThroughProc() {
  static const bool reached = [] {
    struct stat status;
    return ::stat("/proc/self/fd", &status) == 0 && S_ISDIR(status.st_mode);
  }();
  return reached;
}

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

}  // namespace

std::shared_ptr<const OpenFolder> OpenFolder::Open(const std::string& path) {
  const int fd = ::open(path.c_str(), kFolderFlags);
  if (fd < 0) Refused(errno, path);
  return std::shared_ptr<const OpenFolder>(new OpenFolder(path, fd));
}

OpenFolder::~OpenFolder() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

std::shared_ptr<const OpenFolder> OpenFolder::Sub(const std::string& name) const {
  const std::string path = PathOf(name);
  const int fd = ::openat(static_cast<int>(handle_), name.c_str(), kFolderFlags | O_NOFOLLOW);
  if (fd < 0 && (errno == ELOOP || errno == ENOTDIR)) return nullptr;
  if (fd < 0) Refused(errno, path);
  return std::shared_ptr<const OpenFolder>(new OpenFolder(path, fd));
}

std::vector<FolderEntry> OpenFolder::List() const {
  // The listing reads through a descriptor of its own, which it closes; the folder's stays.
  const int copy = ::fcntl(static_cast<int>(handle_), F_DUPFD_CLOEXEC, 0);
  if (copy < 0) Refused(errno, path_);
  const std::unique_ptr<DIR, int (*)(DIR*)> folder(::fdopendir(copy), ::closedir);
  if (!folder) {
    const int error = errno;
    ::close(copy);
    Refused(error, path_);
  }
  std::vector<FolderEntry> entries;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(folder.get());
    if (entry == nullptr) {
      if (errno != 0) Refused(errno, path_);
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      // Some file systems leave the kind out of the listing.
      struct stat status;
      if (::fstatat(::dirfd(folder.get()), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0)
        type = IFTODT(status.st_mode);
    }
    const EntryKind kind = type == DT_REG   ? EntryKind::File
                           : type == DT_DIR ? EntryKind::Folder
                           : type == DT_LNK ? EntryKind::Link
                                            : EntryKind::Other;
    entries.push_back({std::string(name), kind});
  }
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return entries;
}

std::string OpenFolder::Reach(const std::string& name) const {
  if (!FoldersReachedThroughProc()) return PathOf(name);
  return "/proc/self/fd/" + std::to_string(handle_) + "/" + name;
}

std::string PathInFolder(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

std::vector<std::string> ExpandWildcards(const std::string& argument) {
  return {argument};
}

}  // namespace ombrix
