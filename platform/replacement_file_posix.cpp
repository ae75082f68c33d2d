// A file that takes another's place whole or not at all, over POSIX.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/file_handle.h"
#include "platform/file_status_posix.h"
#include "platform/file_steps_posix.h"
#include "platform/in_out_error.h"
#include "platform/pending_names.h"
#include "platform/refusal_posix.h"
#include "platform/replacement_access_posix.h"
#include "platform/replacement_file.h"
#include "platform/temporary_name.h"

namespace ombrix {
namespace {

using file_steps::Run;
using file_steps::WithheldOr;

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

// What is at a target's name: a link there is seen as a link, with what it leads to (if any).
std::optional<FileStatus> TargetStatusOf(const std::string& path) {
  struct stat status;
  if (::lstat(path.c_str(), &status) != 0) return std::nullopt;
  if (!S_ISLNK(status.st_mode)) return StatusFrom(status);
  FileStatus found;
  if (::stat(path.c_str(), &status) == 0) found = StatusFrom(status);
  found.link = true;
  return found;
}

// What TargetStatusOf(path) tells, with the file held open in `held` (for nothing but holding
// it); a link is not held.
std::optional<FileStatus> HeldStatusOf(const std::string& path, FileHandle& held) {
  const int fd = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  held.Adopt(fd);
  struct stat status;
  if (::fstat(fd, &status) != 0) return std::nullopt;
  if (S_ISLNK(status.st_mode)) {
    ::close(static_cast<int>(held.Release()));
    return TargetStatusOf(path);
  }
  return StatusFrom(status);
}

}  // namespace

std::optional<FileIdentity> FileHoldsAlready(const std::string& target,
                                             std::span<const std::uint8_t> bytes,
                                             const std::optional<FileReaders>& readers,
                                             std::optional<FileTime> bring_forward_to) {
  // Only read, so no failure is planted here; a slow disk is slow for it too.
  file_steps::WaitAsAsked();
  const FileHandle file(
      ::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  const int fd = static_cast<int>(file.get());
  if (fd < 0) return std::nullopt;
  struct stat status;
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
      static_cast<std::uint64_t>(status.st_size) != bytes.size())
    return std::nullopt;
  // A replacement would narrow who may read it: one that lets in more is not left as it is.
  if (readers && !ReadByAll(*readers)) {
    const mode_t kept =
        ReadableAs(*readers, ThisProcess(), static_cast<std::uint32_t>(status.st_uid),
                   static_cast<std::uint32_t>(status.st_gid), HasAccessList(fd));
    if ((status.st_mode & 0444 & ~kept) != 0) return std::nullopt;
  }
  thread_local std::vector<std::uint8_t> held;
  held.resize(bytes.size());
  file_steps::WaitAsAsked();
  for (std::size_t done = 0; done < held.size();) {
    const ssize_t count =
        ::pread(fd, held.data() + done, held.size() - done, static_cast<off_t>(done));
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return std::nullopt;
    done += static_cast<std::size_t>(count);
  }
  if (!std::equal(bytes.begin(), bytes.end(), held.begin())) return std::nullopt;
  if (bring_forward_to && ModifiedOf(status) < *bring_forward_to) {
    const timespec times[2] = {{0, UTIME_OMIT},
                               {static_cast<time_t>(bring_forward_to->seconds),
                                static_cast<long>(bring_forward_to->nanoseconds)}};
    ::futimens(fd, times);
  }
  return IdentityOf(status);
}

void RemoveTemporary(const std::string& path) {
  ::unlink(path.c_str());
}

class ReplacementFile::Part {
 public:
  Part(std::string target, TargetFolder& folder, ExistingFileCheck check,
       std::optional<FileReaders> readers);
  Part(std::string target, const ExistingFileCheck& check);

  void Write(std::initializer_list<std::span<const std::uint8_t>> pieces);
  void Finish();
  void Commit();

  const std::string& target() const { return target_; }
  const std::optional<FileStatus>& old() const { return old_; }

 private:
  unsigned ForReaders(unsigned mode) const;
  void FitReaders(unsigned asked);
  void MakeNamed(unsigned mode);
  bool MakeUnnamed();
  // The rules for an existing target, then who may use it carried over to the new file.
  void CheckAndTakeOver(const FileStatus& old);
  void LinkOver();
  void RescueUnnamed();
  void CommitNamed();

