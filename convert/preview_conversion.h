#pragma once

// One relief file's preview picture -> one 8-bit grey BMP file.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/file_status.h"
#include "platform/in_out_error.h"
#include "platform/input_file.h"
#include "platform/replacement_file.h"

namespace ombrix {

inline constexpr int kPreviewSide = 120;
inline constexpr std::size_t kPreviewSize = kPreviewSide * kPreviewSide;  // 14400
// The preview starts this many bytes before the end of a relief file; its last four bytes follow.
inline constexpr std::int64_t kPreviewOffsetFromEnd = 14404;

inline constexpr std::size_t kBitmapHeaderSize = 54;
inline constexpr std::size_t kPaletteSize = 256 * 4;
inline constexpr std::size_t kPixelOffset = kBitmapHeaderSize + kPaletteSize;  // 1078
inline constexpr std::size_t kBitmapFileSize = kPixelOffset + kPreviewSize;    // 15478

// Darker previews than this are stretched; from it up they are copied.
inline constexpr int kStretchThreshold = 240;
// Black after stretching: a stretched picture spans kStretchFloor..255.
inline constexpr int kStretchFloor = 15;

namespace detail {

constexpr std::array<std::uint8_t, kBitmapHeaderSize> MakeGreyBitmapHeader() {
  std::array<std::uint8_t, kBitmapHeaderSize> header{};
  std::size_t at = 0;
  auto put = [&](std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) header[at++] = static_cast<std::uint8_t>(value >> (8 * i));
  };
  // File header
  put('B', 1);              // Signature
  put('M', 1);              //
  put(kBitmapFileSize, 4);  // FileSize
  put(0, 2);                // Reserved1
  put(0, 2);                // Reserved2
  put(kPixelOffset, 4);     // DataOffset
  // Information header
  put(40, 4);            // InfoHeaderSize
  put(kPreviewSide, 4);  // ImageWidth
  put(kPreviewSide, 4);  // ImageHeight (positive: the first stored row is the bottom one)
  put(1, 2);             // Planes
  put(8, 2);             // BitsPerPixel
  put(0, 4);             // Compression (none)
  put(kPreviewSize, 4);  // ImageSize
  put(3780, 4);          // XPixelsPerMeter
  put(3780, 4);          // YPixelsPerMeter
  put(256, 4);           // ColorsUsed
  put(0, 4);             // ImportantColors
  return header;
}

constexpr std::array<std::uint8_t, kPaletteSize> MakeGreyPalette() {
  std::array<std::uint8_t, kPaletteSize> palette{};
  for (std::size_t k = 0; k < 256; ++k) {
    palette[4 * k + 0] = static_cast<std::uint8_t>(k);  // blue
    palette[4 * k + 1] = static_cast<std::uint8_t>(k);  // green
    palette[4 * k + 2] = static_cast<std::uint8_t>(k);  // red
    palette[4 * k + 3] = 0;                             // reserved
  }
  return palette;
}

}  // namespace detail

inline constexpr std::array<std::uint8_t, kBitmapHeaderSize> GreyBitmapHeader =
    detail::MakeGreyBitmapHeader();
inline constexpr std::array<std::uint8_t, kPaletteSize> GreyPalette = detail::MakeGreyPalette();

using PreviewBlock = std::span<std::uint8_t, kPreviewSize>;

// The pixel rule: every 255 in `input_block` becomes 0 (in place); then, with `max` the largest
// byte left, the block is copied when max >= 240 and otherwise stretched to b * 240 / max + 15
// (rounded down). A block of nothing but 0 and 255 (max = 0) becomes all 15.
void StretchPreview(PreviewBlock input_block, PreviewBlock output_pixels);

// The pixels the bitmap of the relief at `relief_path` would hold, read and mapped by the same
// rules as ConvertReliefPreview, without writing anything; any number of threads may read at
// once. The relief is opened following `links`. Raises EInOutError on any failure.
void ReadReliefPreview(const std::string& relief_path, PreviewBlock output_pixels,
                       FollowLinks links = FollowLinks::Any);
// The same, and the identity of the file that was read, taken from the open file: a second look
// by name could meet another file.
void ReadReliefPreview(const std::string& relief_path, PreviewBlock output_pixels,
                       FileIdentity& relief_identity);

// The fixed storage one conversion works in: one per thread that converts, made once and reused
// for every file it converts.
struct ConversionStorage {
  ConversionStorage();

  std::array<std::uint8_t, kPreviewSize> input_block;
  // A whole bitmap file: header and palette, put in once when the storage is made, then the
  // pixels of the file in hand, so that the file goes out in one piece.
  std::array<std::uint8_t, kBitmapFileSize> bitmap;
  PreviewBlock output_pixels() { return PreviewBlock(bitmap.data() + kPixelOffset, kPreviewSize); }
};

