// The batch run again over its own bitmaps: a bitmap already right is left exactly as it is (the
// same file, its time of change untouched), and anything else at the name goes the usual way.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "convert/batch_conversion.h"
#include "convert/preview_conversion.h"
#include "platform/file_faults.h"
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
  other_pixel[kBitmapFileSize - 1] ^= 1;  // the last pixel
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

class UpdateTest : public testing::TestWithParam<unsigned> {
 protected:
  void TearDown() override { file_faults::Clear(); }

  BatchOutcome Update(const std::vector<std::string>& reliefs, std::vector<std::size_t>& failed) {
    BatchOptions options;
    options.workers = GetParam();
    options.keep_going = true;
    options.update = true;
    options.on_failure = [&](const BatchFailure& failure) { failed.push_back(failure.index); };
    return RunBatch(reliefs, options);
  }
};

// After edits, an update writes exactly the bitmaps whose reliefs changed since; a relief only
// touched gives its time to the bitmap, which stays the same file; and an update right after
// opens no relief at all (each one would fail here if it were opened).
TEST_P(UpdateTest, RewritesExactlyTheChangedBitmapsAndThenOpensNoRelief) {
  enum Edit {
    kNone,
    kNewPreview,
    kTouched,
    kNewPreviewOldTime,
    kBitmapGone,
    kOwnPictureNewer,
    kOwnPictureOlder
  };
  enum Outcome { kLeftAlone, kRewritten, kTimeBroughtForward, kKept };
  const struct Case {
    const char* name;
    Edit edit;
    Outcome outcome;
  } cases[] = {
      {"unchanged", kNone, kLeftAlone},
      {"a new preview", kNewPreview, kRewritten},
      {"touched, the same preview", kTouched, kTimeBroughtForward},
      // Times decide: a relief that looks older than its bitmap is not opened.
      {"a new preview with an old time", kNewPreviewOldTime, kLeftAlone},
      {"its bitmap removed", kBitmapGone, kRewritten},
      // Not read either: kept, as it would be anyway.
      {"a picture of the user's own, newer", kOwnPictureNewer, kLeftAlone},
      {"a picture of the user's own, older", kOwnPictureOlder, kKept},
  };
  const auto old_block = [](std::size_t i) {
    return test::BlockOf({static_cast<std::uint8_t>(i), 99});
  };
  const Bytes new_block = test::BlockOf({200, 1, 2});
  Bytes own_picture = test::OldBitmap(5);
  own_picture[54] = 1;
  const fs::file_time_type relief_time = LongAgo(),
                           bitmap_time = relief_time + std::chrono::hours(1),
                           edit_time = relief_time + std::chrono::hours(2);

  test::ScratchFolder folder;
  std::vector<std::string> reliefs, bitmaps;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    reliefs.push_back(folder / (std::to_string(i) + ".rlf"));
    bitmaps.push_back(folder / (std::to_string(i) + ".bmp"));
    test::WriteFile(reliefs[i], test::MakeRelief(old_block(i)));
  }
  std::vector<std::size_t> failed;
  ASSERT_FALSE(Update(reliefs, failed).failure);
  std::vector<FileIdentity> before;
  std::vector<fs::file_time_type> kept_times;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    fs::last_write_time(test::FsPath(reliefs[i]), relief_time);
    const Case& c = cases[i];
    if (c.edit == kNewPreview || c.edit == kNewPreviewOldTime)
      test::WriteFile(reliefs[i], test::MakeRelief(new_block));
    if (c.edit == kOwnPictureNewer || c.edit == kOwnPictureOlder)
      test::WriteFile(bitmaps[i], own_picture);
    if (c.edit == kBitmapGone) fs::remove(test::FsPath(bitmaps[i]));
    if (c.edit == kNewPreview || c.edit == kTouched)
      fs::last_write_time(test::FsPath(reliefs[i]), edit_time);
    if (c.edit == kNewPreviewOldTime) fs::last_write_time(test::FsPath(reliefs[i]), relief_time);
    if (c.edit != kBitmapGone)
      fs::last_write_time(test::FsPath(bitmaps[i]), c.edit == kOwnPictureOlder
                                                        ? relief_time - std::chrono::hours(1)
                                                        : bitmap_time);
    before.push_back(c.edit == kBitmapGone ? FileIdentity{} : StatusOf(bitmaps[i])->identity);
    // As the file system keeps it, which may be less finely than it was given.
    kept_times.push_back(c.edit == kBitmapGone ? fs::file_time_type{}
                                               : fs::last_write_time(test::FsPath(bitmaps[i])));
  }

  failed.clear();
  const BatchOutcome outcome = Update(reliefs, failed);
  std::vector<std::size_t> expected_failures;
  std::size_t expected_left_alone = 0;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const bool same_file = StatusOf(bitmaps[i])->identity == before[i];
    const fs::file_time_type time = fs::last_write_time(test::FsPath(bitmaps[i]));
    const Bytes held = test::ReadFile(bitmaps[i]);
    switch (c.outcome) {
      case kLeftAlone:
        EXPECT_TRUE(same_file);
        EXPECT_EQ(time, kept_times[i]);
        EXPECT_EQ(held, c.edit == kOwnPictureNewer ? own_picture : test::ModelBitmap(old_block(i)));
        ++expected_left_alone;
        break;
      case kRewritten:
        EXPECT_FALSE(same_file);
        EXPECT_EQ(held, test::ModelBitmap(c.edit == kNewPreview ? new_block : old_block(i)));
        break;
      case kTimeBroughtForward:
        EXPECT_TRUE(same_file);
        EXPECT_EQ(time, fs::last_write_time(test::FsPath(reliefs[i])));
        EXPECT_EQ(held, test::ModelBitmap(old_block(i)));
        ++expected_left_alone;
        break;
      case kKept:
        EXPECT_TRUE(same_file);
        EXPECT_EQ(held, own_picture);
        expected_failures.push_back(i);
        break;
    }
  }
  EXPECT_EQ(failed, expected_failures);
  EXPECT_EQ(outcome.left_alone, expected_left_alone);

  // The picture of the user's own that is older than its relief is the one file still to look at.
  const std::size_t kept = expected_failures.at(0);
  fs::last_write_time(test::FsPath(bitmaps[kept]), edit_time);
  file_faults::FailStep(FileStep::Open, EACCES);
  failed.clear();
  const BatchOutcome again = Update(reliefs, failed);
  EXPECT_TRUE(failed.empty());
  EXPECT_EQ(again.left_alone, std::size(cases));
}

INSTANTIATE_TEST_SUITE_P(Workers, UpdateTest, testing::Values(1u, 4u),
                         testing::PrintToStringParamName());

}  // namespace
}  // namespace ombrix
