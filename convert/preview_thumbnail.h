#pragma once

// One relief file's preview picture -> one small PNG picture, for file managers that show
// thumbnails. The picture is the one an image viewer shows of the relief's bitmap.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "convert/preview_conversion.h"

namespace ombrix {

using PreviewPixels = std::span<const std::uint8_t, kPreviewSize>;

// The side of the thumbnail for a request of at most `size` pixels a side: the preview's own
// 120 or less, never more. `size` must be positive.
int ThumbnailSide(int size);

// The bitmap's pixels (its first row at the bottom) as a side x side picture with its top row
// first. At 120 the pixels are the bitmap's own; smaller, each pixel is the average of the
// preview area it covers, parts of pixels weighed by how much of them it covers.
std::vector<std::uint8_t> ThumbnailPixels(PreviewPixels bitmap_pixels, int side);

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
