// `ombrix [FILE...]` run as a user or a file manager runs it.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "tests/test_support.h"

namespace {

namespace test = ombrix::test;

const std::string kOmbrix = test::ShellQuoted(OMBRIX);

// A desktop session of the test's own, so that the test's windows meet no other test's: its
// private runtime folder in the scratch folder.
const std::string kPrivateSession =
    "mkdir -m 700 run && export XDG_RUNTIME_DIR=$PWD/run QT_QPA_PLATFORM=offscreen; ";

// Shell lines: waits (a minute at most) until every named file exists.
std::string AwaitFiles(const std::string& names) {
  return "for i in $(seq 600); do ok=1; for f in " + names +
         "; do [ -e \"$f\" ] || ok=0; done; [ $ok = 1 ] && break; sleep 0.1; done; ";
}

TEST(OmbrixCommandLineTest, HelpVersionAndWrongUsage) {
  struct {
    const char* arguments;
    int status;
    const char* out;  // the start of what is printed on standard output
    const char* err;  // the start of what is printed on standard error
  } const cases[] = {
      {"--help", 0, "Usage: ombrix [FILE...]\n", ""},
      {"-h", 0, "Usage: ombrix [FILE...]\n", ""},
      {"--version", 0, "ombrix 1.0.0\n", ""},
      {"a.rlf --help", 0, "Usage: ombrix [FILE...]\n", ""},
      {"--bogus", 2, "", "ombrix: unknown option '--bogus'\nTry 'ombrix --help'"},
      {"a.rlf -x", 2, "", "ombrix: unknown option '-x'\nTry 'ombrix --help'"},
  };
  test::ScratchFolder folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    // No display at all: none of these may need one.
    const test::CommandOutcome outcome = test::RunInFolder(
        "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + kOmbrix + " " + c.arguments,
        folder);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out.substr(0, std::string(c.out).size()), c.out);
    EXPECT_EQ(outcome.err.substr(0, std::string(c.err).size()), c.err);
  }
}

TEST(OmbrixCommandLineTest, FilesAreConvertedInOrderOnceTheWindowIsUp) {
  test::ScratchFolder folder;
  // x.rlf and x.abc share the bitmap x.bmp: the one given later decides what it holds.
  test::WriteFile(folder / "x.rlf", test::MakeRelief(test::BlockOf({1})));
  test::WriteFile(folder / "x.abc", test::MakeRelief(test::BlockOf({2})));
  test::WriteFile(folder / "-z.rlf", test::MakeRelief(test::BlockOf({3})));
  // Relative names, as a shell passes them; the window stays open, so it is ended once the
  // last bitmap is there (or after a minute).
  const test::CommandOutcome outcome = test::RunInFolder(
      "(" + kPrivateSession + "QT_QPA_PLATFORM=offscreen " + kOmbrix +
          " x.rlf x.abc -- -z.rlf & pid=$!; for i in $(seq 600); do "
          "[ -e ./-z.bmp ] && break; sleep 0.1; done; kill $pid; wait $pid; true)",
      folder);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  ASSERT_TRUE(test::Exists(folder / "-z.bmp")) << outcome.err;
  EXPECT_EQ(test::ReadFile(folder / "x.bmp"), test::ModelBitmap(test::BlockOf({2})));
  EXPECT_EQ(test::ReadFile(folder / "-z.bmp"), test::ModelBitmap(test::BlockOf({3})));
}

// A second start with files and a folder hands them to the window already running, and ends at
// once with status 0; the window converts them.
TEST(OmbrixCommandLineTest, ASecondStartHandsItsFilesToTheRunningWindow) {
  test::ScratchFolder folder;
  std::filesystem::create_directories(folder / "lib/deep");
  for (const char* relief : {"a.rlf", "b.rlf", "lib/c.RLF", "lib/deep/d.rlf"})
    test::WriteFile(folder / relief, test::MakeRelief(test::BlockOf({7})));
  const test::CommandOutcome outcome = test::RunInFolder(
      "(" + kPrivateSession + kOmbrix + " a.rlf & first=$!; " + AwaitFiles("a.bmp") +
          "timeout 20 " + kOmbrix + " b.rlf lib; echo \"second $?\"; " +
          AwaitFiles("b.bmp lib/c.bmp lib/deep/d.bmp") +
          "kill -0 $first && echo 'first runs'; kill $first; wait $first; true)",
      folder);
  EXPECT_EQ(outcome.out, "second 0\nfirst runs\n") << outcome.err;
  for (const char* bitmap : {"a.bmp", "b.bmp", "lib/c.bmp", "lib/deep/d.bmp"})
    EXPECT_TRUE(test::Exists(folder / bitmap)) << bitmap;
}

// Twenty starts at once, as a file manager makes them for twenty files or the menu entry
// clicked again and again: one window stays, every other start hands its files (or, without
// files, only the wish to see the window) over and ends with status 0.
TEST(OmbrixCommandLineTest, TwentyStartsAtOnceWithAndWithoutFilesEndInOneWindow) {
  test::ScratchFolder folder;
  std::string bitmaps;
  std::string starts;
  for (int i = 0; i < 20; ++i) {
    if (i % 4 == 3) {
      starts += kOmbrix + " & pids=\"$pids $!\"; ";
      continue;
    }
    const std::string name = "f" + std::to_string(i);
    test::WriteFile(folder / (name + ".rlf"),
                    test::MakeRelief(test::BlockOf({static_cast<std::uint8_t>(i)})));
    bitmaps += " " + name + ".bmp";
    starts += kOmbrix + " " + name + ".rlf & pids=\"$pids $!\"; ";
  }
  // Waits (a minute at most) until no more than one start runs: those that handed over end
  // at once, the window stays.
  const std::string await_one =
      "for i in $(seq 600); do running=; for p in $pids; do kill -0 $p 2>/dev/null && "
      "running=\"$running $p\"; done; [ $(echo $running | wc -w) -le 1 ] && break; sleep 0.1; "
      "done; ";
  const test::CommandOutcome outcome = test::RunInFolder(
      "(" + kPrivateSession + "pids=; " + starts + AwaitFiles(bitmaps) + await_one +
          "for p in $pids; do case \" $running \" in *\" $p \"*) ;; *) wait $p; echo \"ended "
          "$?\";; esac; done; echo \"running$(echo $running | wc -w)\"; "
          // One more start without files finds the window that stayed.
          "timeout 20 " +
          kOmbrix + "; echo \"bare $?\"; kill $running; wait; true)",
      folder);
  std::string expected;
  for (int i = 0; i < 19; ++i) expected += "ended 0\n";
  EXPECT_EQ(outcome.out, expected + "running1\nbare 0\n") << outcome.err;
  for (int i = 0; i < 20; ++i) {
    if (i % 4 == 3) continue;
    const std::string bitmap = folder / ("f" + std::to_string(i) + ".bmp");
    EXPECT_EQ(test::ReadFile(bitmap),
              test::ModelBitmap(test::BlockOf({static_cast<std::uint8_t>(i)})))
        << bitmap;
  }
}

}  // namespace
