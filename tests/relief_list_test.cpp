// Names as a user gives them -> the reliefs they stand for, in the documented order, and the
// batch over such a list.

#include "convert/relief_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/in_out_error.h"
#include "tests/test_support.h"

namespace ombrix {
namespace {

// The list's paths below `root`, with '/' between folders whatever the system uses.
std::vector<std::string> Below(const std::string& root, const std::vector<std::string>& paths) {
  std::vector<std::string> below;
  for (std::string path : paths) {
    if (path.starts_with(root)) path.erase(0, root.size() + 1);
    std::replace(path.begin(), path.end(), '\\', '/');
    below.push_back(path);
  }
  return below;
}

// A tree with reliefs at three levels, letter case mixed in extensions, files that are not
// reliefs, a folder named like a relief, and a link back up to the root.
class ReliefTreeTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"sub1/deeper", "sub0", "sub1.rlf"})
      std::filesystem::create_directories(test::FsPath(root_ + "/" + folder));
    const test::Bytes relief = test::MakeRelief(test::BlockOf({40}));
    for (const char* name :
         {"b.RLF", "a.rlf", "sub1/z.rlf", "sub1/deeper/x.rLf", "sub0/m.rlf", "sub1.rlf/k.rlf"})
      test::WriteFile(root_ + "/" + name, relief);
    for (const char* name : {"notes.txt", "c.rlf.bak", "rlf", "sub1/deeper/.rlfx"})
      test::WriteFile(root_ + "/" + name, {1, 2, 3});
    linked_ = test::MakeFolderLink(root_ + "/sub1/deeper/loop", root_);
  }

  test::ScratchFolder folder_;
  const std::string root_ = folder_ / "tree";
  bool linked_ = false;
};

TEST_F(ReliefTreeTest, WalksFilesByNameThenSubfoldersAndNeverFollowsLinks) {
  if (!linked_) ADD_FAILURE() << "the system made no link to a folder";
  const std::vector<std::string> names = {root_, root_ + "/notes.txt"};
  const ReliefList list = ListReliefs(names, {.recursive = true});
  EXPECT_TRUE(list.failures.empty());
  EXPECT_FALSE(list.cancelled);
  EXPECT_EQ(Below(root_, list.paths),
            (std::vector<std::string>{"a.rlf", "b.RLF", "sub0/m.rlf", "sub1/z.rlf",
                                      "sub1/deeper/x.rLf", "sub1.rlf/k.rlf",
                                      // named directly: taken whatever its name
                                      "notes.txt"}));

  // Without the walk every name stands for itself.
  EXPECT_EQ(ListReliefs(names).paths, names);

  // The batch converts exactly those.
  const BatchOutcome outcome =
      RunBatch(ListReliefs(std::vector<std::string>{root_}, {.recursive = true}));
  EXPECT_FALSE(outcome.failure);
  EXPECT_EQ(outcome.converted, 6u);
  for (const char* bitmap :
       {"a.bmp", "b.bmp", "sub0/m.bmp", "sub1/z.bmp", "sub1/deeper/x.bmp", "sub1.rlf/k.bmp"})
    EXPECT_TRUE(test::Exists(root_ + "/" + bitmap)) << bitmap;
  EXPECT_FALSE(test::Exists(root_ + "/sub1.bmp"));
}

TEST_F(ReliefTreeTest, ACancelStopsTheWalk) {
  const std::atomic<bool> cancel{true};
  const ReliefList list =
      ListReliefs(std::vector<std::string>{root_}, {.recursive = true, .cancel = &cancel});
  EXPECT_TRUE(list.cancelled);
  EXPECT_TRUE(list.paths.empty());
  EXPECT_TRUE(RunBatch(list).cancelled);
}

TEST(ReliefNameTest, EndsInRlfInAnyCase) {
  for (const char* name : {"a.rlf", "A.RLF", "x.rLf", ".rlf", "dir.rlf"})
    EXPECT_TRUE(IsReliefName(name)) << name;
  for (const char* name : {"rlf", "a.rlf.bak", "a.rl", "a_rlf", "a.rlf ", ""})
    EXPECT_FALSE(IsReliefName(name)) << name;
}

// A list whose failures (folders that could not be listed) sit between its paths: each is
// reported in its place, and without keep_going it ends the batch there.
TEST(ReliefListBatchTest, ReportsTheListsFailuresInTheirPlaces) {
  test::ScratchFolder folder;
  std::vector<std::string> paths;
  for (const char* name : {"p0.rlf", "p1.rlf", "p2.rlf"}) {
    test::WriteFile(folder / name, test::MakeRelief(test::BlockOf({9})));
    paths.push_back(folder / name);
  }
  const ReliefList list{paths,
                        {{0, folder / "first", EInOutError(kFileAccessDenied)},
                         {2, folder / "third", EInOutError(kFileNotFound)},
                         {2, folder / "fourth", EInOutError(kFileAccessDenied)}}};

  for (const unsigned workers : {1u, 3u}) {
    for (const bool keep_going : {true, false}) {
      SCOPED_TRACE(testing::Message() << workers << " workers, keep_going " << keep_going);
      for (const char* bitmap : {"p0.bmp", "p1.bmp", "p2.bmp"})
        std::remove((folder / bitmap).c_str());
      std::vector<std::string> events;
      BatchOptions options;
      options.workers = workers;
      options.keep_going = keep_going;
      options.on_progress = [&](const BatchProgress& progress) {
        events.push_back(std::to_string(progress.done) + "/" + std::to_string(progress.total) +
                         (progress.current ? " " + Below(folder.path(), {*progress.current})[0]
                                           : std::string(" end")));
      };
      options.on_failure = [&](const BatchFailure& failure) {
        events.push_back("failed " + std::to_string(failure.index) + " " +
                         Below(folder.path(), {failure.path})[0] + ": " + failure.error.what());
      };
      const BatchOutcome outcome = RunBatch(list, options);
      ASSERT_TRUE(outcome.failure);
      EXPECT_EQ(outcome.failure->path, folder / "first");
      if (keep_going) {
        EXPECT_EQ(outcome.converted, 3u);
        EXPECT_EQ(events, (std::vector<std::string>{
                              "failed 0 first: File access denied", "0/3 p0.rlf", "1/3 p1.rlf",
                              "failed 2 third: File not found",
                              "failed 2 fourth: File access denied", "2/3 p2.rlf", "3/3 end"}));
        EXPECT_TRUE(test::Exists(folder / "p2.bmp"));
      } else {
        EXPECT_EQ(outcome.converted, 0u);
        EXPECT_EQ(events,
                  (std::vector<std::string>{"failed 0 first: File access denied", "0/3 end"}));
        EXPECT_FALSE(test::Exists(folder / "p0.bmp"));
      }
    }
  }
}

}  // namespace
}  // namespace ombrix
