// The pixels of a thumbnail, as both systems' thumbnail services draw them: the picture a viewer
// shows of the bitmap, scaled down only, by area averages.

#include "convert/thumbnail_pixels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "tests/test_support.h"

namespace ombrix {
namespace {

using test::Bytes;

TEST(ThumbnailPixelsTest, FullSizeIsTheBitmapTurnedAsAViewerShowsIt) {
  const Bytes bitmap = test::ModelPixels(test::AsymmetricBlock(true));
  const Bytes viewed = test::ViewedRows(bitmap);
  EXPECT_EQ(ThumbnailPixels(PreviewPixels(bitmap.data(), kPreviewSize), kPreviewSide), viewed);
  // The top row a viewer shows is the last one the bitmap stores.
  EXPECT_EQ(Bytes(viewed.begin(), viewed.begin() + kPreviewSide),
            Bytes(bitmap.end() - kPreviewSide, bitmap.end()));
}

TEST(ThumbnailPixelsTest, SmallerSidesAreAreaAverages) {
  const Bytes bitmap = test::ModelPixels(test::AsymmetricBlock(true));
  const Bytes viewed = test::ViewedRows(bitmap);
  for (const int side : {1, 2, 7, 40, 60, 64, 119}) {
    SCOPED_TRACE(side);
    const Bytes pixels = ThumbnailPixels(PreviewPixels(bitmap.data(), kPreviewSize), side);
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(side * side));
    for (int row = 0; row < side; ++row) {
      for (int column = 0; column < side; ++column) {
        const double model = test::ModelAreaAverage(viewed, side, row, column);
        const int pixel = pixels[static_cast<std::size_t>(row * side + column)];
        ASSERT_LE(std::abs(pixel - model), 0.5 + 1e-9) << row << "," << column;
      }
    }
  }
  // Where pixels fall whole into one thumbnail pixel the mean is exact: 2 x 2 at 60.
  const Bytes half = ThumbnailPixels(PreviewPixels(bitmap.data(), kPreviewSize), 60);
  const int sum = viewed[0] + viewed[1] + viewed[120] + viewed[121];
  EXPECT_EQ(half[0], (sum + 2) / 4);
}

TEST(ThumbnailPixelsTest, AnEvenGreyStaysEven) {
  for (const int grey : {15, 128, 254}) {
    const Bytes bitmap(kPreviewSize, static_cast<std::uint8_t>(grey));
    for (const int side : {1, 13, 77, 119}) {
      const Bytes pixels = ThumbnailPixels(PreviewPixels(bitmap.data(), kPreviewSize), side);
      EXPECT_EQ(pixels, Bytes(pixels.size(), static_cast<std::uint8_t>(grey)))
          << grey << " at " << side;
    }
  }
}

TEST(ThumbnailPixelsTest, SideIsNeverLargerThanThePreview) {
  const std::pair<int, int> cases[] = {{1, 1},     {64, 64},   {119, 119},    {120, 120},
                                       {128, 120}, {256, 120}, {1 << 20, 120}};
  for (const auto& [size, side] : cases) EXPECT_EQ(ThumbnailSide(size), side) << size;
}

}  // namespace
}  // namespace ombrix
