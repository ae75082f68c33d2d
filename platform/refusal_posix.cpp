// The system's errors as the codes of in_out_error.h.

#include "platform/refusal_posix.h"

#include <cerrno>

#include "platform/folder_listing.h"
#include "platform/in_out_error.h"

namespace ombrix {

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // Cutting before the last slash turns "/a/b" into "/a"; for "/b" the cut would leave an empty
  // string, hence the root case.
  return slash == 0 ? "/" : path.substr(0, slash);
}

int CodeFor(int error, const std::string& path) {
  switch (error) {
    case ENOENT:
      // ENOENT alone does not tell a missing file from a missing folder, so the folder is looked
      // up.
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
    // A write past the file size limit arrives here once SIGXFSZ is ignored.
    case EFBIG:
      return kDiskFull;
    default:
      return kSystemErrorBase + error;
  }
}

void Refused(int error, const std::string& path) {
  throw EInOutError(CodeFor(error, path));
}

}  // namespace ombrix
