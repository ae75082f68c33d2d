/*
 * Checks the conversion of a relief's 120 x 120 preview to a greyscale BMP, from the fixed header
 * and the pixel rule up to whole files on disk. Expected bytes come from the model functions of
 * the test support, and a table of hand-worked values holds both the code and that model to the
 * rule. The file tests work on one relief path and one bitmap path in a scratch folder, so in a
 * loop each case finds what the case before it left. Listing that folder afterwards shows that
 * neither success nor refusal leaves a stray file.
 */
#include "convert/preview_conversion.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/in_out_error.h"
#include "tests/convert_relief_preview_fixture.h"
#include "tests/refusal.h"
#include "tests/test_support.h"

namespace ombrix {
namespace {

using test::Bytes;

// The first 54 bytes are the BMP file header (14) and info header (40). A palette entry has four
// bytes, blue, green, red and a reserved zero, so equal colour bytes make index k the grey level
// k.
TEST(GreyBitmapTest, HeaderAndPaletteAreTheFixedBmpLayout) {
  const Bytes expected = test::ModelBitmap(Bytes(kPreviewSize, 0));
  EXPECT_EQ(Bytes(GreyBitmapHeader.begin(), GreyBitmapHeader.end()),
            Bytes(expected.begin(), expected.begin() + 54));
  for (int k = 0; k < 256; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(GreyPalette[4 * k + 0], k);
    EXPECT_EQ(GreyPalette[4 * k + 1], k);
    EXPECT_EQ(GreyPalette[4 * k + 2], k);
    EXPECT_EQ(GreyPalette[4 * k + 3], 0);
  }
}

struct StretchCase {
  const char* name;
  Bytes pattern;   // repeated over the whole block
  Bytes expected;  // the output for the first pattern.size() pixels
};

// GoogleTest finds this overload by argument lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const StretchCase& c, std::ostream* out) {
  *out << c.name;
}

class StretchPreviewTest : public testing::TestWithParam<StretchCase> {};

TEST_P(StretchPreviewTest, MapsEveryPixelByTheRule) {
  Bytes block = test::BlockOf(GetParam().pattern);
  // Taken before the call, because StretchPreview turns the 255s in the block itself to 0.
  const Bytes model = test::ModelPixels(block);
  // No case expects 0xCC (204), so a pixel left unwritten shows up.
  Bytes pixels(kPreviewSize, 0xCC);
  StretchPreview(PreviewBlock(block.data(), kPreviewSize),
                 PreviewBlock(pixels.data(), kPreviewSize));

  EXPECT_EQ(Bytes(pixels.begin(), pixels.begin() + GetParam().expected.size()),
            GetParam().expected);
  EXPECT_EQ(pixels, model);
  // The 255s are gone from the block itself.
  EXPECT_EQ(std::count(block.begin(), block.end(), 255), 0);
}

// The largest value other than 255 decides. From 240 up, values are copied and 255 becomes 0.
// Below that, v becomes 15 + v * 240 / max with the fraction dropped, and 255 counts as 0: with
// max 7, 3 gives 15 + 102 = 117 and 7 gives 255. With max 100, 50 gives 15 + 120 = 135. A block of
// only 0 and 255 has max 0 and comes out as 15 throughout.
INSTANTIATE_TEST_SUITE_P(
    Blocks, StretchPreviewTest,
    testing::Values(StretchCase{"Max240IsCopied", {240, 255, 0, 17, 239}, {240, 0, 0, 17, 239}},
                    StretchCase{"Max254IsCopied", {254, 255, 1}, {254, 0, 1}},
                    StretchCase{"Max239IsStretched", {239, 0, 255, 1}, {255, 15, 15, 16}},
                    StretchCase{"Max100WithZeroAnd255", {0, 255, 50, 100}, {15, 15, 135, 255}},
                    StretchCase{"Max7RoundsDown", {3, 7, 0}, {117, 255, 15}},
                    StretchCase{"Max1", {1, 0}, {255, 15}},
                    StretchCase{"OnlyZeroAnd255GiveTheFloor", {0, 255, 255, 0}, {15, 15, 15, 15}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StretchPreviewTest, AgreesWithTheRuleForEveryMaxAndValue) {
  for (int max = 0; max <= 254; ++max) {
    Bytes block(kPreviewSize);
    // Runs through 0..max over and over, so each value up to max occurs; even 0..254 fits 56 times
    // into 14400 pixels.
    for (std::size_t i = 0; i < block.size(); ++i)
      block[i] = static_cast<std::uint8_t>(i % (max + 1));
    // Puts the maximum in the very last pixel too, where the cycle may end lower: for max 254 it
    // would end on 14399 % 255 = 119.
    block[kPreviewSize - 1] = static_cast<std::uint8_t>(max);
    const Bytes model = test::ModelPixels(block);
    Bytes pixels(kPreviewSize);
    StretchPreview(PreviewBlock(block.data(), kPreviewSize),
                   PreviewBlock(pixels.data(), kPreviewSize));
    // ASSERT stops at the first max that differs, sparing a dump of whole blocks for each one
    // after it.
    ASSERT_EQ(pixels, model) << "max " << max;
  }
}

class ConvertReliefPreviewTest : public test::ConvertReliefPreviewFixture {};

TEST_F(ConvertReliefPreviewTest, WritesTheBitmapByteForByte) {
  struct Case {
    const char* name;
    Bytes pattern;
    std::size_t head;
  } const cases[] = {
      {"exactly 14404 bytes", {0, 255, 50, 100}, 0},
      {"large head before the block", {3, 7, 0, 255}, 1 << 20},
      {"bright block copied", {240, 255, 9}, 77},
      {"all zero and 255", {255, 0}, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes block = test::BlockOf(c.pattern);
    const Bytes relief = test::MakeRelief(block, c.head);
    test::WriteFile(relief_, relief);
    // From the second case on, the previous case's bitmap is still at this name, so this also
    // replaces a bitmap of the program's own.
    ConvertReliefPreview(relief_, bitmap_);
    const Bytes bitmap = test::ReadFile(bitmap_);
    EXPECT_EQ(bitmap.size(), kBitmapFileSize);
    EXPECT_EQ(bitmap, test::ModelBitmap(block));
    EXPECT_EQ(test::ReadFile(relief_), relief) << "the relief changed";

    // Reading alone must give the same stretched pixels that the bitmap holds, not the raw block.
    Bytes pixels(kPreviewSize);
    ReadReliefPreview(relief_, PreviewBlock(pixels.data(), kPreviewSize));
    EXPECT_EQ(pixels, test::ModelPixels(block));
  }
  EXPECT_EQ(folder_.Names(), (std::vector<std::string>{"model.bmp", "model.rlf"}));
}

TEST_F(ConvertReliefPreviewTest, RefusesWhatIsNotAReadableRelief) {
  // Missing file, missing folder, one byte too short.
  ExpectFailure(kFileNotFound, "File not found");
  {
    // A missing folder gives a different code from a missing file in a folder that exists.
    const std::string missing = folder_ / "no-such-folder/model.rlf";
    const EInOutError error = test::RefusalOf(
        [&] { ConvertReliefPreview(missing, folder_ / "no-such-folder/model.bmp"); });
    EXPECT_EQ(error.ErrorCode, kInvalidFilename);
    EXPECT_STREQ(error.what(), "Invalid filename");
  }
  // The shortest relief that converts has 14404 bytes, as the case with no head above shows.
  test::WriteFile(relief_, Bytes(14403, 1));
  ExpectFailure(131, "I/O error 131");
  EXPECT_EQ(folder_.Names(), (std::vector<std::string>{"model.rlf"}));
}

// Only a bitmap this program wrote (its length, header and grey palette) or an empty file at the
// bitmap's name is taken for an earlier bitmap of this program; any other file there is the
// user's own and kept, unless told otherwise: also a 120 x 120 picture of 256 colours, which has
// the very length.
TEST_F(ConvertReliefPreviewTest, ReplacesOnlyBitmapsThisProgramWrote) {
  const Bytes block = test::BlockOf({9, 200});
  test::WriteFile(relief_, test::MakeRelief(block));
  const Bytes ours = test::OldBitmap(0x4F);
  Bytes coloured = ours;  // the same picture with a palette of colours
  // Byte 54 + 28 + 2 is the red of entry 7: flipping its top bit turns grey 7, 7, 7 into red 135,
  // while the length and header stay the same.
  coloured[kBitmapHeaderSize + 4 * 7 + 2] ^= 0x80;
  Bytes other_header = ours;  // another resolution in the header
  other_header[38] = 0x13;
  Bytes shorter(ours.begin(), ours.end() - 1);
  struct Case {
    const char* name;
    Bytes existing;
    Overwrite overwrite;
    bool replaced;
  } const cases[] = {
      {"empty", {}, Overwrite::OwnBitmaps, true},
      {"ours", ours, Overwrite::OwnBitmaps, true},
      {"coloured palette", coloured, Overwrite::OwnBitmaps, false},
      {"other header", other_header, Overwrite::OwnBitmaps, false},
      {"same length, other bytes", Bytes(kBitmapFileSize, 0x4F), Overwrite::OwnBitmaps, false},
      {"ours but a byte short", shorter, Overwrite::OwnBitmaps, false},
      {"a byte longer", Bytes(kBitmapFileSize + 1, 0x4F), Overwrite::OwnBitmaps, false},
      {"one byte", Bytes(1, 0x4F), Overwrite::OwnBitmaps, false},
      {"large", Bytes(100'000, 0x4F), Overwrite::OwnBitmaps, false},
      {"large, forced", Bytes(100'000, 0x4F), Overwrite::Anything, true},
      {"coloured palette, forced", coloured, Overwrite::Anything, true},
  };
  // One storage serves all the cases, so a refusal must leave it fit for the next conversion.
  ConversionStorage storage;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes& own = c.existing;
    test::WriteFile(bitmap_, own);
    try {
      TargetFolders folders;
      PreparedBitmap bitmap;
      bitmap.Prepare(relief_, bitmap_, folders.For(bitmap_), storage, c.overwrite);
      bitmap.Commit();
      // Reached only when neither Prepare nor Commit threw; a refusal from either lands in the
      // handler below.
      EXPECT_TRUE(c.replaced) << "replaced";
    } catch (const EInOutError& error) {
      EXPECT_FALSE(c.replaced) << error.what();
      EXPECT_EQ(error.ErrorCode, kFileAccessDenied);
      EXPECT_STREQ(error.what(), "Not a bitmap that Ombrix wrote; left as it is");
      EXPECT_EQ(error.Path, bitmap_);
    }
    // After a refusal the earlier file must still hold its own bytes, not merely exist.
    EXPECT_EQ(test::ReadFile(bitmap_), c.replaced ? test::ModelBitmap(block) : own);
    EXPECT_EQ(folder_.Names(), (std::vector<std::string>{"model.bmp", "model.rlf"}));
  }
}

// A failure names the file that was refused: the relief when it could not be read, the bitmap
// when it could not be written.
TEST_F(ConvertReliefPreviewTest, AFailureNamesTheRefusedFile) {
  // No relief has been written yet, so reading is what fails here.
  try {
    ConvertReliefPreview(relief_, bitmap_);
    ADD_FAILURE() << "no error";
  } catch (const EInOutError& error) {
    EXPECT_EQ(error.Path, "");  // the relief, which the caller named
  }
  test::WriteFile(relief_, test::MakeRelief(test::BlockOf({1})));
  // With a readable relief now in place, a folder at the bitmap's name leaves the writing as the
  // step that fails.
  std::filesystem::create_directory(test::FsPath(bitmap_));
  try {
    ConvertReliefPreview(relief_, bitmap_);
    ADD_FAILURE() << "no error";
  } catch (const EInOutError& error) {
    EXPECT_EQ(error.ErrorCode, kFileAccessDenied);
    EXPECT_EQ(error.Path, bitmap_);
  }
}

}  // namespace
}  // namespace ombrix
