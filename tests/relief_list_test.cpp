// Names as a user gives them -> the reliefs they stand for, in the documented order, handed to
// the batch as the walk goes.

#include "convert/relief_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "convert/batch_workers.h"
#include "platform/in_out_error.h"
#include "tests/batch_source.h"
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
  ReliefWalk walk(names, {.recursive = true});
  EXPECT_EQ(Below(root_, test::EntriesOf(walk)),
            (std::vector<std::string>{"a.rlf", "b.RLF", "sub0/m.rlf", "sub1/z.rlf",
                                      "sub1/deeper/x.rLf", "sub1.rlf/k.rlf",
                                      // named directly: taken whatever its name
                                      "notes.txt"}));
  EXPECT_FALSE(walk.cancelled());
  EXPECT_EQ(walk.found(), 7u);

  // Without the walk every file stands for itself, and a folder is refused where it stands.
  ReliefWalk plain(std::vector<std::string>{root_ + "/notes.txt", root_, root_ + "/a.rlf"}, {});
  std::string refused = "failed: " + root_;
  std::replace(refused.begin(), refused.end(), '\\', '/');
  EXPECT_EQ(Below(root_, test::EntriesOf(plain)),
            (std::vector<std::string>{"notes.txt", refused, "a.rlf"}));

  // The batch converts exactly those.
  ReliefWalk again(std::vector<std::string>{root_}, {.recursive = true});
  const BatchOutcome outcome = RunBatch(again);
  EXPECT_FALSE(outcome.failure);
  EXPECT_EQ(outcome.converted, 6u);
  for (const char* bitmap :
       {"a.bmp", "b.bmp", "sub0/m.bmp", "sub1/z.bmp", "sub1/deeper/x.bmp", "sub1.rlf/k.bmp"})
    EXPECT_TRUE(test::Exists(root_ + "/" + bitmap)) << bitmap;
  EXPECT_FALSE(test::Exists(root_ + "/sub1.bmp"));
}

TEST_F(ReliefTreeTest, ACancelStopsTheWalk) {
  // Asked before the walk starts, and as it enters its second folder: the files already handed
  // over stay, that folder's own files still come, and no folder after it is listed.
  struct Case {
    std::size_t cancel_at_folder;  // 0: before the walk starts
    std::vector<std::string> entries;
    std::vector<std::string> listed;
  };
  for (const Case& c : {Case{0, {}, {}}, Case{2, {"a.rlf", "b.RLF", "sub0/m.rlf"}, {"", "sub0"}}}) {
    SCOPED_TRACE(c.cancel_at_folder);
    std::atomic<bool> cancel{c.cancel_at_folder == 0};
    std::vector<std::string> listed;
    ListOptions options{.recursive = true, .cancel = &cancel};
    options.on_folder = [&](const std::string& path, std::size_t) {
      listed.push_back(Below(root_, {path})[0]);
      if (listed.size() == c.cancel_at_folder) cancel = true;
    };
    ReliefWalk walk(std::vector<std::string>{root_}, std::move(options));
    EXPECT_EQ(Below(root_, test::EntriesOf(walk)), c.entries);
    EXPECT_TRUE(walk.cancelled());
    EXPECT_EQ(listed, c.listed);
  }
}

// The walk hands each relief over as it finds it: the first bitmaps are in place before the last
// folders are listed, whatever the workers (a batch looks a few files ahead, never further).
TEST(ReliefWalkBatchTest, TheFirstBitmapsComeBeforeTheLastFoldersAreListed) {
  test::ScratchFolder folder;
  const std::string root = folder / "tree";
  for (const char* sub : {"a", "b", "c"})
    std::filesystem::create_directories(test::FsPath(root + "/" + sub));
  const test::Bytes relief = test::MakeRelief(test::BlockOf({40}));
  for (int k = 0; k < 40; ++k) test::WriteFile(root + "/a/" + std::to_string(k) + ".rlf", relief);
  for (const char* name : {"b/x.rlf", "c/y.rlf"}) test::WriteFile(root + "/" + name, relief);

  for (const unsigned workers : {1u, 4u, DefaultWorkers()}) {
    SCOPED_TRACE(workers);
    std::vector<std::string> listed;
    ListOptions options{.recursive = true};
    options.on_folder = [&](const std::string& path, std::size_t found) {
      listed.push_back(Below(root, {path})[0] + " " + std::to_string(found) +
                       (test::Exists(root + "/a/0.bmp") ? " first in place" : ""));
    };
    ReliefWalk walk(std::vector<std::string>{root}, std::move(options));
    BatchOptions batch;
    batch.workers = workers;
    EXPECT_EQ(RunBatch(walk, batch).converted, 42u);
    EXPECT_EQ(listed, (std::vector<std::string>{" 0", "a 0", "b 40 first in place",
                                                "c 41 first in place"}));
    for (const char* name : {"b/x.bmp", "c/y.bmp"}) std::remove((root + "/" + name).c_str());
    for (int k = 0; k < 40; ++k) std::remove((root + "/a/" + std::to_string(k) + ".bmp").c_str());
  }
}

