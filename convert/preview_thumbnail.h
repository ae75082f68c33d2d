#pragma once

// One relief file's preview picture -> one small PNG file, for the file managers of the POSIX
// desktops, whose thumbnail services hand over a file to fill (preview_thumbnail_posix.cpp). On
// Windows the shell takes thumbnails in memory (shell/). The picture is the one an image viewer
// shows of the relief's bitmap.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "convert/thumbnail_pixels.h"

namespace ombrix {

// A whole 8-bit grey PNG file of `pixels`, side x side, top row first. A failure of the encoder
// raises EInOutError.
std::vector<std::uint8_t> EncodeGreyPng(std::span<const std::uint8_t> pixels, int side);

// Writes the thumbnail of at most `size` pixels a side of the relief at `relief_path` as a PNG
// file at `png_path`. The relief is read by the same rules as ConvertReliefPreview and never
// written; the PNG appears complete or not at all, and an existing file there stays as it was
// after any failure. An empty regular file at `png_path` (one a thumbnail service created and
// may hold open) is filled where it is and left empty after a failure; anything else there is
// replaced by a new file. Raises EInOutError with a message that starts with the path of the
// file that failed: "PATH: File not found".
void WriteReliefThumbnail(const std::string& relief_path, const std::string& png_path, int size);

}  // namespace ombrix
