#include "convert/batch_conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <tuple>
#include <utility>

#include "convert/preview_conversion.h"
#include "platform/file_faults.h"
#include "platform/in_out_error.h"
#include "tests/batch_in_turn.h"
#include "tests/numbered_reliefs.h"
#include "tests/refusal.h"
#include "tests/test_support.h"

namespace ombrix {
namespace {

using test::Bytes;

TEST(ConvertReliefsTest, ConvertsInTheGivenOrder) {
  test::ScratchFolder folder;
  // Both reliefs have the bitmap x.bmp: the one converted last decides what it holds.
  const std::vector<std::string> paths = {folder / "x.rlf", folder / "x.abc"};
  test::WriteFile(paths[0], test::MakeRelief(test::BlockOf({1})));
  test::WriteFile(paths[1], test::MakeRelief(test::BlockOf({2, 3})));
  ConvertReliefs(paths);
  EXPECT_EQ(test::ReadFile(folder / "x.bmp"), test::ModelBitmap(test::BlockOf({2, 3})));

  ConvertReliefs(std::vector<std::string>{paths[1], paths[0]});
  EXPECT_EQ(test::ReadFile(folder / "x.bmp"), test::ModelBitmap(test::BlockOf({1})));
}

TEST(ConvertReliefsTest, TheFirstFailureEndsTheBatch) {
  test::ScratchFolder folder;
  const std::vector<std::string> paths = {folder / "one.rlf", folder / "two.rlf",
                                          folder / "three.rlf"};
  test::WriteFile(paths[0], test::MakeRelief(test::BlockOf({100, 50})));
  test::WriteFile(paths[2], test::MakeRelief(test::BlockOf({7})));
  const EInOutError error = test::RefusalOf([&] { ConvertReliefs(paths); });
  EXPECT_EQ(error.ErrorCode, kFileNotFound);
  EXPECT_EQ(test::ReadFile(folder / "one.bmp"), test::ModelBitmap(test::BlockOf({100, 50})));
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"one.bmp", "one.rlf", "three.rlf"}));
}

TEST(ConvertReliefsTest, AnEmptyListDoesNothing) {
  test::ScratchFolder folder;
  ConvertReliefs({});
  EXPECT_TRUE(folder.Names().empty());
}

// A folder of numbered reliefs, each with an old bitmap beside it.
struct Batch : test::NumberedReliefs {
  static constexpr std::size_t kFiles = 40;
  Batch() : NumberedReliefs(kFiles) {}
};

// Every promise of the batch, whatever the number of workers.
class RunBatchTest : public testing::TestWithParam<unsigned> {
 protected:
  static constexpr std::size_t kFiles = Batch::kFiles;
  Batch batch_;

  void TearDown() override { file_faults::Clear(); }

  BatchOptions Options() const {
    BatchOptions options;
    options.workers = GetParam();
    return options;
  }
};

TEST_P(RunBatchTest, ConvertsEveryFileAndReportsProgressInOrder) {
  BatchOptions options = Options();
  std::vector<std::size_t> done_seen;
  std::vector<const std::string*> current_seen;
  // Named, the temporary files in flight can be counted: two per worker at most, the one in
  // hand and one waiting for its turn.
  test::NameEveryTemporary();
  std::size_t most_temporaries = 0;
  options.on_progress = [&](const BatchProgress& progress) {
    EXPECT_EQ(progress.total, kFiles);
    done_seen.push_back(progress.done);
    current_seen.push_back(progress.current);
    most_temporaries = std::max(most_temporaries, batch_.Temporaries());
  };
  const BatchOutcome outcome = RunBatch(batch_.reliefs, options);

  EXPECT_EQ(outcome.converted, kFiles);
  EXPECT_FALSE(outcome.failure);
  EXPECT_FALSE(outcome.cancelled);
  for (std::size_t i = 0; i < kFiles; ++i) EXPECT_TRUE(batch_.Converted(i)) << i;
  ASSERT_EQ(done_seen.size(), kFiles + 1);
  for (std::size_t i = 0; i < kFiles; ++i) {
    EXPECT_EQ(done_seen[i], i);
    EXPECT_EQ(current_seen[i], &batch_.reliefs[i]);
  }
  EXPECT_EQ(done_seen.back(), kFiles);
  EXPECT_EQ(current_seen.back(), nullptr);
  EXPECT_LE(most_temporaries, 2 * GetParam());
  EXPECT_EQ(batch_.Temporaries(), 0u);
}

