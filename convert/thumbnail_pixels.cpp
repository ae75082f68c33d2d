#include "convert/thumbnail_pixels.h"

#include <algorithm>

namespace ombrix {
namespace {

// How much of preview pixel `i` lies in thumbnail pixel `j` along one axis, in units of
// 1/side of a preview pixel: pixel i spans [i*side, (i+1)*side) and pixel j spans
// [j*120, (j+1)*120) on the common scale. The weights of one thumbnail pixel add up to 120.
int Coverage(int i, int j, int side) {
  const int start = std::max(i * side, j * kPreviewSide);
  const int end = std::min((i + 1) * side, (j + 1) * kPreviewSide);
  return std::max(0, end - start);
}

}  // namespace

int ThumbnailSide(int size) {
  return std::clamp(size, 1, kPreviewSide);
}

std::vector<std::uint8_t> ThumbnailPixels(PreviewPixels bitmap_pixels, int side) {
  // A viewer shows the bitmap's first stored row at the bottom.
  auto viewed = [&](int row, int column) {
    return bitmap_pixels[static_cast<std::size_t>((kPreviewSide - 1 - row) * kPreviewSide +
                                                  column)];
  };
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(side) * side);
  if (side == kPreviewSide) {
    for (int row = 0; row < side; ++row)
      for (int column = 0; column < side; ++column)
        pixels[static_cast<std::size_t>(row * side + column)] = viewed(row, column);
    return pixels;
  }

  // Only the preview pixels that share some of a thumbnail pixel's span are visited.
  auto first = [&](int j) { return j * kPreviewSide / side; };
  auto last = [&](int j) { return ((j + 1) * kPreviewSide - 1) / side; };
  constexpr int kFull = kPreviewSide * kPreviewSide;  // the summed weights of one pixel
  for (int row = 0; row < side; ++row) {
    const int first_row = first(row), last_row = last(row);
    for (int column = 0; column < side; ++column) {
      const int first_column = first(column), last_column = last(column);
      int sum = 0;
      for (int i = first_row; i <= last_row; ++i) {
        const int row_weight = Coverage(i, row, side);
        for (int k = first_column; k <= last_column; ++k)
          sum += row_weight * Coverage(k, column, side) * viewed(i, k);
      }
      pixels[static_cast<std::size_t>(row * side + column)] =
          static_cast<std::uint8_t>((sum + kFull / 2) / kFull);
    }
  }
  return pixels;
}

}  // namespace ombrix
