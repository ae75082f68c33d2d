#pragma once

// Where a relief's bitmap goes.

#include <string>

namespace ombrix {

// The relief path with its last three characters (UTF-8 characters, never part of one)
// replaced by "bmp": /jobs/part.rlf -> /jobs/part.bmp, /jobs/b.relief -> /jobs/b.relbmp.
// A file name of fewer than three characters fails with "Invalid filename".
std::string BitmapPathFor(const std::string& relief_path);

}  // namespace ombrix
