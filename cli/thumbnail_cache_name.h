#pragma once

// Where the desktop's shared thumbnail cache keeps what it knows of a file: its entries are named
// by the MD5 digest of the file's URI.

#include <string>

namespace ombrix::cli {

// The file: URI of an absolute path, as GLib writes it: every byte but letters, digits and
// -._~!$&'()*+,;=:@/ written as %XX.
std::string FileUri(const std::string& absolute_path);

// The name of the cache's entries for `uri`: the 32 lowercase hex digits of its MD5 digest and
// ".png".
std::string ThumbnailCacheName(const std::string& uri);

}  // namespace ombrix::cli
