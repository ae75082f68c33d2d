#include "platform/file_name.h"
#include "platform/file_status.h"

namespace ombrix {

std::size_t FileNameStart(const std::string& path) {
  return path.rfind('/') + 1;  // npos + 1 is 0: no folder
}

std::optional<std::string> SameFileKey(const std::string&,
                                       const std::optional<FileIdentity>& identity) {
  if (!identity) return std::nullopt;
  return std::to_string(identity->volume) + ":" + std::to_string(identity->index);
}

}  // namespace ombrix
