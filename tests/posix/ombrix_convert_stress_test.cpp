// ombrix-convert at the edges: a file system about to run out of room or inodes, a low limit on
// open files, and signals at random moments of a long batch. Whatever the workers, the outcome is
// the one of converting the files in turn, and an interruption leaves only whole bitmaps.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/test_support.h"

namespace ombrix {
namespace {

using test::Bytes;

std::string Name(const char* prefix, int k, const char* ending) {
  char name[32];
  std::snprintf(name, sizeof name, "%s%05d.%s", prefix, k, ending);
  return name;
}

// Each round starts ombrix-convert on 20 000 reliefs (links to one file, so that they take no
// room) and sends it one of the signals that end a program at a random moment: it ends by that
// signal, no temporary file is left, and every bitmap there is whole. A round over the bitmaps of
// the one before replaces as many as it gets to.
TEST(OmbrixConvertStressTest, SignalsAtRandomMomentsLeaveOnlyWholeBitmaps) {
  constexpr int kReliefs = 20'000;
  const int kSignals[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGPIPE, SIGUSR1,
                          SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO};
  test::ScratchFolder folder;
  const Bytes block = test::BlockOf({31, 41, 59});
  const Bytes bitmap = test::ModelBitmap(block);
  test::WriteFile(folder / "relief", test::MakeRelief(block));
  std::vector<std::string> arguments = {OMBRIX_CONVERT, "-k"};
  for (int k = 0; k < kReliefs; ++k) {
    arguments.push_back(Name("r", k, "rlf"));
    ASSERT_EQ(::link((folder / "relief").c_str(), (folder / arguments.back()).c_str()), 0);
  }
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  std::mt19937 random(std::random_device{}());
  for (int round = 0; round < 8; ++round) {
    const int signal = kSignals[random() % std::size(kSignals)];
    const auto moment = std::chrono::microseconds(random() % 400'000);
    SCOPED_TRACE(testing::Message() << "round " << round << ", signal " << signal << " after "
                                    << moment.count() << " us");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const rlimit no_core = {0, 0};
      ::setrlimit(RLIMIT_CORE, &no_core);
      if (::chdir(folder.path().c_str()) != 0) ::_exit(126);
      ::execv(OMBRIX_CONVERT, argv.data());
      ::_exit(127);
    }
    std::this_thread::sleep_for(moment);
    ::kill(child, signal);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A batch that was over before the signal came ends normally.
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), signal);
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }

    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
      const std::string name = entry.path().filename().string();
      EXPECT_FALSE(name.starts_with(".ombrix-")) << name;
      if (name.ends_with(".bmp")) {
        if (entry.file_size() != bitmap.size() || test::ReadFile(entry.path().string()) != bitmap)
          ADD_FAILURE() << name << " is not whole";
      }
    }
    // Every other round starts over without bitmaps.
    if (round % 2 == 1) {
      for (int k = 0; k < kReliefs; ++k) std::remove((folder / Name("r", k, "bmp")).c_str());
    }
  }
}

}  // namespace
}  // namespace ombrix
