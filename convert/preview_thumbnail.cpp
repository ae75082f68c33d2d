#include "convert/preview_thumbnail.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <optional>

#include "platform/file_services.h"
#include "platform/in_out_error.h"

namespace ombrix {
namespace {

// Encoder failures are not file errors; they get a code of their own past the system's.
constexpr int kEncoderFailed = 2000;

constexpr char kOverRelief[] = "Thumbnail would overwrite its relief file";

// How much of preview pixel `i` lies in thumbnail pixel `j` along one axis, in units of
// 1/side of a preview pixel: pixel i spans [i*side, (i+1)*side) and pixel j spans
// [j*120, (j+1)*120) on the common scale. The weights of one thumbnail pixel add up to 120.
int Coverage(int i, int j, int side) {
  const int start = std::max(i * side, j * kPreviewSide);
  const int end = std::min((i + 1) * side, (j + 1) * kPreviewSide);
  return std::max(0, end - start);
}

// Turns a failure of either file into one that names the file.
template <class Step>
auto Naming(const std::string& path, Step step) -> decltype(step()) {
  try {
    return step();
  } catch (const EInOutError& error) {
    throw EInOutError(error.ErrorCode, path + ": " + error.what());
  }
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

std::vector<std::uint8_t> EncodeGreyPng(std::span<const std::uint8_t> pixels, int side) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(side);
  image.height = static_cast<png_uint_32>(side);
  image.format = PNG_FORMAT_GRAY;

  std::vector<std::uint8_t> file(PNG_IMAGE_PNG_SIZE_MAX(image));
  png_alloc_size_t size = file.size();
  const bool written =
      png_image_write_to_memory(&image, file.data(), &size, 0, pixels.data(), side, nullptr) != 0;
  // Frees what the encoder holds, after a failure too.
  const std::string complaint = image.message;
  png_image_free(&image);
  if (!written) throw EInOutError(kEncoderFailed, "PNG encoding failed: " + complaint);
  file.resize(size);
  return file;
}

void WriteReliefThumbnail(const std::string& relief_path, const std::string& png_path, int size) {
  const int side = ThumbnailSide(size);
  std::array<std::uint8_t, kPreviewSize> bitmap_pixels;
  FileIdentity relief;
  Naming(relief_path, [&] { ReadReliefPreview(relief_path, bitmap_pixels, relief); });
  const std::vector<std::uint8_t> png = EncodeGreyPng(ThumbnailPixels(bitmap_pixels, side), side);

  Naming(png_path, [&] {
    const InPlaceFile::Found found = InPlaceFile::Look(png_path);
    if (found == InPlaceFile::Found::EmptyFile) {
      // A thumbnail service that created the file and reads it back through its own open file
      // would never see a new file renamed over the name.
      InPlaceFile file(png_path);
      if (file.Identity() == relief) throw EInOutError(kFileAccessDenied, kOverRelief);
      file.Write(png);
      file.Commit();
      return;
    }
    std::optional<FileStatus> existing;
    if (found == InPlaceFile::Found::Other) existing = StatusOf(png_path);
    if (existing && existing->identity == relief) throw EInOutError(kFileAccessDenied, kOverRelief);
    ReplacementFile file(png_path, existing);
    file.Write(png);
    file.Commit();
  });
}

}  // namespace ombrix