// Whether `head`, the first kPixelOffset bytes (or fewer) of a file of `size` bytes, is how every
// bitmap this program writes starts: its length, header and grey palette.
bool StartsAsOmbrixBitmap(std::span<const std::uint8_t> head, std::uint64_t size);
// Whether the file at `path` is one this program wrote, as far as its content tells: a picture
// of the user's own of the same size and dimensions has another palette or header. A file this
// user may not read is not; any other refusal raises EInOutError.
bool IsOmbrixBitmap(const std::string& path);

// Which files already at a bitmap's name a conversion replaces: a bitmap this program wrote
// (IsOmbrixBitmap); any other file there (a picture of the user's own) is kept and the conversion
// fails, unless told to replace anything. An empty file is taken as a bitmap to be. A link at the
// name is never replaced nor written through, whatever it leads to.
enum class Overwrite { OwnBitmaps, Anything };

// Whether `error` is the refusal of a relief whose bitmap's name holds a file of the user's (not
// a bitmap this program wrote, or a link), which is kept as it is.
bool KeptAsTheUsers(const EInOutError& error);

// One relief's bitmap, written in full beside its place (without a name where the file system
// allows), waiting for its turn to take that place. Dropped before Commit(), it leaves nothing
// behind and the old bitmap stays exactly as it was. A refusal of the bitmap rather than the
// relief names the bitmap (EInOutError::Path).
class PreparedBitmap {
 public:
  PreparedBitmap() = default;
  PreparedBitmap(const PreparedBitmap&) = delete;
  PreparedBitmap& operator=(const PreparedBitmap&) = delete;

  // Reads the relief at `relief_path` and writes the bitmap for `bitmap_path`, whose folder is
  // `folder`, in full. The relief is only ever read. Raises EInOutError on any failure, and then
  // nothing is left behind. An existing bitmap is refused (the relief itself, or not one this
  // program wrote unless `overwrite` says so) here or by Commit(). A bitmap that already holds
  // exactly what would be written is left as it is, and nothing is written (already_right()).
  //
  // With `update`, a file of a bitmap's size at the bitmap's name that last changed no earlier
  // than the relief is taken as up to date (up_to_date()): the relief is not opened, and the file
  // not read. A bitmap already right whose relief changed later (but not its preview) is given
  // the relief's time of change, so that the next update need not read the relief again.
  // A relief found in a walked folder is opened with FollowLinks::OfTheirOwners.
  void Prepare(const std::string& relief_path, const std::string& bitmap_path, TargetFolder& folder,
               ConversionStorage& storage, Overwrite overwrite = Overwrite::OwnBitmaps,
               bool update = false, FollowLinks links = FollowLinks::Any);
  // Once prepared: SameFileKey of the relief that was read; once committed, of the file the
  // bitmap replaced (a new bitmap may find an old one only then).
  const std::optional<std::string>& relief_key() const { return relief_key_; }
  std::optional<std::string> replaced_key() const;
  // Once prepared: whether the bitmap at the name was already right, or up to date; and then
  // SameFileKey of it (a file that a bitmap committed meanwhile replaces was not looked at in
  // turn).
  bool already_right() const { return left_alone_ == LeftAlone::AlreadyRight; }
  bool up_to_date() const { return left_alone_ == LeftAlone::UpToDate; }
  const std::optional<std::string>& left_alone_key() const { return left_alone_key_; }
  // Lets go of a replaced bitmap held since Commit() (see TargetFolders).
  void LetGo() {
    if (committed_) file_.reset();
  }

  // The bitmap takes its place, replacing an existing one (nothing to do for one already
  // right). Raises EInOutError on failure, and then the new file is gone and the old bitmap
  // stays. A replaced bitmap held open by its
  // folder (TargetFolders) is let go by the next Prepare() or the destructor.
  void Commit();
  // Removes the new file unless it was committed; the old bitmap stays.
  void Drop() {
    if (!committed_) file_.reset();
  }

 private:
  void LeaveAlone(const std::string& bitmap_path, const FileIdentity& identity);

  std::optional<ReplacementFile> file_;
  bool committed_ = false;
  std::optional<std::string> relief_key_;
  enum class LeftAlone { No, AlreadyRight, UpToDate };
  LeftAlone left_alone_ = LeftAlone::No;
  std::optional<std::string> left_alone_key_;
};

// Converts the relief file at `relief_path` into the bitmap file at `bitmap_path`. The relief is
// only ever read. The bitmap appears complete or not at all: an existing one is replaced only
// once the new one is fully written. Raises EInOutError on any failure.
void ConvertReliefPreview(const std::string& relief_path, const std::string& bitmap_path);

}  // namespace ombrix
