// The windows' batch thread: lists queued while one runs, progress over all of them, Cancel,
// and what reaches the window's thread.

#include "convert/background_batch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "convert/batch_workers.h"
#include "tests/batch_source.h"
#include "tests/test_support.h"

namespace ombrix {
namespace {

using namespace std::chrono_literals;

// The window's side: its thread is the test's, woken as a message loop would be.
class Window {
 public:
  Window(BackgroundBatch::Runner run)
      : batch_([this] { Wake(); },
               [this](const BackgroundBatch::Progress& progress) {
                 EXPECT_EQ(std::this_thread::get_id(), thread_);
                 progress_.push_back(progress);
               },
               [this](BackgroundBatch::Ending ending) {
                 EXPECT_EQ(std::this_thread::get_id(), thread_);
                 endings_.push_back(std::move(ending));
                 if (on_end) on_end(endings_.back());
               },
               std::move(run)) {}

  BackgroundBatch& batch() { return batch_; }
  const std::vector<BackgroundBatch::Progress>& progress() const { return progress_; }
  const std::vector<BackgroundBatch::Ending>& endings() const { return endings_; }

  // Called after an Ending is recorded, as the window's handler would go on: it may throw, or
  // run a nested loop.
  std::function<void(const BackgroundBatch::Ending&)> on_end;
  int thrown = 0;  // exceptions that left Deliver, as the application object would see them

  // Runs the window's loop until `done` holds; false after 10 seconds.
  bool PumpUntil(const std::function<bool()>& done) {
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    // What the test waits for may happen on the batch's thread without news for the window:
    // it is looked at again every few milliseconds.
    while (!done()) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      std::unique_lock lock(mutex_);
      if (!wake_.wait_for(lock, 5ms, [&] { return woken_; })) continue;
      woken_ = false;
      lock.unlock();
      try {
        batch_.Deliver();
      } catch (const std::runtime_error&) {
        ++thrown;
      }
    }
    return true;
  }

 private:
  void Wake() {
    const std::lock_guard lock(mutex_);
    woken_ = true;
    wake_.notify_all();
  }

  const std::thread::id thread_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::condition_variable wake_;
  bool woken_ = false;
  std::vector<BackgroundBatch::Progress> progress_;
  std::vector<BackgroundBatch::Ending> endings_;
  BackgroundBatch batch_;  // last: stopped first
};

// A batch that touches no file: reports each path as the engine does, and holds on at the first
// path of a list until `go` is set (or the batch is cancelled).
struct HeldBatch {
  std::atomic<bool> go{false};
  std::atomic<bool> holding{false};
  std::mutex mutex;
  std::vector<std::vector<std::string>> lists;  // guarded by mutex
  unsigned workers = 0;

