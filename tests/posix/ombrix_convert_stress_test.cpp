// ombrix-convert at the edges: a file system about to run out of room or inodes, a low limit on
// open files, and signals at random moments of a long batch. Whatever the workers, the outcome is
// the one of converting the files in turn, and an interruption leaves only whole bitmaps.

#include <fcntl.h>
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

constexpr int kFiles = 30;

std::string Name(const char* prefix, int k, const char* ending) {
  char name[32];
  std::snprintf(name, sizeof name, "%s%05d.%s", prefix, k, ending);
  return name;
}

// A folder for one run: in the scratch folder, or on a tmpfs of its own mounted with `options`
// (size, inodes), unmounted when the object goes.
class RunFolder {
 public:
  explicit RunFolder(const char* mount_options) : path_(scratch_ / "fs") {
    ::mkdir(path_.c_str(), 0777);
    if (mount_options != nullptr)
      mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, mount_options) == 0;
  }
  ~RunFolder() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;

  bool mounted() const { return mounted_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  // Runs a shell command line in the folder; what it prints is kept outside it.
  test::CommandOutcome Run(const std::string& command_line) const {
    return test::RunInFolder("cd fs && " + command_line, scratch_);
  }

  // Runs `program` with `arguments` in the folder with nothing open but the standard streams
  // (input from /dev/null, what it prints kept outside the folder) and room for `spare`
  // descriptors more: the budget is the test's own, whatever its runner left open.
  test::CommandOutcome RunWithSpareDescriptors(const std::string& program,
                                               const std::vector<std::string>& arguments,
                                               int spare) const {
    const std::string out = scratch_ / "out", err = scratch_ / "err";
    std::vector<std::string> words = {program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
      const int in_fd = ::open("/dev/null", O_RDONLY);
      const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (in_fd < 0 || out_fd < 0 || err_fd < 0 || ::dup2(in_fd, 0) < 0 || ::dup2(out_fd, 1) < 0 ||
          ::dup2(err_fd, 2) < 0 || ::close_range(3, ~0U, 0) != 0 || ::chdir(path_.c_str()) != 0)
        ::_exit(125);
      const rlimit budget = {static_cast<rlim_t>(3 + spare), static_cast<rlim_t>(3 + spare)};
      if (::setrlimit(RLIMIT_NOFILE, &budget) != 0) ::_exit(125);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    int status = -1;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return {-1, "", "not started"};
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, test::ReadText(out), test::ReadText(err)};
  }

  // Every file but the fillers, with what it holds.
  std::vector<std::pair<std::string, Bytes>> Files() const {
    std::vector<std::pair<std::string, Bytes>> files;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
      const std::string name = entry.path().filename().string();
      if (name[0] != '~') files.emplace_back(name, test::ReadFile(*this / name));
    }
    std::sort(files.begin(), files.end());
    return files;
  }

 private:
  test::ScratchFolder scratch_;
  std::string path_;
  bool mounted_ = false;
};

// Fills the file system until it refuses, then gives back `bytes`.
void LeaveRoom(const RunFolder& folder, std::size_t bytes) {
  const std::string filler = folder / "~filler";
  FILE* file = std::fopen(filler.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  const Bytes chunk(4096, 0);
  while (std::fwrite(chunk.data(), 1, chunk.size(), file) == chunk.size() &&
         std::fflush(file) == 0) {
  }
  std::fclose(file);
  const auto size = std::filesystem::file_size(filler);
  ASSERT_GT(size, bytes);
  std::filesystem::resize_file(filler, size - bytes);
}

// Makes empty files until no inode is left, then gives back `inodes`.
void LeaveInodes(const RunFolder& folder, int inodes) {
  int made = 0;
  for (;; ++made) {
    FILE* file = std::fopen((folder / ("~" + std::to_string(made))).c_str(), "wb");
    if (file == nullptr) break;
    std::fclose(file);
  }
  ASSERT_GT(made, inodes);
  for (int k = 0; k < inodes; ++k) std::remove((folder / ("~" + std::to_string(k))).c_str());
}

struct Shortage {
  const char* name;
  const char* mount_options;  // a tmpfs of its own, or none
  bool old_bitmaps;           // every relief has a bitmap before the batch
  void (*arrange)(const RunFolder&);
  int failing_in_turn;  // files that fail when converted in turn
};

// The same files, the same messages and the same exit status with the default workers and with
// four as with one, where each run starts from the same state.
TEST(OmbrixConvertStressTest, RunningShortEndsAsInTurn) {
  const Shortage cases[] = {
      {"room for one more bitmap, over existing ones", "size=2m", true,
       [](const RunFolder& f) { LeaveRoom(f, 16384); }, 0},
      {"room for ten new bitmaps", "size=2m", false,
       [](const RunFolder& f) { LeaveRoom(f, 10 * 16384); }, kFiles - 10},
      {"one free inode, over existing ones", "size=4m,nr_inodes=200", true,
       [](const RunFolder& f) { LeaveInodes(f, 1); }, 0},
  };
  for (const Shortage& c : cases) {
    SCOPED_TRACE(c.name);
    test::CommandOutcome in_turn{};
    std::vector<std::pair<std::string, Bytes>> in_turn_files;
    for (const char* jobs : {"-j 1", "-j 4", ""}) {
      SCOPED_TRACE(jobs);
      RunFolder folder(c.mount_options);
      if (c.mount_options != nullptr && !folder.mounted())
        GTEST_SKIP() << "a tmpfs cannot be mounted here (needs root)";
      for (int k = 0; k < kFiles; ++k) {
        test::WriteFile(folder / Name("r", k, "rlf"),
                        test::MakeRelief(test::BlockOf({static_cast<std::uint8_t>(k), 7})));
        if (c.old_bitmaps)
          test::WriteFile(folder / Name("r", k, "bmp"),
                          test::OldBitmap(static_cast<std::uint8_t>(k)));
      }
      c.arrange(folder);
      const test::CommandOutcome run =
          folder.Run(test::ShellQuoted(OMBRIX_CONVERT) + " -k " + jobs + " r*.rlf");
      if (jobs == std::string("-j 1")) {
        in_turn = run;
        in_turn_files = folder.Files();
        EXPECT_EQ(run.status, c.failing_in_turn == 0 ? 0 : 1) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), c.failing_in_turn) << run.err;
        continue;
      }
      EXPECT_EQ(run.status, in_turn.status);
      EXPECT_EQ(run.err, in_turn.err);
      EXPECT_TRUE(folder.Files() == in_turn_files) << "the files differ from those made in turn";
    }
  }
}

