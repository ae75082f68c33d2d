// The batch when a worker meets what is not a file's refusal, or the system runs out of
// descriptors: whatever the workers, files are put in place in list order, nothing is lost and
// nothing is left behind.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "convert/batch_conversion.h"
#include "platform/file_faults_posix.h"
#include "platform/in_out_error.h"
#include "tests/numbered_reliefs.h"
#include "tests/test_support.h"

namespace ombrix {
namespace {

constexpr std::size_t kFiles = 16;

using Reliefs = test::NumberedReliefs;

class BatchFaultsTest : public testing::TestWithParam<unsigned> {
 protected:
  void TearDown() override { file_faults::Clear(); }

  BatchOptions Options(std::vector<std::size_t>& reported) const {
    BatchOptions options;
    options.workers = GetParam();
    options.on_progress = [&reported](const BatchProgress& progress) {
      if (progress.current != nullptr) reported.push_back(progress.done);
    };
    return options;
  }
};

// A worker's fault that is not a file's refusal (no memory, a broken rule) ends the batch at that
// file's turn and reaches the caller as it was thrown: the files before it are converted in list
// order, it and the files after it keep their old bitmaps, and no temporary file is left.
TEST_P(BatchFaultsTest, AFaultThatIsNoRefusalReachesTheCallerAtItsFilesTurn) {
  struct Fault {
    const char* name;
    std::exception_ptr what;
    const std::type_info& type;
    int occurrence;  // of the file operation that makes a new file
  };
  const Fault faults[] = {
      {"no memory, the first file made", std::make_exception_ptr(std::bad_alloc()),
       typeid(std::bad_alloc), 1},
      {"no memory, a later file made", std::make_exception_ptr(std::bad_alloc()),
       typeid(std::bad_alloc), 7},
      {"a broken rule", std::make_exception_ptr(std::logic_error("broken")),
       typeid(std::logic_error), 4},
  };
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    Reliefs files(kFiles);
    std::vector<std::size_t> reported;
    file_faults::ThrowAt(FileStep::Create, fault.what, fault.occurrence);
    const std::type_info* reached = nullptr;
    try {
      RunBatch(files.reliefs, Options(reported));
    } catch (const std::exception& error) {
      reached = &typeid(error);
    }
    file_faults::Clear();
    EXPECT_TRUE(reached != nullptr && *reached == fault.type) << "not reached as thrown";
    ASSERT_FALSE(reported.empty());
    const std::size_t at = reported.size() - 1;  // the file whose turn it was
    for (std::size_t k = 0; k < reported.size(); ++k) EXPECT_EQ(reported[k], k);
    for (std::size_t i = 0; i < kFiles; ++i) {
      if (i < at)
        EXPECT_TRUE(files.Converted(i)) << i;
      else
        EXPECT_TRUE(files.Untouched(i)) << i;
    }
    EXPECT_EQ(files.Others(), 0u);
  }
}

// A commit that runs out of descriptors (here: linking or renaming the file into place) makes the
// file again with nothing else in flight: the later files prepared meanwhile are dropped and
// prepared again, and every file ends converted, as in turn. Whichever of the two steps the
// folder's file system uses strikes; the other passes by.
TEST_P(BatchFaultsTest, ACommitOutOfDescriptorsMakesTheFileAgainAndDropsTheLaterOnes) {
  struct Shortage {
    const char* name;
    FileStep step;
    int occurrence;
    bool old_bitmaps;
  };
  const Shortage shortages[] = {
      {"the first link", FileStep::Link, 1, false},
      {"a later link", FileStep::Link, 5, false},
      {"the first rename, over old bitmaps", FileStep::Rename, 1, true},
      {"a later rename, over old bitmaps", FileStep::Rename, 5, true},
      {"a later rename", FileStep::Rename, 5, false},
  };
  for (const Shortage& shortage : shortages) {
    SCOPED_TRACE(shortage.name);
    Reliefs files(kFiles, shortage.old_bitmaps);
    std::vector<std::size_t> reported;
    file_faults::FailStep(shortage.step, EMFILE, shortage.occurrence);
    const BatchOutcome outcome = RunBatch(files.reliefs, Options(reported));
    file_faults::Clear();
    EXPECT_FALSE(outcome.failure) << outcome.failure->path << ": " << outcome.failure->error.what();
    EXPECT_EQ(outcome.converted, kFiles);
    for (std::size_t i = 0; i < kFiles; ++i) EXPECT_TRUE(files.Converted(i)) << i;
    EXPECT_EQ(files.Others(), 0u);
  }
}

// With no descriptor to be had at all, every worker that meets the shortage gives its file back
// and stops; the batch goes on with fewer down to the calling thread alone, and ends as in turn:
// every file refused with "Too many open files", reported once and in list order, every old
// bitmap kept and nothing left behind.
TEST_P(BatchFaultsTest, OutOfDescriptorsForGoodEveryFileIsRefusedInOrderAsInTurn) {
  Reliefs files(kFiles);
  std::vector<std::size_t> reported;
  std::vector<std::size_t> failed;
  BatchOptions options = Options(reported);
  options.keep_going = true;
  options.on_failure = [&](const BatchFailure& failure) {
    failed.push_back(failure.index);
    EXPECT_EQ(failure.error.ErrorCode, kTooManyOpenFiles) << failure.index;
  };
  file_faults::FailEveryStep(FileStep::Create, EMFILE);
  const BatchOutcome outcome = RunBatch(files.reliefs, options);
  file_faults::Clear();
  EXPECT_EQ(outcome.converted, 0u);
  ASSERT_EQ(failed.size(), kFiles);
  for (std::size_t i = 0; i < kFiles; ++i) {
    EXPECT_EQ(failed[i], i);
    EXPECT_TRUE(files.Untouched(i)) << i;
  }
  EXPECT_EQ(files.Others(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Workers, BatchFaultsTest, testing::Values(1u, 2u, 3u, 8u),
                         [](const auto& info) { return std::to_string(info.param) + "Workers"; });

}  // namespace
}  // namespace ombrix
