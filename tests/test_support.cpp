/*
 * Builds relief files and the bitmaps expected of them, and reads and writes the files that tests
 * compare. MakeRelief wraps a 14400-byte block as a relief; ModelPixels applies the pixel rule to
 * the same block, and ModelBitmap puts a header and a palette before the result. The model is
 * worked out here on its own, so a mistake in the converter cannot hide by being shared with it.
 */
#include "tests/test_support.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace ombrix::test {
namespace fs = std::filesystem;

// Going through u8string makes the library take the bytes as UTF-8 on every system.
fs::path FsPath(const std::string& path) {
  return fs::path(std::u8string(path.begin(), path.end()));
}

std::string Utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::vector<std::string> ScratchFolder::Names() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(FsPath(path_)))
    names.push_back(Utf8(entry.path().filename()));
  // The directory iterator promises no order, so sorting is what lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(FsPath(path), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // One check covers opening too: writing to a stream that did not open also sets its error state.
  if (!out) throw std::runtime_error("cannot write " + path);
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(FsPath(path), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string ReadText(const std::string& path) {
  const Bytes bytes = ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

bool Exists(const std::string& path) {
  std::error_code ignored;
  // The link itself is examined, not its target, so a dangling link counts as existing. A path
  // whose status cannot be read counts as absent.
  return fs::exists(fs::symlink_status(FsPath(path), ignored));
}

Bytes MakeRelief(const Bytes& block, std::size_t head) {
  // Whatever the head's length, the block ends four bytes before the end of the file.
  Bytes relief(head, 0xA5);
  relief.insert(relief.end(), block.begin(), block.end());
  relief.insert(relief.end(), {0xDE, 0xAD, 0xBE, 0xEF});
  return relief;
}

Bytes BlockOf(const Bytes& pattern) {
  Bytes block(14400);
  // The pattern must not be empty, as its size is the divisor.
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = pattern[i % pattern.size()];
  return block;
}

Bytes ModelPixels(Bytes block) {
  int max = 0;
  for (auto& b : block) {
    // The 255s are mended before the maximum is taken; otherwise a single one would make a dim
    // block count as bright.
    if (b == 255) b = 0;
    if (b > max) max = b;
  }
  Bytes pixels(block.size());
  for (std::size_t i = 0; i < block.size(); ++i) {
    // With a maximum of 120, a 60 becomes 60 * 240 / 120 + 15 = 135 and the 120 becomes 255. No
    // byte exceeds the maximum, so the sum always fits in a byte. A block of zeros has no maximum
    // to divide by and turns into an even 15.
    if (max >= 240)
      pixels[i] = block[i];
    else if (max == 0)
      pixels[i] = 15;
    else
      pixels[i] = static_cast<std::uint8_t>(block[i] * 240 / max + 15);
  }
  return pixels;
}

Bytes ModelBitmap(const Bytes& block) {
  Bytes file = {
      'B',  'M',               // signature
      0x76, 0x3C, 0x00, 0x00,  // file size 15478
      0x00, 0x00, 0x00, 0x00,  // reserved
      0x36, 0x04, 0x00, 0x00,  // pixels at 1078
      0x28, 0x00, 0x00, 0x00,  // information header of 40 bytes
      0x78, 0x00, 0x00, 0x00,  // width 120
      0x78, 0x00, 0x00, 0x00,  // height 120, bottom row first
      0x01, 0x00,              // one plane
      0x08, 0x00,              // 8 bits per pixel
      0x00, 0x00, 0x00, 0x00,  // no compression
      0x40, 0x38, 0x00, 0x00,  // 14400 bytes of pixels
      0xC4, 0x0E, 0x00, 0x00,  // 3780 pixels per metre across
      0xC4, 0x0E, 0x00, 0x00,  // and down
      0x00, 0x01, 0x00, 0x00,  // 256 colours used
      0x00, 0x00, 0x00, 0x00,  // all of them important
  };
  // 256 entries of four bytes bring the 54 header bytes to 1078, the pixel offset given above.
  for (int k = 0; k < 256; ++k) {
    const auto grey = static_cast<std::uint8_t>(k);
    file.insert(file.end(), {grey, grey, grey, 0});
  }
  const Bytes pixels = ModelPixels(block);
  // Rows need no padding, since 120 is already a multiple of four.
  file.insert(file.end(), pixels.begin(), pixels.end());
  return file;
}

Bytes OldBitmap(std::uint8_t fill) {
  constexpr std::size_t kPixelOffset = 1078;
  Bytes file = ModelBitmap(Bytes(120 * 120, 0));
  std::fill(file.begin() + kPixelOffset, file.end(), fill);
  return file;
}

Bytes AsymmetricBlock(bool bright) {
  constexpr int kSide = 120;
  Bytes block(kSide * kSide);
  for (int row = 0; row < kSide; ++row)
    for (int column = 0; column < kSide; ++column)
      block[static_cast<std::size_t>(row * kSide + column)] = static_cast<std::uint8_t>(
          bright ? (row * 2 + column / 8) % 256 : (row + column / 8) % 100);
  // The formulas above reach at most 238 + 14 = 252 and 99, so this is the only 255 in the block.
  block[5] = 255;
  return block;
}

Bytes ViewedRows(const Bytes& bitmap_pixels) {
  constexpr int kSide = 120;
  Bytes viewed;
  for (int row = kSide - 1; row >= 0; --row)
    viewed.insert(viewed.end(), bitmap_pixels.begin() + row * kSide,
                  bitmap_pixels.begin() + (row + 1) * kSide);
  return viewed;
}

double ModelAreaAverage(const Bytes& picture, int side, int row, int column) {
  constexpr int kSide = 120;
  const double scale = static_cast<double>(kSide) / side;
  auto overlap = [&](int i, int j) {
    // The length shared by picture pixel i and square j along one axis, or zero when they are
    // apart. At side 64 a square is 1.875 wide, so pixel 1 gives 0.875 to square 0 and 0.125 to
    // square 1.
    return std::max(0.0, std::min(i + 1.0, (j + 1) * scale) - std::max<double>(i, j * scale));
  };
  double sum = 0;
  for (int i = 0; i < kSide; ++i)
    for (int k = 0; k < kSide; ++k)
      sum +=
          overlap(i, row) * overlap(k, column) * picture[static_cast<std::size_t>(i * kSide + k)];
  return sum / (scale * scale);
}

unsigned PromisedWorkers() {
  // hardware_concurrency may return 0 when the count is unknown, which gives 2; three cores give 6
  // and sixteen give 8.
  return std::clamp(2 * std::thread::hardware_concurrency(), 2u, 8u);
}

}  // namespace ombrix::test
