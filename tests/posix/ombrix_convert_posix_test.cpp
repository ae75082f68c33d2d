// ombrix-convert as a user runs it: exit status, what it prints and where.

#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "convert/preview_conversion.h"
#include "platform/in_out_error.h"
#include "tests/test_support.h"

namespace ombrix {
namespace {

using test::Bytes;

class OmbrixConvertTest : public testing::Test {
 protected:
  test::ScratchFolder folder_;

  // Runs in the scratch folder, so that relative paths name files there.
  test::CommandOutcome Convert(const std::string& arguments) {
    return test::RunInFolder(test::ShellQuoted(OMBRIX_CONVERT) + " " + arguments, folder_);
  }
  static struct stat Status(const std::string& path) {
    struct stat status = {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status;
  }
  std::string Relief(const std::string& name, std::uint8_t grey) {
    test::WriteFile(folder_ / name, test::MakeRelief(test::BlockOf({grey})));
    return folder_ / name;
  }
};

TEST_F(OmbrixConvertTest, ConvertsSilently) {
  // A relief whose name starts with "-" after "--" is a file like any other.
  const std::string a = Relief("a.rlf", 10);
  Relief("-b.rlf", 20);
  const test::CommandOutcome run = Convert("-- '" + a + "' -b.rlf");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(test::ReadFile(folder_ / "a.bmp"), test::ModelBitmap(test::BlockOf({10})));
  EXPECT_EQ(test::ReadFile(folder_ / "-b.bmp"), test::ModelBitmap(test::BlockOf({20})));
}

// A tree with a folder that the user may not read: the failure names it in its place, -k goes on
// past it, and without -k it ends the batch there.
TEST_F(OmbrixConvertTest, RecursiveGoesPastAnUnreadableFolderOnlyWithKeepGoing) {
  for (const char* folder : {"t", "t/b", "t/b/locked", "t/c"}) {
    std::filesystem::create_directory(folder_ / folder);
    std::filesystem::permissions(folder_ / folder, std::filesystem::perms::all);
  }
  for (const char* relief : {"t/a.rlf", "t/b/n.rlf", "t/b/locked/q.rlf", "t/c/z.RLF"})
    Relief(relief, 50);
  std::filesystem::permissions(folder_ / "t/b/locked", std::filesystem::perms::none);
  // The ordinary user may not enter the build tree (a clone in a private folder): the program
  // runs from a copy beside the tree.
  const std::string program = folder_ / "ombrix-convert";
  std::filesystem::copy_file(OMBRIX_CONVERT, program);
  std::filesystem::permissions(
      program, std::filesystem::perms::owner_all | std::filesystem::perms::group_exec |
                   std::filesystem::perms::others_exec | std::filesystem::perms::group_read |
                   std::filesystem::perms::others_read);

  struct Case {
    const char* options;
    std::vector<std::string> converted;
  } const cases[] = {
      {"-r -k", {"t/a.bmp", "t/b/n.bmp", "t/c/z.bmp"}},
      {"--recursive", {"t/a.bmp", "t/b/n.bmp"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    for (const char* bitmap : {"t/a.bmp", "t/b/n.bmp", "t/c/z.bmp"})
      std::remove((folder_ / bitmap).c_str());
    const std::string command = "cd " + test::ShellQuoted(folder_.path()) + " && " +
                                test::ShellQuoted(program) + " " + c.options +
                                " t 2>err; echo $? >status";
    ASSERT_EQ(test::RunAsOrdinaryUser([&] { return std::system(command.c_str()) == 0 ? 0 : 1; }),
              0);
    EXPECT_EQ(test::ReadText(folder_ / "status"), "1\n");
    EXPECT_EQ(test::ReadText(folder_ / "err"), "ombrix-convert: t/b/locked: File access denied.\n");
    std::vector<std::string> converted;
    for (const char* bitmap : {"t/a.bmp", "t/b/n.bmp", "t/c/z.bmp", "t/b/locked/q.bmp"})
      if (test::Exists(folder_ / bitmap)) converted.push_back(bitmap);
    EXPECT_EQ(converted, c.converted);
  }
  std::filesystem::permissions(folder_ / "t/b/locked", std::filesystem::perms::all);
}

// A folder named without -r is refused as a folder, in its place, however it is spelt; -k goes on
// past it. A folder where the bitmap goes is refused as that, -r or not.
TEST_F(OmbrixConvertTest, AFolderIsRefusedAsAFolder) {
  std::filesystem::create_directories(folder_ / "photos/xx");
  std::filesystem::create_directory(folder_ / "taken.bmp");
  Relief("photos/in.rlf", 60);
  Relief("after.rlf", 70);
  Relief("taken.rlf", 80);
  struct Case {
    const char* arguments;
    const char* err;
  } const cases[] = {
      {"-k photos after.rlf",
       "ombrix-convert: photos: Is a folder; give -r to convert the reliefs inside.\n"},
      {"photos/", "ombrix-convert: photos/: Is a folder; give -r to convert the reliefs inside.\n"},
      {".", "ombrix-convert: .: Is a folder; give -r to convert the reliefs inside.\n"},
      {"photos/xx/..",
       "ombrix-convert: photos/xx/..: Is a folder; give -r to convert the reliefs inside.\n"},
      {"photos/xx",
       "ombrix-convert: photos/xx: Is a folder; give -r to convert the reliefs inside.\n"},
      {"taken.rlf", "ombrix-convert: taken.bmp: A folder has the bitmap's name.\n"},
      {"-r taken.rlf", "ombrix-convert: taken.bmp: A folder has the bitmap's name.\n"},
      {"-r photos/xx",
       "ombrix-convert: photos/xx: No relief in this folder or the folders below it.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const test::CommandOutcome run = Convert(c.arguments);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.err);
  }
  EXPECT_TRUE(test::Exists(folder_ / "after.bmp"));
  EXPECT_FALSE(test::Exists(folder_ / "photos/in.bmp"));

  const test::CommandOutcome run = Convert("-r photos");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(test::Exists(folder_ / "photos/in.bmp"));
}

TEST_F(OmbrixConvertTest, AFailureEndsTheBatchUnlessKeepGoing) {
  const std::string missing = folder_ / "missing.rlf";
  const std::string good = Relief("good.rlf", 30);
  test::CommandOutcome run = Convert("'" + missing + "' '" + good + "'");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "ombrix-convert: " + missing + ": File not found.\n");
  EXPECT_FALSE(test::Exists(folder_ / "good.bmp"));

  run = Convert("-k '" + missing + "' '" + good + "'");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "ombrix-convert: " + missing + ": File not found.\n");
  EXPECT_TRUE(test::Exists(folder_ / "good.bmp"));
}

TEST_F(OmbrixConvertTest, JobsReportFailuresInListOrder) {
  std::vector<std::string> reliefs;
  std::string expected_err;
  std::string arguments;
  for (int i = 0; i < 30; ++i) {
    const std::string name = "f" + std::to_string(i) + ".rlf";
    if (i % 7 == 3) {
      expected_err += "ombrix-convert: " + name + ": File not found.\n";
    } else {
      Relief(name, static_cast<std::uint8_t>(i));
    }
    reliefs.push_back(name);
    arguments += " " + name;
  }
  for (const char* jobs : {"-j 1", "-j 3", "-j3", "--jobs 4", "--jobs=2"}) {
    SCOPED_TRACE(jobs);
    test::CommandOutcome run = Convert(std::string(jobs) + " -k" + arguments);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, expected_err);
    EXPECT_EQ(test::ReadFile(folder_ / "f29.bmp"), test::ModelBitmap(test::BlockOf({29})));
    std::remove((folder_ / "f29.bmp").c_str());

    // Without -k the first failure ends the batch: nothing after it is converted.
    run = Convert(std::string(jobs) + arguments);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "ombrix-convert: f3.rlf: File not found.\n");
    EXPECT_FALSE(test::Exists(folder_ / "f29.bmp"));
  }
}

TEST_F(OmbrixConvertTest, UsageHelpAndVersion) {
  struct Case {
    const char* arguments;
    int status;
    bool usage_on_stdout;
    bool usage_on_stderr;  // where to read more, after the complaint
  } const cases[] = {
      {"--help", 0, true, false},
      {"-h", 0, true, false},
      {"", 2, false, true},
      {"-k", 2, false, true},
      {"--bogus x.rlf", 2, false, true},
      {"-j", 2, false, true},
      {"x.rlf -j", 2, false, true},
      {"-j 0 x.rlf", 2, false, true},
      {"-jx x.rlf", 2, false, true},
      {"--jobs x.rlf", 2, false, true},
      {"--jobs=-2 x.rlf", 2, false, true},
      {"-j 2x x.rlf", 2, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const test::CommandOutcome run = Convert(c.arguments);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out.find("Usage: ombrix-convert") == 0, c.usage_on_stdout);
    EXPECT_EQ(run.err.find("Try 'ombrix-convert --help'") != std::string::npos, c.usage_on_stderr);
  }
  const test::CommandOutcome version = Convert("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("ombrix-convert ") + OMBRIX_VERSION + "\n");
}

TEST_F(OmbrixConvertTest, NamesThatAreNotPlainAreShownEscaped) {
  struct Case {
    std::string name;
    std::string shown;
  } const cases[] = {
      {"\x1B[31mRED\x1B[0m\x1B]0;title\a.rlf", "$'\\033[31mRED\\033[0m\\033]0;title\\a.rlf'"},
      {"a.rlf\nombrix-convert: b.rlf", "$'a.rlf\\nombrix-convert: b.rlf'"},
      {"\xFF.rlf", "$'\\377.rlf'"},
      {"caf\xC3\xA9 plain.rlf", "caf\xC3\xA9 plain.rlf"},
  };
  for (const Case& c : cases) {
    const test::CommandOutcome run = Convert("-- " + test::ShellQuoted(c.name));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "ombrix-convert: " + c.shown + ": File not found.\n");
  }
  const test::CommandOutcome run = Convert(test::ShellQuoted("-\x1B[2J"));
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err.rfind("ombrix-convert: unknown option $'-\\033[2J'\n", 0), 0u) << run.err;
}

TEST_F(OmbrixConvertTest, AWriteErrorOnStandardOutputFails) {
  for (const char* option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    const test::CommandOutcome run = test::RunInFolder(
        "{ " + test::ShellQuoted(OMBRIX_CONVERT) + " " + option + " >/dev/full; }", folder_);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "ombrix-convert: write error: No space left on device\n");
  }
}