  std::string target_;
  TargetFolder* folder_ = nullptr;  // none for a caller that looked first: named, as always
  ExistingFileCheck check_;
  std::optional<FileReaders> readers_;  // who alone may read what the file holds
  std::optional<FileStatus> old_;       // the target as looked at before the new file was made
  bool taken_over_ = false;    // the rules were applied and the old file's access carried over
  unsigned made_mode_ = 0666;  // the permission bits asked for when the file was made
  PendingName temporary_;      // declared before handle_: the file is closed before it is removed
  FileHandle handle_;
  FileHandle held_;  // the target as found, where its folder holds replaced files
};

ReplacementFile::ReplacementFile(std::string target, TargetFolder& folder, ExistingFileCheck check,
                                 std::optional<FileReaders> readers)
    : part_(std::make_unique<Part>(std::move(target), folder, std::move(check), readers)) {}

ReplacementFile::ReplacementFile(std::string target, const ExistingFileCheck& check)
    : part_(std::make_unique<Part>(std::move(target), check)) {}

ReplacementFile::~ReplacementFile() = default;

void ReplacementFile::Write(std::span<const std::uint8_t> bytes) {
  part_->Write({bytes});
}

void ReplacementFile::Write(std::initializer_list<std::span<const std::uint8_t>> pieces) {
  part_->Write(pieces);
}

void ReplacementFile::Finish() {
  part_->Finish();
}

void ReplacementFile::Commit() {
  part_->Commit();
}

const std::string& ReplacementFile::target() const {
  return part_->target();
}

std::optional<FileIdentity> ReplacementFile::replaced() const {
  const auto& old = part_->old();
  return old ? std::optional<FileIdentity>(old->identity) : std::nullopt;
}

bool TargetFolder::FindsTargetsLate() const {
  return !last_replaced_.load(std::memory_order_relaxed);
}

ReplacementFile::Part::Part(std::string target, TargetFolder& folder, ExistingFileCheck check,
                            std::optional<FileReaders> readers)
    : target_(std::move(target)), folder_(&folder), check_(std::move(check)), readers_(readers) {
  const int way = folder.way_.load(std::memory_order_relaxed);
  // Where the last file replaced one, this one most likely does too: the target is looked at
  // first, which over an existing file costs fewer calls than finding it in the way. A name that
  // does not exist is looked up only where nothing else tells that it is taken.
  if (folder.last_replaced_.load(std::memory_order_relaxed)) {
    old_ = folder.hold_replaced_.load(std::memory_order_relaxed) ? HeldStatusOf(target_, held_)
                                                                 : TargetStatusOf(target_);
    folder.last_replaced_.store(old_.has_value(), std::memory_order_relaxed);
  }
  if (way == kUnnamed && !old_ && MakeUnnamed()) return;
  MakeNamed(old_ ? old_->permissions : 0666);
}

ReplacementFile::Part::Part(std::string target, const ExistingFileCheck& check)
    : target_(std::move(target)), check_(check), old_(TargetStatusOf(target_)) {
  // A replacement starts no more open than the old file, and CheckAndTakeOver narrows it further
  // where owner or group change.
  MakeNamed(old_ ? old_->permissions : 0666);
  if (old_) CheckAndTakeOver(*old_);
}

// The bits a file is made with: as few as its readers allow before its group is known, so that
// no one else may open it while it is written (FitReaders adds the group's read bit later).
unsigned ReplacementFile::Part::ForReaders(unsigned mode) const {
  if (!readers_) return mode;
  return mode & ReadableAs(*readers_, ThisProcess(), ThisProcess().user, std::nullopt, false);
}

// A new file that replaces nothing: the read bit of its group as its readers allow, now that the
// group is known; and narrower still where the file system made it more open than asked.
void ReplacementFile::Part::FitReaders(unsigned asked) {
  if (!readers_ || ReadByAll(*readers_)) return;
  const int fd = static_cast<int>(handle_.get());
  struct stat status;
  if (::fstat(fd, &status) != 0) Refused(errno, target_);
  const Creator creator = ThisProcess();
  const auto group = static_cast<std::uint32_t>(status.st_gid);
  const bool group_may_read = group == readers_->group && (readers_->permissions & 0040) &&
                              !readers_->access_list && (asked & ~creator.umask & 0040);
  const mode_t kept = ReadableAs(*readers_, creator, static_cast<std::uint32_t>(status.st_uid),
                                 group, group_may_read && HasAccessList(fd));
  const mode_t now = status.st_mode & 0777;
  const mode_t wanted = (now & kept) | (group_may_read ? kept & 0040 : 0);
  if (wanted != now && ::fchmod(fd, wanted) != 0) RefusedNarrowing(errno, target_, readers_);
  made_mode_ = wanted;
}

// Exclusive creation never follows a link planted under the temporary name.
void ReplacementFile::Part::MakeNamed(unsigned mode) {
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  made_mode_ = ForReaders(mode);  // new files: less the umask
  for (int attempt = 0;; ++attempt) {
    temporary_.Set(TemporaryNameIn(target_));
    const int fd = Run(FileStep::Create, [&] {
      return ::open(temporary_.path().c_str(), kFlags, static_cast<mode_t>(made_mode_));
    });
    if (fd >= 0) {
      temporary_.Made();
      handle_.Adopt(fd);
      if (!old_) FitReaders(mode);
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
bool ReplacementFile::Part::MakeUnnamed() {
  const std::string folder = FolderOf(target_);
  made_mode_ = ForReaders(0666);
  // Readable too, so that its bytes can still be moved to a named file should the folder turn out
  // to refuse links.
  const int fd = Run(FileStep::Create, [&] {
    return WithheldOr(file_faults::Offer::UnnamedFiles, [&] {
      return ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC,
                    static_cast<mode_t>(made_mode_));
    });
  });
  if (fd >= 0) {
    handle_.Adopt(fd);
    FitReaders(0666);
    return true;
  }
  // Shares and FUSE file systems answer that they do not support it; kernels that do not know
  // the flag take it for a folder opened for writing.
  if (errno != EOPNOTSUPP && errno != ENOTSUP && errno != EISDIR && errno != ENOSYS)
    Refused(errno, target_);
  LearnWay(folder_->way_, kNamed);
  return false;
}

void ReplacementFile::Part::Write(std::initializer_list<std::span<const std::uint8_t>> pieces) {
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

void ReplacementFile::Part::Finish() {
  if (!temporary_.path().empty() && handle_.get() >= 0) handle_.Close(target_);
  if (old_ && !taken_over_) CheckAndTakeOver(*old_);
}

// The rules for an existing target, then who may use it carried over to the new file.
void ReplacementFile::Part::CheckAndTakeOver(const FileStatus& old) {
  const Creator creator = ThisProcess();
  if (check_) check_(old);
  // A link is never written through, nor replaced: it is the user's.
  if (!old.regular || old.link) throw EInOutError(kFileAccessDenied);
  // The system lets root write anything; a file that grants writing to nobody is still kept.
  if ((old.permissions & 0222) == 0) throw EInOutError(kFileAccessDenied);
  const bool own_and_writable = old.owner == creator.user && (old.permissions & 0200);
  if (!own_and_writable && ::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0 &&
      errno != ENOENT)
    Refused(errno, target_);
  const bool carries_attributes = HasExtendedAttributes(target_);
  const bool keeps_owner = old.owner == creator.user && old.group == creator.group;
  const bool keeps_mode = (made_mode_ & ~creator.umask & 0777) == old.permissions;
  taken_over_ = true;
  if (keeps_owner && keeps_mode && !carries_attributes) return;
  if (handle_.get() >= 0) {
    CarryAccessOver(target_, static_cast<int>(handle_.get()), old, creator, carries_attributes,
                    keeps_mode, readers_);
    return;
  }
  // A named file already closed: opened again to be changed, never through a link.
  const FileHandle again(
      ::open(temporary_.path().c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (again.get() < 0) Refused(errno, target_);
  CarryAccessOver(target_, static_cast<int>(again.get()), old, creator, carries_attributes,
                  keeps_mode, readers_);
}

void ReplacementFile::Part::Commit() {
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
        // Gone again before it could be looked at: the name is tried once more.
        old_ = TargetStatusOf(target_);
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
    if (old_ && !taken_over_) CheckAndTakeOver(*old_);
    LinkOver();
    return;
  }
  if (handle_.get() >= 0) Finish();
  CommitNamed();
}

// The unnamed file, its access already that of the existing target, linked under a temporary
// name and renamed over the target.
void ReplacementFile::Part::LinkOver() {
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
void ReplacementFile::Part::RescueUnnamed() {
  const FileHandle unnamed(handle_.Release());
  MakeNamed(0666);
  std::array<std::uint8_t, 16384> buffer;
  for (off_t at = 0;;) {
    const ssize_t count =
        ::pread(static_cast<int>(unnamed.get()), buffer.data(), buffer.size(), at);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) Refused(errno, target_);
    if (count == 0) break;
    Write({std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(count))});
    at += count;
  }
  handle_.Close(target_);
}

// A named file, closed, put in place: where the system can refuse to replace, the target is only
// looked at when it is found there.
void ReplacementFile::Part::CommitNamed() {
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
        // The file system offers no rename that refuses to replace: from now on this folder's
        // files look for their target first and then rename over it.
        LearnWay(folder_->way_, kNamedPlain);
      } else if (errno != EEXIST) {
        Refused(errno, target_);
      }
    }
    old_ = TargetStatusOf(target_);
    folder_->last_replaced_.store(old_.has_value(), std::memory_order_relaxed);
  }
  if (old_ && !taken_over_) CheckAndTakeOver(*old_);
  if (rename(0) != 0) Refused(errno, target_);
  temporary_.Keep();
}

}  // namespace ombrix