TEST_P(RunBatchTest, TheFirstFailureInListOrderEndsTheBatchAsIfInTurn) {
  // Each way a file can fail in the middle: reading the relief, creating the bitmap, and the
  // rename that puts it in place (the calling thread renames in list order, so the fifth
  // rename is the fifth file's).
  constexpr std::size_t kFailing = 4;
  struct Case {
    const char* name;
    void (*plant)(const Batch&);
    int code;
    bool failing_bitmap_untouched;
    bool bitmap_refused;  // the failure names the bitmap, not the relief
  } const cases[] = {
      {"relief missing", [](const Batch& b) { std::remove(b.reliefs[kFailing].c_str()); },
       kFileNotFound, true, false},
      {"bitmap is a folder",
       [](const Batch& b) {
         std::remove(b.bitmaps[kFailing].c_str());
         std::filesystem::create_directory(b.bitmaps[kFailing]);
       },
       kFileAccessDenied, false, true},
      {"rename refused",
       [](const Batch&) {
         file_faults::FailStep(FileStep::Rename, test::AccessDeniedError(), kFailing + 1);
       },
       kFileAccessDenied, true, true},
      {"bitmap not written by this program",
       [](const Batch& b) { test::WriteFile(b.bitmaps[kFailing], Bytes(15477, 0xEE)); },
       kFileAccessDenied, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Batch batch;
    c.plant(batch);
    BatchOptions options = Options();
    std::vector<std::size_t> reported;
    options.on_failure = [&](const BatchFailure& failure) { reported.push_back(failure.index); };
    const BatchOutcome outcome = RunBatch(batch.reliefs, options);
    file_faults::Clear();

    EXPECT_EQ(outcome.converted, kFailing);
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(outcome.failure->index, kFailing);
    EXPECT_EQ(outcome.failure->path,
              c.bitmap_refused ? batch.bitmaps[kFailing] : batch.reliefs[kFailing]);
    EXPECT_EQ(outcome.failure->error.ErrorCode, c.code);
    EXPECT_EQ(reported, std::vector<std::size_t>{kFailing});
    for (std::size_t i = 0; i < kFailing; ++i) EXPECT_TRUE(batch.Converted(i)) << i;
    if (c.failing_bitmap_untouched) {
      EXPECT_TRUE(batch.Untouched(kFailing));
    }
    for (std::size_t i = kFailing + 1; i < kFiles; ++i) EXPECT_TRUE(batch.Untouched(i)) << i;
    EXPECT_EQ(batch.Temporaries(), 0u);
  }
}

TEST_P(RunBatchTest, KeepGoingTriesEveryFileAndReportsFailuresInListOrder) {
  const std::vector<std::size_t> failing = {1, 9, 10, 33};
  for (std::size_t i : failing) std::remove(batch_.reliefs[i].c_str());
  BatchOptions options = Options();
  options.keep_going = true;
  std::vector<std::size_t> reported;
  options.on_failure = [&](const BatchFailure& failure) {
    EXPECT_EQ(failure.error.ErrorCode, kFileNotFound);
    reported.push_back(failure.index);
  };
  const BatchOutcome outcome = RunBatch(batch_.reliefs, options);

  EXPECT_EQ(reported, failing);
  ASSERT_TRUE(outcome.failure);
  EXPECT_EQ(outcome.failure->index, failing.front());
  EXPECT_EQ(outcome.converted, kFiles - failing.size());
  for (std::size_t i = 0; i < kFiles; ++i) {
    const bool fails = std::find(failing.begin(), failing.end(), i) != failing.end();
    EXPECT_TRUE(fails ? batch_.Untouched(i) : batch_.Converted(i)) << i;
  }
  EXPECT_EQ(batch_.Temporaries(), 0u);
}

TEST_P(RunBatchTest, ACancelEndsTheBatchAfterTheFileInHand) {
  constexpr std::size_t kInHand = 6;
  std::atomic<bool> cancel{false};
  BatchOptions options = Options();
  options.cancel = &cancel;
  std::size_t last_done = 0;
  options.on_progress = [&](const BatchProgress& progress) {
    if (progress.current == &batch_.reliefs[kInHand]) cancel = true;
    last_done = progress.done;
  };
  const BatchOutcome outcome = RunBatch(batch_.reliefs, options);

  EXPECT_TRUE(outcome.cancelled);
  EXPECT_FALSE(outcome.failure);
  EXPECT_EQ(outcome.converted, kInHand + 1);
  EXPECT_EQ(last_done, kInHand + 1);
  for (std::size_t i = 0; i <= kInHand; ++i) EXPECT_TRUE(batch_.Converted(i)) << i;
  for (std::size_t i = kInHand + 1; i < kFiles; ++i) EXPECT_TRUE(batch_.Untouched(i)) << i;
  EXPECT_EQ(batch_.Temporaries(), 0u);
}

TEST_P(RunBatchTest, FilesSharingABitmapTakeItInListOrder) {
  // x.rlf, x.abc and x.xyz all make x.bmp; the last in the list decides what it holds.
  const std::vector<std::string> paths = {batch_.folder / "x.rlf", batch_.reliefs[0],
                                          batch_.folder / "x.abc", batch_.reliefs[1],
                                          batch_.folder / "x.xyz"};
  for (std::size_t k : {0, 2, 4})
    test::WriteFile(paths[k], test::MakeRelief(test::BlockOf({static_cast<std::uint8_t>(k)})));
  const BatchOutcome outcome = RunBatch(paths, Options());
  EXPECT_EQ(outcome.converted, paths.size());
  EXPECT_EQ(test::ReadFile(batch_.folder / "x.bmp"), test::ModelBitmap(test::BlockOf({4})));
  EXPECT_TRUE(batch_.Converted(0));
  EXPECT_TRUE(batch_.Converted(1));
}

// A long list in one folder, laid out so that the window of files in flight wraps many times:
// reliefs that share a bitmap at every distance, the same relief listed again, missing reliefs,
// short ones, a relief that is its own bitmap, and reliefs whose bitmap is, until an earlier
// file replaces it, another name of the relief itself. Returns the list.
std::vector<std::string> MakeTangledList(const test::ScratchFolder& folder) {
  constexpr int kEntries = 300;
  const char* const kEndings[] = {"rlf", "abc", "xyz"};
  std::vector<std::string> paths;
  for (int i = 0; i < kEntries; ++i) {
    // Names repeat with a period that changes along the list, so that files sharing a bitmap
    // (g7.rlf, g7.abc, ...) lie 1 to 70 places apart.
    const int group = i < 100 ? i % 13 : (i < 200 ? i % 70 : i / 2);
    const std::string name = "g" + std::to_string(group) + "." + kEndings[i % 3];
    const std::string path = folder / name;
    paths.push_back(path);
    if (test::Exists(path)) continue;  // listed again: the same relief
    if (i % 17 == 5) continue;         // missing
    const auto value = static_cast<std::uint8_t>(i);
    test::WriteFile(path, i % 23 == 7 ? Bytes(100, 1)  // too short to hold a preview
                                      : test::MakeRelief(test::BlockOf({value, 200})));
  }
  paths.insert(paths.begin() + 150, folder / "g3.bmp");  // its own bitmap: refused
  // h7.bmp starts as a second name of the relief h7.abc, which is listed after h7.rlf: in turn,
  // h7.rlf's bitmap has replaced that name by the time h7.abc is converted, so h7.abc converts
  // instead of being refused for overwriting itself.
  for (int k = 0; k < 8; ++k) {
    const std::string stem = folder / ("h" + std::to_string(k) + ".");
    test::WriteFile(stem + "rlf", test::MakeRelief(test::BlockOf({static_cast<std::uint8_t>(k)})));
    test::WriteFile(stem + "abc",
                    test::MakeRelief(test::BlockOf({9, static_cast<std::uint8_t>(k)})));
    std::filesystem::create_hard_link(test::FsPath(stem + "abc"), test::FsPath(stem + "bmp"));
    const std::size_t at = 20 + 35 * static_cast<std::size_t>(k);
    paths.insert(paths.begin() + static_cast<std::ptrdiff_t>(at), stem + "rlf");
    paths.insert(paths.begin() + static_cast<std::ptrdiff_t>(at + 1 + k % 3), stem + "abc");
  }
  return paths;
}

// Whatever the number of workers, a batch that goes on past failures leaves every file exactly
// as converting the list in turn does, and reports the same failures in the same order.
TEST_P(RunBatchTest, ATangledListEndsExactlyAsInTurn) {
  EXPECT_GT(test::ExpectSameAsInTurn(MakeTangledList, GetParam()), 20u);
}

INSTANTIATE_TEST_SUITE_P(Workers, RunBatchTest, testing::Values(1u, 2u, 3u, 8u),
                         [](const auto& info) { return std::to_string(info.param) + "Workers"; });

}  // namespace
}  // namespace ombrix