// A folder with a picture of the user's own beside a relief: "ombrix-convert -k *" converts the
// relief and keeps the picture whose name the PNG's bitmap would take, saying so of the picture;
// --force replaces it.
TEST_F(OmbrixConvertTest, APictureOfTheUsersOwnIsKeptUnlessForced) {
  Relief("part.rlf", 7);
  const Bytes png(20'000, 0x89), own(5'000, 0x42);
  test::WriteFile(folder_ / "logo.png", png);
  test::WriteFile(folder_ / "logo.bmp", own);
  const test::CommandOutcome run = Convert("-k *");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "ombrix-convert: logo.bmp: Bitmap would overwrite its relief file.\n"
            "ombrix-convert: logo.bmp: Not a bitmap that Ombrix wrote; left as it is.\n");
  EXPECT_EQ(test::ReadFile(folder_ / "logo.bmp"), own);
  EXPECT_EQ(test::ReadFile(folder_ / "part.bmp").size(), kBitmapFileSize);

  for (const char* force : {"-f", "--force"}) {
    test::WriteFile(folder_ / "logo.bmp", own);
    const test::CommandOutcome forced = Convert(std::string(force) + " logo.png");
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(test::ReadFile(folder_ / "logo.bmp").size(), kBitmapFileSize);
  }
  EXPECT_EQ(folder_.Names(),
            (std::vector<std::string>{"logo.bmp", "logo.png", "part.bmp", "part.rlf"}));
}

