#include "convert/preview_conversion.h"

#include <algorithm>
#include <string_view>

#include "platform/file_name.h"
#include "platform/folder_listing.h"
#include "platform/in_out_error.h"
#include "platform/input_file.h"
#include "platform/replacement_file.h"

namespace ombrix {
namespace {

// Working storage for the program's whole life, reused by every conversion that does not bring
// its own.
ConversionStorage shared_storage;

const char kOverwriteMessage[] = "Bitmap would overwrite its relief file";
const char kNotOurBitmapMessage[] = "Not a bitmap that Ombrix wrote; left as it is";
const char kFolderAtBitmapMessage[] = "A folder has the bitmap's name";
const char kLinkMessage[] = "A link at the bitmap's name; left as it is";

// Raised by a replacement's check that finds at the bitmap's name a file holding exactly the
// new bitmap: that file stays, and the new one is dropped.
struct FoundAlreadyRight {
  FileIdentity identity;
};

// Runs `step`, a step on the bitmap's side: a refusal names the bitmap.
template <class Step>
void OnBitmap(const std::string& bitmap_path, Step step) {
  try {
    step();
  } catch (const EInOutError& error) {
    if (!error.Path.empty()) throw;
    throw EInOutError(error.ErrorCode, error.what(), bitmap_path);
  }
}

// Reads the relief's preview into the input block, lets the relief go and maps the block into
// `output_pixels`.
void ReadPreview(InputFile& relief, PreviewBlock input_block, PreviewBlock output_pixels) {
  relief.ReadAt(relief.Size() - kPreviewOffsetFromEnd, input_block);
  relief.Close();
  StretchPreview(input_block, output_pixels);
}

}  // namespace

ConversionStorage::ConversionStorage() {
  std::copy(GreyBitmapHeader.begin(), GreyBitmapHeader.end(), bitmap.begin());
  std::copy(GreyPalette.begin(), GreyPalette.end(), bitmap.begin() + kBitmapHeaderSize);
}

void StretchPreview(PreviewBlock input_block, PreviewBlock output_pixels) {
  // Both loops are written so that the compiler turns them into vector code at -O2 for the
  // plain x86-64 instruction set: no branch, no table lookup, and no way for the two blocks to
  // overlap, which would force the compiler to check at run time.
  std::uint8_t max = 0;
  for (std::uint8_t& b : input_block) {
    // All ones unless b is 255; masking with it turns 255 into 0 without a branch.
    const auto keep = static_cast<std::uint8_t>(-static_cast<std::uint8_t>(b != 255));
    b &= keep;
    max = std::max(max, b);
  }

  if (max >= kStretchThreshold) {
    std::copy(input_block.begin(), input_block.end(), output_pixels.begin());
    return;
  }
  if (max == 0) {
    std::fill(output_pixels.begin(), output_pixels.end(), kStretchFloor);
    return;
  }

  // Stretching divides by max. A division per pixel is slow, and a lookup per pixel cannot use
  // vector instructions; a 16-bit multiplication by a factor made for each max at compile time
  // gives the same quotient for every b <= max:
  // - max above 120: b * 240 / max = b + b * (240 - max) / max, and the second term is
  //   (b * f) >> 16 with f = ((240 - max) << 16) / max + 1, below 65536.
  // - max up to 120: b * 240 / max is (b * f) >> n with f = (240 << n) / max + 1 and n the
  //   largest that keeps f below 65536 (n >= 8, taken as (((b << 8) * f) >> 16) >> (n - 8)).
  // f exceeds the exact ratio times 2^n (n = 16 above 120) by less than 1, so the product
  // overshoots by less than b / 2^n; as 2^n > max * max, that is less than 1 / max. The exact
  // quotient's fraction is a multiple of 1 / max below 1: the overshoot never reaches the next
  // whole number.
  struct Factor {
    std::uint16_t factor;
    std::uint16_t shift;
  };
  static constexpr std::array<Factor, kStretchThreshold> kFactors = [] {
    std::array<Factor, kStretchThreshold> factors{};
    for (std::uint32_t m = 1; m < kStretchThreshold; ++m) {
      if (m > kStretchThreshold / 2) {
        factors[m].factor = static_cast<std::uint16_t>(((kStretchThreshold - m) << 16) / m + 1);
      } else {
        std::uint32_t n = 16;
        while ((std::uint32_t{kStretchThreshold} << n) / m + 1 > 0xFFFF) --n;
        factors[m] = {static_cast<std::uint16_t>((std::uint32_t{kStretchThreshold} << n) / m + 1),
                      static_cast<std::uint16_t>(n - 8)};
      }
    }
    return factors;
  }();
  const Factor factor = kFactors[max];
  // Read from the table as a 16-bit number, the factor keeps the multiplication at 16 bits.
  const auto high_half = [&](std::uint16_t x) {
    return static_cast<std::uint16_t>((std::uint32_t{x} * factor.factor) >> 16);
  };

  // Each run of pixels is mapped into a local buffer first, which the compiler can see overlaps
  // neither block.
  const auto map_pixels = [&](auto map) {
    constexpr std::size_t kRun = 240;
    for (std::size_t start = 0; start < kPreviewSize; start += kRun) {
      std::array<std::uint8_t, kRun> run;
      for (std::size_t i = 0; i < kRun; ++i) run[i] = map(std::uint16_t{input_block[start + i]});
      std::copy(run.begin(), run.end(), output_pixels.begin() + start);
    }
  };
  if (max > kStretchThreshold / 2) {
    map_pixels([&](std::uint16_t b) {
      return static_cast<std::uint8_t>(b + high_half(b) + kStretchFloor);
    });
  } else {
    map_pixels([&](std::uint16_t b) {
      const auto shifted = static_cast<std::uint16_t>(b << 8);
      return static_cast<std::uint8_t>((high_half(shifted) >> factor.shift) + kStretchFloor);
    });
  }
}

bool KeptAsTheUsers(const EInOutError& error) {
  const std::string_view message = error.what();
  return error.ErrorCode == kFileAccessDenied &&
         (message == kNotOurBitmapMessage || message == kLinkMessage);
}

bool StartsAsOmbrixBitmap(std::span<const std::uint8_t> head, std::uint64_t size) {
  if (size != kBitmapFileSize || head.size() != kPixelOffset) return false;
  return std::equal(GreyBitmapHeader.begin(), GreyBitmapHeader.end(), head.begin()) &&
         std::equal(GreyPalette.begin(), GreyPalette.end(), head.begin() + kBitmapHeaderSize);
}

bool IsOmbrixBitmap(const std::string& path) {
  try {
    InputFile file(path);
    if (file.Size() != static_cast<std::int64_t>(kBitmapFileSize)) return false;
    std::array<std::uint8_t, kPixelOffset> head;
    file.ReadAt(0, head);
    return StartsAsOmbrixBitmap(head, kBitmapFileSize);
  } catch (const EInOutError& error) {
    // Any other refusal (too many open files, say) tells nothing of whose the file is.
    if (error.ErrorCode == kFileAccessDenied || error.ErrorCode == kReadBeyondEnd) return false;
    throw;
  }
}

namespace {

FileIdentity ReadPreviewOf(const std::string& relief_path, PreviewBlock output_pixels,
                           FollowLinks links) {
  // One block per thread: a catalogue's workers read previews at once.
  thread_local std::array<std::uint8_t, kPreviewSize> input_block;
  InputFile relief(relief_path, links);
  ReadPreview(relief, input_block, output_pixels);
  return relief.Identity();
}

}  // namespace

void ReadReliefPreview(const std::string& relief_path, PreviewBlock output_pixels,
                       FollowLinks links) {
  ReadPreviewOf(relief_path, output_pixels, links);
}

void ReadReliefPreview(const std::string& relief_path, PreviewBlock output_pixels,
                       FileIdentity& relief_identity) {
  relief_identity = ReadPreviewOf(relief_path, output_pixels, FollowLinks::Any);
}

void PreparedBitmap::Prepare(const std::string& relief_path, const std::string& bitmap_path,
                             TargetFolder& folder, ConversionStorage& storage, Overwrite overwrite,
                             bool update, FollowLinks links) {
  file_.reset();
  committed_ = false;
  relief_key_.reset();
  left_alone_ = LeftAlone::No;
  left_alone_key_.reset();
  if (relief_path == bitmap_path)
    throw EInOutError(kFileAccessDenied, kOverwriteMessage, bitmap_path);
  if (update) {
    if (const std::optional<MadeFrom> files = UpToDate(bitmap_path, kBitmapFileSize, relief_path)) {
      left_alone_ = LeftAlone::UpToDate;
      relief_key_ = SameFileKey(relief_path, files->source);
      left_alone_key_ = SameFileKey(bitmap_path, files->made);
      return;
    }
  }

  // The relief first, so that its refusals come before the bitmap's whichever way the bitmap
  // is put in place.
  FileIdentity relief_identity;
  FileReaders relief_readers;
  std::optional<FileTime> relief_modified;
  {
    InputFile relief(relief_path, links);
    relief_identity = relief.Identity();
    if (update) relief_modified = relief.Modified();
    relief_readers = relief.Readers();
    relief_key_ = SameFileKey(relief_path, relief_identity);
    ReadPreview(relief, storage.input_block, storage.output_pixels());
  }
  // Finding out costs reading it; the relief itself at the name is refused below. Where the
  // folder's last bitmap was new, this one most likely is too: rather than look for a file at
  // the name, the check below compares what the new file finds there when it takes its place,
  // and a new bitmap costs no call more than writing it.
  std::shared_ptr<const std::array<std::uint8_t, kBitmapFileSize>> compare_late;
  if (update || !folder.FindsTargetsLate()) {
    if (const std::optional<FileIdentity> kept =
            FileHoldsAlready(bitmap_path, storage.bitmap, relief_readers, relief_modified);
        kept && *kept != relief_identity) {
      left_alone_ = LeftAlone::AlreadyRight;
      left_alone_key_ = SameFileKey(bitmap_path, *kept);
      return;
    }
  } else {
    compare_late =
        std::make_shared<const std::array<std::uint8_t, kBitmapFileSize>>(storage.bitmap);
  }
  // Asked when an existing bitmap is found, which may be only when it is this one's turn.
  // The check may be asked at commit time: it keeps its own copy of the name and the bytes.
  const auto check = [relief_identity, overwrite, bitmap_path, compare_late,
                      relief_readers](const FileStatus& existing) {
    if (existing.identity == relief_identity)
      throw EInOutError(kFileAccessDenied, kOverwriteMessage);
    if (existing.link) throw EInOutError(kFileAccessDenied, kLinkMessage);
    if (compare_late && existing.regular && existing.size == kBitmapFileSize) {
      if (const std::optional<FileIdentity> kept =
              FileHoldsAlready(bitmap_path, *compare_late, relief_readers);
          kept && *kept == existing.identity)
        throw FoundAlreadyRight{*kept};
    }
    // Looked at only once something other than a file is found there.
    if (!existing.regular && IsFolder(bitmap_path))
      throw EInOutError(kFileAccessDenied, kFolderAtBitmapMessage);
    if (overwrite == Overwrite::OwnBitmaps && existing.regular && existing.size != 0 &&
        !(existing.size == kBitmapFileSize && IsOmbrixBitmap(bitmap_path)))
      throw EInOutError(kFileAccessDenied, kNotOurBitmapMessage);
  };
  try {
    OnBitmap(bitmap_path, [&] {
      // No one who may not read the relief may read its bitmap.
      file_.emplace(bitmap_path, folder, check, relief_readers);
      file_->Write(storage.bitmap);
      file_->Finish();
    });
  } catch (const FoundAlreadyRight& found) {
    file_.reset();
    LeaveAlone(bitmap_path, found.identity);
  } catch (...) {
    file_.reset();  // a half-written file goes at once
    throw;
  }
}

void PreparedBitmap::LeaveAlone(const std::string& bitmap_path, const FileIdentity& identity) {
  left_alone_ = LeftAlone::AlreadyRight;
  left_alone_key_ = SameFileKey(bitmap_path, identity);
}

std::optional<std::string> PreparedBitmap::replaced_key() const {
  if (!file_) return std::nullopt;
  return SameFileKey(file_->target(), file_->replaced());
}

void PreparedBitmap::Commit() {
  if (left_alone_ != LeftAlone::No) {
    committed_ = true;
    return;
  }
  try {
    OnBitmap(file_->target(), [&] { file_->Commit(); });
  } catch (const FoundAlreadyRight& found) {
    // Found only now, and left as it is: the new file goes unused.
    const std::string bitmap_path = file_->target();
    file_.reset();
    LeaveAlone(bitmap_path, found.identity);
  } catch (...) {
    file_.reset();  // after a refused rename there is nothing left to commit
    throw;
  }
  committed_ = true;
}

void ConvertReliefPreview(const std::string& relief_path, const std::string& bitmap_path) {
  TargetFolders folders;
  PreparedBitmap bitmap;
  bitmap.Prepare(relief_path, bitmap_path, folders.For(bitmap_path), shared_storage);
  bitmap.Commit();
}

}  // namespace ombrix
