// Who may use a replaced file, carried over to its replacement, with the libraries that file
// copying tools use.

#include "platform/replacement_access_posix.h"

#include <acl/libacl.h>
#include <attr/libattr.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/file_handle.h"
#include "platform/in_out_error.h"
#include "platform/refusal_posix.h"

namespace ombrix {
namespace {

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

}  // namespace

void RefusedNarrowing(int error, const std::string& target,
                      const std::optional<FileReaders>& readers) {
  if (readers && !ReadByAll(*readers)) throw EInOutError(kFileAccessDenied, kReadersNotKeptMessage);
  Refused(error, target);
}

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

bool HasAccessList(int fd) {
  return ::fgetxattr(fd, "system.posix_acl_access", nullptr, 0) > 0;
}

bool ReadByAll(const FileReaders& readers) {
  // Its owner may always let itself read it; with an access control list, an entry may keep out
  // a user whom the bits let in.
  return !readers.access_list && (readers.permissions & 0044) == 0044;
}

mode_t ReadableAs(const FileReaders& readers, const Creator& creator, std::uint32_t owner,
                  std::optional<std::uint32_t> group, bool access_list) {
  if (ReadByAll(readers)) return 0777;
  mode_t kept = 0777 & ~0444;
  if (owner == creator.user || owner == readers.owner) kept |= 0400;
  if (group == readers.group && (readers.permissions & 0040) && !readers.access_list &&
      !access_list)
    kept |= 0040;
  return kept;
}

void CarryAccessOver(const std::string& target, int fd, const FileStatus& old,
                     const Creator& creator, bool carries_attributes, bool keeps_mode,
                     const std::optional<FileReaders>& readers) {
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
  mode_t permissions = Narrowed(old.permissions, owner_kept, group_kept);
  // A group that was not kept is the one the file was made in, not known here.
  if (readers)
    permissions &=
        ReadableAs(*readers, creator, owner_kept ? old.owner : creator.user,
                   group_kept ? std::optional(old.group) : std::nullopt, carries_attributes);
  if (carries_attributes) {
    CopyAccessAndAttributes(target, fd);
    // The copied list's owner, group and other entries (or, with named entries, its mask)
    // follow the bits.
    if (permissions != old.permissions && ::fchmod(fd, permissions) != 0)
      RefusedNarrowing(errno, target, readers);
  } else if (!keeps_mode || permissions != old.permissions) {
    // The file was made with other bits, the umask took some of them, or they are narrowed.
    if (::fchmod(fd, permissions) != 0) RefusedNarrowing(errno, target, readers);
  }
}

}  // namespace ombrix