// -u opens a relief only when it changed after its bitmap: one spoilt behind the bitmap's back
// (its old time put back) is not read, so the run succeeds where a full one fails on it; one
// only touched gives its time to its bitmap, which stays the same file.
TEST_F(OmbrixConvertTest, UpdateOpensOnlyReliefsNewerThanTheirBitmaps) {
  namespace fs = std::filesystem;
  for (const char* update : {"-u", "--update"}) {
    SCOPED_TRACE(update);
    fs::create_directories(folder_ / "t/sub");
    Relief("t/a.rlf", 10);
    Relief("t/sub/b.rlf", 20);
    ASSERT_EQ(Convert(std::string(update) + " -r t").status, 0);

    const auto a_time = fs::last_write_time(folder_ / "t/a.rlf");
    test::WriteFile(folder_ / "t/a.rlf", Bytes(10, 0));
    fs::last_write_time(folder_ / "t/a.rlf", a_time);
    const struct stat before = Status(folder_ / "t/sub/b.bmp");
    fs::last_write_time(folder_ / "t/sub/b.rlf",
                        fs::last_write_time(folder_ / "t/sub/b.bmp") + std::chrono::seconds(5));

    const test::CommandOutcome run = Convert(std::string(update) + " -r t");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const struct stat after = Status(folder_ / "t/sub/b.bmp");
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(fs::last_write_time(folder_ / "t/sub/b.bmp"),
              fs::last_write_time(folder_ / "t/sub/b.rlf"));
    EXPECT_EQ(test::ReadFile(folder_ / "t/sub/b.bmp"), test::ModelBitmap(test::BlockOf({20})));
    EXPECT_EQ(Convert("-r t").status, 1);
    fs::remove_all(folder_ / "t");
  }
}

