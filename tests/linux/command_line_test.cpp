// `ombrix [FILE...]` run as a user or a file manager runs it.

#include <gtest/gtest.h>

#include <string>

#include "tests/test_support.h"

namespace {

namespace test = ombrix::test;

const std::string kOmbrix = test::ShellQuoted(OMBRIX);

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
      "(QT_QPA_PLATFORM=offscreen " + kOmbrix +
          " x.rlf x.abc -- -z.rlf & pid=$!; for i in $(seq 600); do "
          "[ -e ./-z.bmp ] && break; sleep 0.1; done; kill $pid; wait $pid; true)",
      folder);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  ASSERT_TRUE(test::Exists(folder / "-z.bmp")) << outcome.err;
  EXPECT_EQ(test::ReadFile(folder / "x.bmp"), test::ModelBitmap(test::BlockOf({2})));
  EXPECT_EQ(test::ReadFile(folder / "-z.bmp"), test::ModelBitmap(test::BlockOf({3})));
}

}  // namespace
