#include "platform/file_name.h"

namespace ombrix {

std::size_t FileNameStart(const std::string& path) {
  return path.rfind('/') + 1;  // npos + 1 is 0: no folder
}

}  // namespace ombrix
