// A real signal reaching a real process at a chosen moment of a conversion: the process ends as
// the signal says, and no temporary file is left beside the bitmap.

#include "platform/interrupt_cleanup.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "convert/preview_conversion.h"
#include "platform/file_faults_posix.h"
#include "platform/file_status.h"
#include "platform/in_out_error.h"
#include "platform/replacement_file.h"
#include "tests/test_support.h"

namespace ombrix {
namespace {

using test::Bytes;

struct Ending {
  bool by_signal;
  int number;  // the signal, or the exit status
};

// Runs `body` in a child process with the cleanup installed, and tells how the child ended.
Ending InChild(const std::function<void()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    const rlimit no_core = {0, 0};  // SIGQUIT's core dump would land in the scratch folder
    ::setrlimit(RLIMIT_CORE, &no_core);
    InstallInterruptCleanup();
    try {
      body();
    } catch (...) {
      ::_exit(3);
    }
    ::_exit(0);
  }
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  if (WIFSIGNALED(status)) return {true, WTERMSIG(status)};
  return {false, WEXITSTATUS(status)};
}

bool IsTemporary(const std::string& name) {
  return name.starts_with(".ombrix-") && name.ends_with(".tmp");
}

struct SignalCase {
  const char* name;
  int signal;
  FileStep step;
  int occurrence;
  // A new bitmap is whole in its place by then (its file is closed only once linked there).
  bool new_bitmap_placed = false;
  // A new bitmap is linked into place, never renamed: the step comes only over an existing one.
  bool existing_only = false;
};

void PrintTo(const SignalCase& c, std::ostream* out) {
  *out << c.name;
}

class SignalDuringConversionTest : public testing::TestWithParam<SignalCase> {};

TEST_P(SignalDuringConversionTest, EndsByTheSignalWithNothingLeftBehind) {
  const SignalCase& c = GetParam();
  for (const bool bitmap_exists : {false, true}) {
    if (c.existing_only && !bitmap_exists) continue;
    SCOPED_TRACE(bitmap_exists ? "over an existing bitmap" : "no bitmap before");
    test::ScratchFolder folder;
    const Bytes old_bitmap = test::OldBitmap(0x42);
    test::WriteFile(folder / "a.rlf", test::MakeRelief(test::BlockOf({4, 5, 6})));
    if (bitmap_exists) test::WriteFile(folder / "a.bmp", old_bitmap);
    const std::vector<std::string> before = folder.Names();

    const Ending ending = InChild([&] {
      file_faults::RaiseAt(c.step, c.signal, c.occurrence);
      ConvertReliefPreview(folder / "a.rlf", folder / "a.bmp");
    });
    EXPECT_TRUE(ending.by_signal) << "exit status " << ending.number;
    EXPECT_EQ(ending.number, c.signal);
    if (c.new_bitmap_placed && !bitmap_exists) {
      EXPECT_EQ(folder.Names(), (std::vector<std::string>{"a.bmp", "a.rlf"}));
      EXPECT_EQ(test::ReadFile(folder / "a.bmp"), test::ModelBitmap(test::BlockOf({4, 5, 6})));
    } else {
      EXPECT_EQ(folder.Names(), before);
    }
    if (bitmap_exists) {
      EXPECT_EQ(test::ReadFile(folder / "a.bmp"), old_bitmap);
    }
  }
}

// Each signal at a different moment: before the new file is made, while it is written, when it is
// closed, and just before it would take the bitmap's place.
INSTANTIATE_TEST_SUITE_P(
    Moments, SignalDuringConversionTest,
    testing::Values(SignalCase{"IntBeforeCreating", SIGINT, FileStep::Create, 1},
                    SignalCase{"IntWhileWriting", SIGINT, FileStep::Write, 1},
                    SignalCase{"TermWhileReading", SIGTERM, FileStep::Read, 1},
                    SignalCase{"HupWhenClosing", SIGHUP, FileStep::Close, 2, true},
                    SignalCase{"QuitBeforeLinking", SIGQUIT, FileStep::Link, 1},
                    SignalCase{"QuitBeforeRenaming", SIGQUIT, FileStep::Rename, 1, false, true},
                    SignalCase{"PipeWhileWriting", SIGPIPE, FileStep::Write, 1},
                    // Every other signal whose default action ends the program.
                    SignalCase{"Usr1WhileWriting", SIGUSR1, FileStep::Write, 1},
                    SignalCase{"Usr2BeforeCreating", SIGUSR2, FileStep::Create, 1},
                    SignalCase{"AlrmWhileReading", SIGALRM, FileStep::Read, 1},
                    SignalCase{"VtalrmWhenClosing", SIGVTALRM, FileStep::Close, 2, true},
                    SignalCase{"ProfBeforeRenaming", SIGPROF, FileStep::Rename, 1, false, true},
                    SignalCase{"ProfBeforeLinking", SIGPROF, FileStep::Link, 1},
                    SignalCase{"XcpuWhileWriting", SIGXCPU, FileStep::Write, 1},
                    SignalCase{"IoWhileWriting", SIGIO, FileStep::Write, 1},
                    SignalCase{"PwrBeforeRenaming", SIGPWR, FileStep::Rename, 1, false, true},
                    SignalCase{"PwrBeforeLinking", SIGPWR, FileStep::Link, 1},
                    SignalCase{"StkfltWhileWriting", SIGSTKFLT, FileStep::Write, 1},
                    SignalCase{"SysWhileWriting", SIGSYS, FileStep::Write, 1},
                    SignalCase{"TrapBeforeRenaming", SIGTRAP, FileStep::Rename, 1, false, true},
                    SignalCase{"TrapBeforeLinking", SIGTRAP, FileStep::Link, 1},
                    SignalCase{"AbrtWhileWriting", SIGABRT, FileStep::Write, 1},
                    SignalCase{"RealTimeWhileWriting", SIGRTMIN + 1, FileStep::Write, 1},
                    SignalCase{"LastRealTimeBeforeRenaming", SIGRTMAX, FileStep::Rename, 1, false,
                               true},
                    SignalCase{"LastRealTimeBeforeLinking", SIGRTMAX, FileStep::Link, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// As many files in flight as a batch may hold at once, all removed by one signal.
TEST(InterruptCleanupTest, RemovesEveryNameInFlight) {
  test::ScratchFolder folder;
  const Ending ending = InChild([&] {
    std::vector<std::unique_ptr<ReplacementFile>> files;
    for (std::size_t i = 0; i < kMaxPendingNames; ++i) {
      const std::string target = folder / ("f" + std::to_string(i) + ".bmp");
      files.push_back(std::make_unique<ReplacementFile>(target));
      files.back()->Write(GreyPalette);
    }
    if (folder.Names().size() != kMaxPendingNames) ::_exit(4);
    ::raise(SIGTERM);
  });
  EXPECT_TRUE(ending.by_signal) << "exit status " << ending.number;
  EXPECT_EQ(ending.number, SIGTERM);
  EXPECT_EQ(folder.Names(), std::vector<std::string>{});
}

// Several threads replacing files as fast as they can while a signal arrives from outside, at a
// different moment each round: whatever each thread was doing, no temporary file survives.
TEST(InterruptCleanupTest, ThreadsInterruptedAnywhereLeaveNoTemporary) {
  constexpr int kThreads = 4;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    test::ScratchFolder folder;
    const pid_t child = ::fork();
    if (child == 0) {
      InstallInterruptCleanup();
      std::vector<std::thread> threads;
      for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
          const std::string target = folder / ("t" + std::to_string(t) + ".bmp");
          // A failure here would be reported as a batch reports it; none may reach that far.
          try {
            for (;;) {
              ReplacementFile file(target);
              file.Write(GreyBitmapHeader);
              file.Commit();
            }
          } catch (const EInOutError&) {
            ::_exit(5);
          }
        });
      }
      for (auto& thread : threads) thread.join();
      ::_exit(0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + 3 * round));
    ASSERT_EQ(::kill(child, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
    for (const std::string& name : folder.Names()) EXPECT_FALSE(IsTemporary(name)) << name;
  }
}

// A signal the program was started with ignored (nohup, a background job) stays ignored.
TEST(InterruptCleanupTest, KeepsIgnoredSignalsIgnored) {
  test::ScratchFolder folder;
  test::WriteFile(folder / "a.rlf", test::MakeRelief(test::BlockOf({1})));
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGHUP, SIG_IGN);
    InstallInterruptCleanup();
    file_faults::RaiseAt(FileStep::Write, SIGHUP, 1);
    ConvertReliefPreview(folder / "a.rlf", folder / "a.bmp");
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ(test::ReadFile(folder / "a.bmp"), test::ModelBitmap(test::BlockOf({1})));
}

}  // namespace
}  // namespace ombrix
