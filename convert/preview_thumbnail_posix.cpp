#include "convert/preview_thumbnail.h"

#include <png.h>

#include <algorithm>
#include <array>

#include "platform/file_status.h"
#include "platform/in_out_error.h"
#include "platform/in_place_file_posix.h"
#include "platform/replacement_file.h"

namespace ombrix {
namespace {

// Encoder failures are not file errors; they get a code of their own past the system's.
constexpr int kEncoderFailed = 2000;

constexpr char kOverRelief[] = "Thumbnail would overwrite its relief file";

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
    ReplacementFile file(png_path, [&](const FileStatus& existing) {
      if (existing.identity == relief) throw EInOutError(kFileAccessDenied, kOverRelief);
    });
    file.Write(png);
    file.Commit();
  });
}

}  // namespace ombrix
