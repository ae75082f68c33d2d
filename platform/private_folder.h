#pragma once

// A folder of this user's own that no one else may enter: where a window's local socket can live
// without another user listening in its place or connecting to it. POSIX only: Windows keeps such
// names per session by itself.

#include <string>

namespace ombrix {

// Makes the folder at `path` (only this user may enter it) unless it exists, and tells whether
// it is now a folder of this user's own, not a link, that no one else may enter.
bool MakePrivateFolder(const std::string& path);

}  // namespace ombrix
