#include "platform/file_name.h"

namespace ombrix {

// Both slashes separate folders, and a drive letter with its colon is a folder of its own:
// "C:part.rlf" is part.rlf in the current folder of drive C.
std::size_t FileNameStart(const std::string& path) {
  const std::size_t separator = path.find_last_of("\\/");
  if (separator != std::string::npos) return separator + 1;
  const bool drive = path.size() >= 2 && path[1] == ':' &&
                     ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  return drive ? 2 : 0;
}

}  // namespace ombrix
