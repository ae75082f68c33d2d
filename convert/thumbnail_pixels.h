#pragma once

// The picture of a thumbnail: a relief's bitmap as a viewer shows it, at most 120 pixels a side.
// The Linux thumbnailer and the Explorer thumbnail handler both draw theirs with this.

#include <cstdint>
#include <span>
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

}  // namespace ombrix
