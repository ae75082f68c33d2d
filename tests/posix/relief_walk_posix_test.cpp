// A walk that cannot be led astray: a folder that someone with write access to the tree swaps
// for a link while the batch runs changes nothing of what is read and where bitmaps go.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "convert/relief_list.h"
#include "platform/input_file.h"
#include "tests/test_support.h"

namespace ombrix {
namespace {

// Hands over what the walk finds, and swaps the tree's folder "sub" for a link to the folder
// "elsewhere" beside the tree right after handing over the relief named `when`.
class SwapAfter final : public BatchSource {
 public:
  SwapAfter(BatchSource& walk, std::string when, std::string tree)
      : walk_(walk), when_(std::move(when)), tree_(std::move(tree)) {}

  bool Next(BatchItem& item) override {
    if (!walk_.Next(item)) return false;
    if (item.path == tree_ + "/" + when_) {
      EXPECT_EQ(std::rename((tree_ + "/sub").c_str(), (tree_ + "/moved").c_str()), 0);
      EXPECT_EQ(::symlink("../elsewhere", (tree_ + "/sub").c_str()), 0);
    }
    return true;
  }
  std::size_t FilesAhead() const override { return 0; }

 private:
  BatchSource& walk_;
  const std::string when_;
  const std::string tree_;
};

TEST(ReliefWalkSwapTest, AFolderSwappedForALinkLeadsNowhereElse) {
  struct Case {
    const char* name;
    const char* when;                 // the swap comes right after this relief is handed over
    std::size_t converted;            // of a.rlf and sub/x.rlf
    const char* moved_bitmap_pixels;  // "ours", or "none" when sub/x.rlf was not reached
  } const cases[] = {
      // Listed and opened: its relief is read and its bitmap made in the folder listed, which
      // now has another name.
      {"between listing and converting", "sub/x.rlf", 2, "ours"},
      // Listed in its parent but not yet opened: the link in its place is not walked.
      {"before the folder is opened", "a.rlf", 1, "none"},
  };
  for (const Case& c : cases) {
    for (const unsigned workers : {1u, 4u}) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << workers << " workers");
      test::ScratchFolder folder;
      const std::string tree = folder / "tree";
      std::filesystem::create_directories(test::FsPath(tree + "/sub"));
      std::filesystem::create_directories(test::FsPath(folder / "elsewhere"));
      test::WriteFile(tree + "/a.rlf", test::MakeRelief(test::BlockOf({1})));
      test::WriteFile(tree + "/sub/x.rlf", test::MakeRelief(test::BlockOf({2})));
      test::WriteFile(folder / "elsewhere/x.rlf", test::MakeRelief(test::BlockOf({3})));

      ReliefWalk walk(std::vector<std::string>{tree}, {.recursive = true});
      SwapAfter swapping(walk, c.when, tree);
      BatchOptions options;
      options.workers = workers;
      const BatchOutcome outcome = RunBatch(swapping, options);
      EXPECT_FALSE(outcome.failure);
      EXPECT_EQ(outcome.converted, c.converted);
      EXPECT_TRUE(test::Exists(tree + "/sub"));
      EXPECT_FALSE(test::Exists(folder / "elsewhere/x.bmp"));
      if (std::string(c.moved_bitmap_pixels) == "ours")
        EXPECT_EQ(test::ReadFile(tree + "/moved/x.bmp"), test::ModelBitmap(test::BlockOf({2})));
      else
        EXPECT_FALSE(test::Exists(tree + "/moved/x.bmp"));
      EXPECT_EQ(folder.Names(), (std::vector<std::string>{"elsewhere", "tree"}));
    }
  }
}

// In a walked folder, which others may write, a link is followed only where it is this user's, or
// where whoever made it owns what it leads to; a link named directly is the user's choice.
TEST(ReliefWalkLinkTest, ALinkOfAnotherUserLeadsOnlyToTheirOwnFiles) {
  if (::geteuid() != 0) GTEST_SKIP() << "links of another owner are made by root";
  constexpr uid_t kOther = 65534;  // nobody
  test::ScratchFolder folder;
  const std::string tree = folder / "tree";
  std::filesystem::create_directories(test::FsPath(tree));
  // The user's own file, and one of the other user's.
  test::WriteFile(folder / "mine.rlf", test::MakeRelief(test::BlockOf({5})));
  test::WriteFile(folder / "theirs.rlf", test::MakeRelief(test::BlockOf({6})));
  ASSERT_EQ(::chown((folder / "theirs.rlf").c_str(), kOther, kOther), 0);
  struct Case {
    const char* link;
    const char* target;
    uid_t link_owner;
    bool followed;
  } const cases[] = {
      {"a-own-link-to-mine.rlf", "../mine.rlf", 0, true},
      {"b-their-link-to-theirs.rlf", "../theirs.rlf", kOther, true},
      {"c-their-link-to-mine.rlf", "../mine.rlf", kOther, false},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(::symlink(c.target, (tree + "/" + c.link).c_str()), 0);
    ASSERT_EQ(::lchown((tree + "/" + c.link).c_str(), c.link_owner, c.link_owner), 0);
  }
  for (const unsigned workers : {1u, 4u}) {
    SCOPED_TRACE(testing::Message() << workers << " workers");
    std::vector<std::string> failures;
    BatchOptions options;
    options.workers = workers;
    options.keep_going = true;
    options.on_failure = [&](const BatchFailure& failure) {
      failures.push_back(failure.path + ": " + failure.error.what());
    };
    ReliefWalk walk(std::vector<std::string>{tree}, {.recursive = true});
    EXPECT_EQ(RunBatch(walk, options).converted, 2u);
    EXPECT_EQ(
        failures,
        (std::vector<std::string>{tree + "/c-their-link-to-mine.rlf: " + kOtherUsersLinkMessage}));
    for (const Case& c : cases) {
      std::string bitmap = tree + "/" + c.link;
      bitmap.replace(bitmap.size() - 3, 3, "bmp");
      EXPECT_EQ(test::Exists(bitmap), c.followed) << c.link;
      std::remove(bitmap.c_str());
    }
  }
  // Named directly, the same link is followed: the user chose it.
  const std::vector<std::string> named = {tree + "/c-their-link-to-mine.rlf"};
  EXPECT_FALSE(RunBatch(named).failure);
}

}  // namespace
}  // namespace ombrix