// What a terminal shows after `output`: a carriage return goes back to the line's start and what
// follows writes over it; the lines without the blanks at their ends.
std::vector<std::string> Screen(const std::string& output) {
  std::vector<std::string> lines(1);
  std::size_t column = 0;
  for (const char c : output) {
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      lines.emplace_back();
      column = 0;
    } else {
      std::string& line = lines.back();
      if (column < line.size())
        line[column] = c;
      else
        line += c;
      ++column;
    }
  }
  for (std::string& line : lines) line.erase(line.find_last_not_of(' ') + 1);
  if (lines.back().empty()) lines.pop_back();
  return lines;
}

// Runs ombrix-convert in `folder` on a terminal 80 columns wide, under the program `under` when
// one is given, and returns all it wrote there and its exit status (-1 when a signal ended it).
std::pair<std::string, int> ConvertOnTerminal(const test::ScratchFolder& folder,
                                              std::vector<std::string> arguments,
                                              std::vector<std::string> under = {}) {
  arguments.insert(arguments.begin(), OMBRIX_CONVERT);
  arguments.insert(arguments.begin(), under.begin(), under.end());
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  winsize size = {};
  size.ws_row = 24;
  size.ws_col = 80;
  int terminal = -1;
  const pid_t child = ::forkpty(&terminal, nullptr, nullptr, &size);
  if (child == 0) {
    if (::chdir(folder.path().c_str()) == 0) ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  EXPECT_GT(child, 0);
  std::string output;
  char buffer[4096];
  // Until the program's end closes the terminal's other side (EIO).
  for (ssize_t count; (count = ::read(terminal, buffer, sizeof buffer)) != 0;) {
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) break;
    output.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(terminal);
  int status = 0;
  ::waitpid(child, &status, 0);
  return {output, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// On a terminal: one line of progress (files done, the folder in hand), erased, then one line of
// counts, and with -k the failures again after it; -q leaves only the failures. Through a pipe
// the same run says only its failures, and a run that succeeds says nothing.
TEST_F(OmbrixConvertTest, ATerminalSeesProgressAndCountsAPipeOnlyFailures) {
  namespace fs = std::filesystem;
  fs::create_directories(folder_ / "t/sub");
  Relief("t/a.rlf", 10);
  test::WriteFile(folder_ / "t/bad.rlf", Bytes(100, 0));
  Relief("t/sub/b.rlf", 20);
  Relief("t/sub/c.rlf", 30);
  ASSERT_EQ(Convert("t/sub/b.rlf").err, "");
  Bytes picture = test::OldBitmap(1);
  picture[60] = 7;  // a palette of its own
  test::WriteFile(folder_ / "t/sub/c.bmp", picture);

  const auto [shown, status] = ConvertOnTerminal(folder_, {"-k", "-r", "t"});
  EXPECT_EQ(status, 1);
  EXPECT_NE(shown.find("0 of 4 files done, in t"), std::string::npos) << shown;
  EXPECT_NE(shown.find("of 4 files done, in t/sub"), std::string::npos) << shown;
  const test::CommandOutcome piped = Convert("-k -r t");
  EXPECT_EQ(piped.status, 1);
  std::vector<std::string> failures = Screen(piped.err);
  ASSERT_EQ(failures.size(), 2u) << piped.err;
  EXPECT_TRUE(failures[0].starts_with("ombrix-convert: t/bad.rlf: I/O error 131.")) << piped.err;
  EXPECT_EQ(failures[1],
            "ombrix-convert: t/sub/c.bmp: Not a bitmap that Ombrix wrote; left as it is.");
  std::vector<std::string> expected = failures;
  expected.push_back(
      "1 converted, 1 already right or up to date, 1 kept (not Ombrix's), 1 failed.");
  expected.insert(expected.end(), failures.begin(), failures.end());
  EXPECT_EQ(Screen(shown), expected) << shown;

  for (const char* quiet : {"-q", "--quiet"}) {
    const auto [quiet_shown, quiet_status] = ConvertOnTerminal(folder_, {quiet, "-k", "-r", "t"});
    EXPECT_EQ(quiet_status, 1);
    EXPECT_EQ(quiet_shown.find("files done"), std::string::npos) << quiet_shown;
    EXPECT_EQ(Screen(quiet_shown), failures) << quiet_shown;
  }
  // Without -k: the first failure ends the batch, and the counts say so.
  const auto [stopped, stopped_status] = ConvertOnTerminal(folder_, {"-r", "t"});
  EXPECT_EQ(stopped_status, 1);
  EXPECT_EQ(Screen(stopped),
            (std::vector<std::string>{
                failures[0],
                "0 converted, 1 already right or up to date, 0 kept (not Ombrix's), 1 failed."}));
  fs::remove(folder_ / "t/bad.rlf");
  fs::remove(folder_ / "t/sub/c.bmp");
  EXPECT_EQ(Convert("-r t").err, "");
  const auto [done, done_status] = ConvertOnTerminal(folder_, {"-r", "t"});
  EXPECT_EQ(done_status, 0);
  EXPECT_EQ(Screen(done),
            (std::vector<std::string>{
                "0 converted, 3 already right or up to date, 0 kept (not Ombrix's), 0 failed."}));
}

// Ctrl+C while the line of progress is shown (strace makes it arrive as the second relief is
// opened) ends the program with the line taken off the terminal: the shell's prompt does not
// follow a half-done count.
TEST_F(OmbrixConvertTest, AnInterruptTakesTheProgressLineWithIt) {
  const std::string strace = test::FindProgram("strace");
  if (strace.empty()) GTEST_SKIP() << "strace is not installed";
  // Named as strace finds them, so that it says nothing of them.
  const std::string folder = std::filesystem::canonical(folder_.path()).string() + "/";
  for (const std::string name : {"a.rlf", "b.rlf", "c.rlf"})
    Relief(name, static_cast<std::uint8_t>(name[0]));
  const auto [shown, status] =
      ConvertOnTerminal(folder_, {"-j", "1", folder + "a.rlf", folder + "b.rlf", folder + "c.rlf"},
                        {strace, "-f", "-qq", "-o", "/dev/null", "-P", folder + "b.rlf", "-e",
                         "trace=openat", "-e", "inject=openat:signal=SIGINT:when=1"});
  EXPECT_EQ(status, -1);
  EXPECT_NE(shown.find("0 of 3 files done"), std::string::npos) << shown;
  EXPECT_EQ(Screen(shown), std::vector<std::string>{}) << shown;
  EXPECT_TRUE(shown.ends_with("\r")) << shown;
  EXPECT_EQ(folder_.Names(), (std::vector<std::string>{"a.bmp", "a.rlf", "b.rlf", "c.rlf"}));
}

// A file size limit below a bitmap's size: the write fails, the program says so of the bitmap,
// and the old bitmap stays.
TEST_F(OmbrixConvertTest, AFileSizeLimitIsADiskFull) {
  Relief("a.rlf", 50);
  const Bytes old_bitmap = test::OldBitmap(1);
  test::WriteFile(folder_ / "a.bmp", old_bitmap);
  // 4 blocks are 2 or 4 KiB, depending on the shell: less than a bitmap either way.
  const test::CommandOutcome run = test::RunInFolder(
      "( ulimit -f 4; " + test::ShellQuoted(OMBRIX_CONVERT) + " a.rlf )", folder_);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "ombrix-convert: a.bmp: Disk full. " +
                         std::string(PlainWords(EInOutError(kDiskFull))) + "\n");
  EXPECT_EQ(test::ReadFile(folder_ / "a.bmp"), old_bitmap);
  EXPECT_EQ(folder_.Names(), (std::vector<std::string>{"a.bmp", "a.rlf"}));
}

// A signal that arrives while the bitmap is written (strace makes it arrive there) ends the
// program: the shell sees 128 + the signal, and the folder is as it was.
TEST_F(OmbrixConvertTest, AnInterruptedConversionLeavesNothingBehind) {
  const std::string strace = test::FindProgram("strace");
  if (strace.empty()) GTEST_SKIP() << "strace is not installed";
  Relief("a.rlf", 60);
  const Bytes old_bitmap = test::OldBitmap(2);
  test::WriteFile(folder_ / "a.bmp", old_bitmap);
  const std::pair<const char*, int> signals[] = {
      {"SIGINT", 130},  {"SIGTERM", 143},   {"SIGHUP", 129},  {"SIGQUIT", 131},
      {"SIGPIPE", 141}, {"SIGUSR1", 138},   {"SIGUSR2", 140}, {"SIGALRM", 142},
      {"SIGXCPU", 152}, {"SIGVTALRM", 154}, {"SIGPROF", 155}, {"SIGIO", 157}};
  for (const auto& [signal, status] : signals) {
    SCOPED_TRACE(signal);
    const std::string traced =
        test::ShellQuoted(strace) +
        " -f -qq -o /dev/null -e trace=write,writev -e inject=write,writev:signal=" + signal +
        ":when=1 " + test::ShellQuoted(OMBRIX_CONVERT) + " a.rlf";
    const test::CommandOutcome run =
        test::RunInFolder("{ ulimit -c 0; " + traced + "; echo $?; }", folder_);
    EXPECT_EQ(run.out, std::to_string(status) + "\n") << run.err;
    EXPECT_EQ(test::ReadFile(folder_ / "a.bmp"), old_bitmap);
    EXPECT_EQ(folder_.Names(), (std::vector<std::string>{"a.bmp", "a.rlf"}));
  }
}

// SIGKILL cannot be caught, so nothing can clean up after it: a new bitmap has no name until it is
// whole in its place, and a killed batch of new bitmaps leaves none behind, whatever each worker
// was doing.
TEST_F(OmbrixConvertTest, AKilledBatchOfNewBitmapsLeavesNoTemporary) {
  constexpr int kFiles = 3000;
  std::vector<std::string> arguments = {OMBRIX_CONVERT};
  for (int i = 0; i < kFiles; ++i)
    arguments.push_back(Relief("r" + std::to_string(i) + ".rlf", static_cast<std::uint8_t>(i)));
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const Bytes whole = test::ModelBitmap(test::BlockOf({0}));

  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    for (int i = 0; i < kFiles; ++i)
      std::remove((folder_ / ("r" + std::to_string(i) + ".bmp")).c_str());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    // Killed once the batch is well under way, a little later each round.
    const std::string under_way = folder_ / ("r" + std::to_string(100 + 300 * round) + ".bmp");
    while (!test::Exists(under_way)) std::this_thread::sleep_for(std::chrono::microseconds(200));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "ended before the kill";

    std::size_t bitmaps = 0;
    for (const std::string& name : folder_.Names()) {
      EXPECT_FALSE(name.starts_with(".ombrix-")) << name;
      if (!name.ends_with(".bmp")) continue;
      ++bitmaps;
      EXPECT_EQ(test::ReadFile(folder_ / name).size(), whole.size()) << name;
    }
    EXPECT_GT(bitmaps, 0u);
    EXPECT_LT(bitmaps, std::size_t{kFiles});
  }
}

}  // namespace
}  // namespace ombrix