  BackgroundBatch::Runner Runner() {
    return [this](BatchSource& source, const BatchOptions& options) {
      const std::vector<std::string> paths = test::EntriesOf(source);
      {
        const std::lock_guard lock(mutex);
        lists.push_back(paths);
        workers = options.workers;
      }
      BatchOutcome outcome;
      for (std::size_t i = 0; i < paths.size(); ++i) {
        if (options.cancel->load()) {
          outcome.cancelled = true;
          break;
        }
        options.on_progress({i, paths.size(), &paths[i]});
        holding = true;
        while (!go && !options.cancel->load()) std::this_thread::sleep_for(1ms);
        holding = false;
        ++outcome.converted;
      }
      options.on_progress({outcome.converted, paths.size(), nullptr});
      return outcome;
    };
  }
};

TEST(BackgroundBatchTest, ListsGivenWhileOneRunsFollowInTurnAndTheCountTakesThemIn) {
  HeldBatch held;
  Window window(held.Runner());
  window.batch().Add({"a1.rlf", "a2.rlf", "a3.rlf"});
  EXPECT_TRUE(window.batch().Busy());
  ASSERT_TRUE(window.PumpUntil([&] { return held.holding.load(); }));
  window.batch().Add({"b1.rlf", "b2.rlf"});
  window.batch().Add({"c1.rlf"});
  // Lists handed over are counted at once, before their turn.
  ASSERT_TRUE(window.PumpUntil(
      [&] { return !window.progress().empty() && window.progress().back().total == 6; }));
  held.go = true;
  ASSERT_TRUE(window.PumpUntil([&] { return !window.batch().Busy(); }));

  EXPECT_EQ(held.lists, (std::vector<std::vector<std::string>>{
                            {"a1.rlf", "a2.rlf", "a3.rlf"}, {"b1.rlf", "b2.rlf"}, {"c1.rlf"}}));
  EXPECT_EQ(held.workers, test::PromisedWorkers()) << "the same workers as ombrix-convert";
  ASSERT_EQ(window.endings().size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(window.endings()[k].last, k == 2) << k;
    EXPECT_FALSE(window.endings()[k].outcome.failure);
  }
  EXPECT_EQ(window.endings()[1].total, 2u);
  // Progress only grows, over the three lists, to six of six and a full bar.
  std::size_t done = 0, total = 0;
  unsigned bar = 0;
  for (const BackgroundBatch::Progress& progress : window.progress()) {
    EXPECT_GE(progress.done, done);
    EXPECT_GE(progress.total, total);
    EXPECT_GE(progress.bar, bar);
    done = progress.done;
    total = progress.total;
    bar = progress.bar;
  }
  EXPECT_EQ(done, 6u);
  EXPECT_EQ(total, 6u);
  EXPECT_EQ(bar, BackgroundBatch::Progress::kBarEnd);

  // Idle again, the next list counts from nothing.
  window.batch().Add({"d1.rlf"});
  ASSERT_TRUE(window.PumpUntil([&] { return !window.batch().Busy(); }));
  EXPECT_EQ(window.progress().back().total, 1u);
}

// A list with a job of its own (a catalogue) takes its turn among the others, with the same
// progress and cancel; while it runs the progress names the file it makes, and its ending names
// the file it wrote.
// Files are converted while later folders are still to be listed: the count grows, and the bar
// waits until the walk is through, since how far the work has got is not known before.
TEST(BackgroundBatchTest, TheBarWaitsWhileFoldersAreStillToBeListed) {
  test::ScratchFolder folder;
  const std::string root = folder / "lib";
  for (const char* name : {"a/1.rlf", "a/2.rlf", "b/3.rlf", "c/4.rlf"}) {
    const std::string path = root + "/" + name;
    std::filesystem::create_directories(test::FsPath(path).parent_path());
    test::WriteFile(path, test::MakeRelief(test::BlockOf({9})));
  }
  std::atomic<bool> seen{false};
  Window window([&](BatchSource& source, const BatchOptions& options) {
    BatchOutcome outcome;
    for (BatchItem item; source.Next(item); ++outcome.converted) {
      options.on_progress({outcome.converted, outcome.converted + 1, &item.path});
      // Held until the window has seen the second file in hand, with b and c not yet listed.
      if (item.path.ends_with("2.rlf"))
        while (!seen) std::this_thread::sleep_for(1ms);
    }
    options.on_progress({outcome.converted, outcome.converted, nullptr});
    return outcome;
  });
  window.batch().Add({root});
  ASSERT_TRUE(window.PumpUntil([&] {
    return !window.progress().empty() && window.progress().back().current.ends_with("2.rlf");
  }));
  const BackgroundBatch::Progress held = window.progress().back();
  seen = true;
  EXPECT_TRUE(held.listing);
  EXPECT_EQ(held.done, 1u);
  EXPECT_EQ(held.bar, 0u);
  ASSERT_TRUE(window.PumpUntil([&] { return !window.batch().Busy(); }));
  const BackgroundBatch::Progress& last = window.progress().back();
  EXPECT_FALSE(last.listing);
  EXPECT_EQ(last.done, 4u);
  EXPECT_EQ(last.bar, BackgroundBatch::Progress::kBarEnd);
}

TEST(BackgroundBatchTest, AListWithAJobRunsItInTurnAndItsEndingNamesItsFile) {
  HeldBatch held, job;
  held.go = true;
  Window window(held.Runner());
  window.batch().Add({"a1.rlf"});
  window.batch().Add({"b1.rlf", "b2.rlf"}, {job.Runner(), "b.pdf"});
  window.batch().Add({"c1.rlf"});
  ASSERT_TRUE(window.PumpUntil([&] {
    return job.holding && !window.progress().empty() &&
           window.progress().back().current == "b1.rlf";
  }));
  EXPECT_EQ(window.progress().back().output, "b.pdf");
  job.go = true;
  ASSERT_TRUE(window.PumpUntil([&] { return !window.batch().Busy(); }));
  for (const BackgroundBatch::Progress& progress : window.progress()) {
    const bool in_job = progress.current.starts_with("b");
    EXPECT_EQ(progress.output, in_job ? "b.pdf" : "") << progress.current;
  }
  EXPECT_EQ(held.lists, (std::vector<std::vector<std::string>>{{"a1.rlf"}, {"c1.rlf"}}));
  EXPECT_EQ(job.lists, (std::vector<std::vector<std::string>>{{"b1.rlf", "b2.rlf"}}));
  EXPECT_EQ(job.workers, test::PromisedWorkers());
  ASSERT_EQ(window.endings().size(), 3u);
  EXPECT_EQ(window.endings()[0].output, "");
  EXPECT_EQ(window.endings()[1].output, "b.pdf");
  EXPECT_EQ(window.endings()[1].total, 2u);
  EXPECT_EQ(window.endings()[2].output, "");
  // The count where the last list ended: the progress handed with that ending may be a report
  // older than the list's last one.
  EXPECT_EQ(window.endings()[2].so_far.done, 4u);
}

TEST(BackgroundBatchTest, CancelEndsTheListInHandAndDropsThoseWaiting) {
  HeldBatch held;
  Window window(held.Runner());
  window.batch().Add({"a1.rlf", "a2.rlf"});
  ASSERT_TRUE(window.PumpUntil([&] { return held.holding.load(); }));
  window.batch().Add({"b1.rlf", "lib"});
  window.batch().Add({"c1.rlf"});
  window.batch().Cancel();
  ASSERT_TRUE(window.PumpUntil([&] { return !window.batch().Busy(); }));
  EXPECT_EQ(held.lists.size(), 1u);
  ASSERT_EQ(window.endings().size(), 1u);
  const BackgroundBatch::Ending& ending = window.endings()[0];
  EXPECT_TRUE(ending.outcome.cancelled);
  EXPECT_TRUE(ending.last);
  // What the window tells: how far the list in hand came, and every name dropped.
  EXPECT_EQ(ending.so_far.done, 1u);
  EXPECT_EQ(ending.so_far.total, 2u);
  EXPECT_EQ(ending.dropped, (std::vector<std::string>{"b1.rlf", "lib", "c1.rlf"}));

  // A list given after the Cancel runs as usual.
  held.go = true;
  window.batch().Add({"c1.rlf"});
  ASSERT_TRUE(window.PumpUntil([&] { return !window.batch().Busy(); }));
  ASSERT_EQ(window.endings().size(), 2u);
  EXPECT_FALSE(window.endings()[1].outcome.cancelled);
  EXPECT_EQ(window.endings()[1].outcome.converted, 1u);
}

// Two lists end before the window hears of it, and a third runs: the handler of the first
// Ending throws, or shows a box whose nested loop calls Deliver again. Either way each Ending
// reaches the window once, in turn, the first before the second, and only the third is last.
TEST(BackgroundBatchTest, EndingsArriveOnceInTurnWhateverTheirHandlersDo) {
  struct Case {
    const char* name;
    bool throws;
  } const cases[] = {{"the handler throws", true}, {"the handler runs a nested loop", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> go{false};
    std::promise<void> third_taken;
    Window window([&](BatchSource& source, const BatchOptions& options) {
      BatchOutcome outcome;
      const std::vector<std::string> entries = test::EntriesOf(source);
      if (entries.front() == "c.rlf") {
        options.on_progress({0, 1, &entries.front()});
        third_taken.set_value();
        while (!go) std::this_thread::sleep_for(1ms);
      }
      outcome.converted = 1;
      return outcome;
    });
    std::size_t seen_in_nested_loop = 0;
    window.on_end = [&](const BackgroundBatch::Ending& ending) {
      if (window.endings().size() != 1) return;
      EXPECT_FALSE(ending.last);
      if (c.throws) throw std::runtime_error("handler failed");
      // The box's loop runs until the third list's progress is shown in it.
      EXPECT_TRUE(window.PumpUntil([&] { return window.progress().back().current == "c.rlf"; }));
      seen_in_nested_loop = window.endings().size();
      go = true;
    };
    window.batch().Add({"a.rlf"});
    window.batch().Add({"b.rlf"});
    window.batch().Add({"c.rlf"});
    // The first two Endings wait together before the window takes any.
    third_taken.get_future().wait();
    if (c.throws) go = true;
    ASSERT_TRUE(window.PumpUntil([&] { return !window.batch().Busy(); }));
    ASSERT_EQ(window.endings().size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(window.endings()[k].last, k == 2) << k;
    EXPECT_EQ(window.thrown, c.throws ? 1 : 0);
    if (!c.throws) {
      EXPECT_EQ(seen_in_nested_loop, 1u) << "the nested loop took an Ending";
    }
  }
}

TEST(BackgroundBatchTest, StopWaitsForTheThreadAndDeliversNothingMore) {
  HeldBatch held;
  Window window(held.Runner());
  window.batch().Add({"a1.rlf", "a2.rlf"});
  ASSERT_TRUE(window.PumpUntil([&] { return held.holding.load(); }));
  window.batch().Stop();
  EXPECT_FALSE(window.batch().Busy());
  window.batch().Deliver();
  EXPECT_TRUE(window.endings().empty());
}

}  // namespace
}  // namespace ombrix
