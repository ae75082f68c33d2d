// The batch run again over its own bitmaps: a bitmap already right is left exactly as it is (the
// same file, its time of change untouched), and anything else at the name goes the usual way.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "convert/batch_conversion.h"
#include "platform/file_status.h"
#include "platform/in_out_error.h"
#include "tests/test_support.h"

namespace ombrix {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

// Long ago, so that a file written by the test itself could not pass for one left alone.
fs::file_time_type LongAgo() {
  return fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
}

class AlreadyRightTest : public testing::TestWithParam<unsigned> {};

TEST_P(AlreadyRightTest, OnlyABitmapHoldingExactlyWhatWouldBeWrittenIsLeftAlone) {
  enum Outcome { kLeftAlone, kReplaced, kKept };
  const Bytes block = test::BlockOf({3, 140, 255, 77});
  const Bytes right = test::ModelBitmap(block);
  Bytes other_palette = right;
  other_palette[54 + 4 * 9] ^= 1;  // one colour of the palette: a picture of the user's own
  Bytes other_pixel = right;
  other_pixel.back() ^= 1;
  const struct Case {
    const char* name;
    Bytes bitmap;
    bool read_only;
    Outcome outcome;
  } cases[] = {
      {"already right", right, false, kLeftAlone},
      // Nothing needs writing: it is no refusal that nobody may write it.
      {"already right, read-only", right, true, kLeftAlone},
      {"its last pixel wrong", other_pixel, false, kReplaced},
      {"another preview", test::OldBitmap(0x42), false, kReplaced},
      {"empty", {}, false, kReplaced},
      {"another palette", other_palette, false, kKept},
      {"one byte short", Bytes(right.begin(), right.end() - 1), false, kKept},
      {"one byte more",
       [&] {
         Bytes longer = right;
         longer.push_back(0);
         return longer;
       }(),
       false, kKept},
  };

  test::ScratchFolder folder;
  std::vector<std::string> reliefs, bitmaps;
  std::vector<FileIdentity> before;
  const fs::file_time_type long_ago = LongAgo();
  for (const Case& c : cases) {
    const std::string name = folder / std::to_string(reliefs.size());
    reliefs.push_back(name + ".rlf");
    bitmaps.push_back(name + ".bmp");
    test::WriteFile(reliefs.back(), test::MakeRelief(block));
    test::WriteFile(bitmaps.back(), c.bitmap);
    fs::last_write_time(test::FsPath(bitmaps.back()), long_ago);
    if (c.read_only)
      fs::permissions(test::FsPath(bitmaps.back()),
                      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                      fs::perm_options::remove);
    before.push_back(StatusOf(bitmaps.back())->identity);
  }
  const fs::file_time_type long_ago_as_kept = fs::last_write_time(test::FsPath(bitmaps[0]));

  BatchOptions options;
  options.workers = GetParam();
  options.keep_going = true;
  std::vector<std::size_t> failed;
  options.on_failure = [&](const BatchFailure& failure) { failed.push_back(failure.index); };
  const BatchOutcome outcome = RunBatch(reliefs, options);

  std::vector<std::size_t> expected_failures;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::optional<FileStatus> after = StatusOf(bitmaps[i]);
    ASSERT_TRUE(after);
    const bool same_file = after->identity == before[i];
    const bool same_time = fs::last_write_time(test::FsPath(bitmaps[i])) == long_ago_as_kept;
    switch (c.outcome) {
      case kLeftAlone:
        EXPECT_TRUE(same_file && same_time);
        EXPECT_EQ(test::ReadFile(bitmaps[i]), right);
        break;
      case kReplaced:
        EXPECT_FALSE(same_file || same_time);
        EXPECT_EQ(test::ReadFile(bitmaps[i]), right);
        break;
      case kKept:
        EXPECT_TRUE(same_file && same_time);
        EXPECT_EQ(test::ReadFile(bitmaps[i]), c.bitmap);
        expected_failures.push_back(i);
        break;
    }
    if (c.read_only)
      fs::permissions(test::FsPath(bitmaps[i]), fs::perms::owner_write, fs::perm_options::add);
  }
  EXPECT_EQ(failed, expected_failures);
  EXPECT_EQ(outcome.converted, std::size(cases) - expected_failures.size());
}

INSTANTIATE_TEST_SUITE_P(Workers, AlreadyRightTest, testing::Values(1u, 4u),
                         testing::PrintToStringParamName());

}  // namespace
}  // namespace ombrix
