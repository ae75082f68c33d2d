// Folders as a walk sees them, over POSIX.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <string_view>

#include "platform/folder_listing.h"
#include "platform/in_out_error.h"
#include "platform/refusal_posix.h"

namespace ombrix {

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

std::shared_ptr<const OpenFolder> OpenFolder::MadeSub(const std::string& name, bool make) const {
  const std::string path = PathOf(name);
  // Names the folder refused: it is not the file the caller was asked about.
  const auto refuse = [&path](int error) {
    const int code = CodeFor(error, path);
    throw EInOutError(code, InOutErrorMessage(code), path);
  };
  const int folder = static_cast<int>(handle_);
  if (make && ::mkdirat(folder, name.c_str(), 0777) != 0 && errno != EEXIST) refuse(errno);
  const int fd = ::openat(folder, name.c_str(), kFolderFlags | O_NOFOLLOW);
  if (fd >= 0) return std::shared_ptr<const OpenFolder>(new OpenFolder(path, fd));
  if (errno == ENOENT && !make) return nullptr;
  if (errno == ELOOP || errno == ENOTDIR)
    throw EInOutError(kFileAccessDenied, kNotAFolderMessage, path);
  refuse(errno);
  return nullptr;  // not reached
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