// What is at the bitmaps' names before a batch.
enum class Before { Nothing, OwnBitmaps, EveryThirdAPicture };

// A limit on open files is met by each worker's files in flight and by each old bitmap looked at.
// Whatever the limit, down to one descriptor to spare beside the standard streams, and whatever
// the workers, the outcome is the one of converting the files in turn, which needs just one:
// workers that run out give their files back and the batch goes on with fewer, down to one.
TEST(OmbrixConvertStressTest, AnyLimitOnOpenFilesEndsAsInTurn) {
  struct Case {
    const char* name;
    Before before;
    int failing_in_turn;
  };
  const Case cases[] = {
      {"new bitmaps", Before::Nothing, 0},
      {"over this program's bitmaps", Before::OwnBitmaps, 0},
      {"a picture of the user's own at every third name", Before::EveryThirdAPicture, kFiles / 3},
  };
  std::vector<std::string> reliefs;
  for (int k = 0; k < kFiles; ++k) reliefs.push_back(Name("r", k, "rlf"));
  Bytes picture = test::OldBitmap(9);
  picture[54] = 1;  // a coloured palette: not a bitmap this program wrote
  for (const Case& c : cases) {
    for (const int spare : {1, 2, 3, 5}) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << spare << " descriptors to spare");
      test::CommandOutcome in_turn{};
      std::vector<std::pair<std::string, Bytes>> in_turn_files;
      for (const std::vector<std::string>& jobs :
           std::vector<std::vector<std::string>>{{"-j", "1"}, {"-j", "2"}, {"-j", "4"}, {}}) {
        const bool one_worker = !jobs.empty() && jobs[1] == "1";
        SCOPED_TRACE(jobs.empty() ? "default workers" : jobs[1] + " workers");
        RunFolder folder(nullptr);
        for (int k = 0; k < kFiles; ++k) {
          test::WriteFile(folder / reliefs[k],
                          test::MakeRelief(test::BlockOf({static_cast<std::uint8_t>(k), 7})));
          const std::string bitmap = folder / Name("r", k, "bmp");
          if (c.before == Before::EveryThirdAPicture && k % 3 == 0)
            test::WriteFile(bitmap, picture);
          else if (c.before != Before::Nothing)
            test::WriteFile(bitmap, test::OldBitmap(static_cast<std::uint8_t>(k)));
        }
        std::vector<std::string> arguments = {"-k"};
        arguments.insert(arguments.end(), jobs.begin(), jobs.end());
        arguments.insert(arguments.end(), reliefs.begin(), reliefs.end());
        const test::CommandOutcome run =
            folder.RunWithSpareDescriptors(OMBRIX_CONVERT, arguments, spare);
        if (one_worker) {
          in_turn = run;
          in_turn_files = folder.Files();
          EXPECT_EQ(run.status, c.failing_in_turn == 0 ? 0 : 1) << run.err;
          EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), c.failing_in_turn) << run.err;
          EXPECT_EQ(run.err.find("Too many open files"), std::string::npos) << run.err;
          continue;
        }
        EXPECT_EQ(run.status, in_turn.status);
        EXPECT_EQ(run.err, in_turn.err);
        EXPECT_TRUE(folder.Files() == in_turn_files) << "the files differ from those made in turn";
      }
    }
  }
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