// Names that lead to no relief come in their places: a folder named with nothing to convert in
// its tree, and (without the walk) a folder named at all.
TEST_F(ReliefTreeTest, NamesThatLeadToNoReliefSaySo) {
  std::filesystem::create_directories(test::FsPath(folder_ / "empty/inner"));
  test::WriteFile(folder_ / "empty/inner/notes.txt", {1});
  const std::vector<std::string> names = {root_ + "/sub0", folder_ / "empty", root_ + "/a.rlf"};
  std::vector<std::string> failures;
  BatchOptions options;
  options.keep_going = true;
  options.on_failure = [&](const BatchFailure& failure) {
    failures.push_back(Below(folder_.path(), {failure.path})[0] + ": " + failure.error.what());
  };
  ReliefWalk walk(names, {.recursive = true});
  const BatchOutcome outcome = RunBatch(walk, options);
  EXPECT_EQ(outcome.converted, 2u);
  EXPECT_EQ(failures, (std::vector<std::string>{std::string("empty: ") + kNoReliefMessage}));

  failures.clear();
  ReliefWalk plain(std::vector<std::string>{root_ + "/sub0", root_ + "/a.rlf"}, {});
  EXPECT_EQ(RunBatch(plain, options).converted, 1u);
  EXPECT_EQ(failures, (std::vector<std::string>{std::string("tree/sub0: ") + kIsAFolderMessage}));
}

// The same tree converted as the walk goes and as a list made first: the same events (progress
// aside, whose totals grow as the walk goes), bitmaps and outcome, at any number of workers and
// wherever the first failure is: early, late, or in the walk itself.
TEST(ReliefWalkBatchTest, ConvertsAsAListMadeFirstWould) {
  struct Case {
    const char* name;
    std::vector<const char*> bad;  // reliefs too short to hold a preview
    bool empty_folder;             // a folder named with no relief in its tree, between the others
  };
  const Case cases[] = {{"early", {"t/a/1.rlf"}, false},
                        {"late", {"t/b/c/9.rlf"}, false},
                        {"in the walk", {}, true},
                        {"all three", {"t/a/1.rlf", "t/b/c/9.rlf"}, true}};
  for (const Case& c : cases) {
    for (const unsigned workers : {1u, 4u, DefaultWorkers()}) {
      for (const bool keep_going : {false, true}) {
        SCOPED_TRACE(testing::Message()
                     << c.name << ", " << workers << " workers, keep_going " << keep_going);
        const auto run = [&](bool as_it_goes) {
          test::ScratchFolder folder;
          for (const char* sub : {"t/a", "t/b/c", "e"})
            std::filesystem::create_directories(test::FsPath(folder / sub));
          for (const char* name :
               {"t/a/1.rlf", "t/a/2.rlf", "t/b/5.rlf", "t/b/c/8.rlf", "t/b/c/9.rlf", "u.rlf"}) {
            const bool bad = std::find_if(c.bad.begin(), c.bad.end(), [&](const char* b) {
                               return std::string(b) == name;
                             }) != c.bad.end();
            test::WriteFile(
                folder / name,
                bad ? test::Bytes{1, 2, 3}
                    : test::MakeRelief(test::BlockOf({static_cast<std::uint8_t>(name[4])})));
          }
          std::vector<std::string> names = {folder / "t"};
          if (c.empty_folder) names.push_back(folder / "e");
          names.push_back(folder / "u.rlf");

          std::vector<std::string> events;
          BatchOptions options;
          options.workers = workers;
          options.keep_going = keep_going;
          options.on_progress = [&](const BatchProgress& progress) {
            events.push_back(std::to_string(progress.done) +
                             (progress.current ? " " + Below(folder.path(), {*progress.current})[0]
                                               : std::string(" end")));
          };
          options.on_failure = [&](const BatchFailure& failure) {
            events.push_back("failed " + std::to_string(failure.index) + " " +
                             Below(folder.path(), {failure.path})[0] + ": " + failure.error.what());
          };
          ReliefWalk walk(names, {.recursive = true});
          const BatchOutcome outcome = [&] {
            if (as_it_goes) return RunBatch(walk, options);
            std::vector<BatchItem> list;
            for (BatchItem item; walk.Next(item);) list.push_back(item);
            test::ListedItems listed(std::move(list));
            return RunBatch(listed, options);
          }();
          events.push_back("converted " + std::to_string(outcome.converted) +
                           (outcome.failure ? ", failed" : ""));
          std::vector<std::string> files;
          for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path()))
            files.push_back(Below(folder.path(), {test::Utf8(entry.path())})[0] +
                            (entry.is_regular_file() ? " " + std::to_string(entry.file_size())
                                                     : std::string()));
          std::sort(files.begin(), files.end());
          return std::make_pair(events, files);
        };
        const auto as_it_goes = run(true);
        EXPECT_EQ(as_it_goes, run(false));
        EXPECT_EQ(as_it_goes.first.back().ends_with("failed"), !c.bad.empty() || c.empty_folder);
      }
    }
  }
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
  std::vector<BatchItem> items;
  const auto failure = [&](const char* name, int code) {
    items.push_back({folder / name, {}, nullptr, std::make_shared<const EInOutError>(code)});
  };
  failure("first", kFileAccessDenied);
  for (const char* name : {"p0.rlf", "p1.rlf", "p2.rlf"}) {
    test::WriteFile(folder / name, test::MakeRelief(test::BlockOf({9})));
    items.push_back({folder / name});
    if (std::string(name) == "p1.rlf") {
      failure("third", kFileNotFound);
      failure("fourth", kFileAccessDenied);
    }
  }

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
      test::ListedItems list(items);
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
