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
  const std::optional<FileStatus> relief = Naming(relief_path, [&] {
    ReadReliefPreview(relief_path, bitmap_pixels);
    return StatusOf(relief_path);
  });
  const std::vector<std::uint8_t> png = EncodeGreyPng(ThumbnailPixels(bitmap_pixels, side), side);

  Naming(png_path, [&] {
    const std::optional<FileStatus> existing = StatusOf(png_path);
    if (existing && relief && existing->identity == relief->identity)
      throw EInOutError(kFileAccessDenied, "Thumbnail would overwrite its relief file");
    ReplacementFile file(png_path, existing);
    file.Write(png);
    file.Commit();
  });
}

}  // namespace ombrix
