#pragma once

// Why a relief's thumbnail shows in the desktop's file managers, or what stops it: each condition
// the system puts between a relief and its thumbnail, looked at for one file. Each system has its
// own conditions (thumbnail_check_linux.cpp, thumbnail_check_win32.cpp).

#include <cstdio>
#include <string>

namespace ombrix::cli {

// Writes one line in plain words per condition on `out`, then a verdict, and returns true when
// nothing found stops the thumbnail of `file` from showing.
bool CheckThumbnail(const std::string& file, std::FILE* out);

}  // namespace ombrix::cli
