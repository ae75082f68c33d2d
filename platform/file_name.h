#pragma once

// Where a path's file name begins, by the rules of the system the program runs on.

#include <cstddef>
#include <string>

namespace ombrix {

// The index of the first character after the path's last folder part: 0 when the path names
// no folder, path.size() when it ends in a separator.
std::size_t FileNameStart(const std::string& path);

}  // namespace ombrix
