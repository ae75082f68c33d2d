// What every program does on its command line, the way the system's own tools do it: help,
// wrong usage, lost output, hostile options, and standard streams it was started without.

#include <gtest/gtest.h>

// GCC 12 with the sanitizers warns wrongly inside std::regex's own std::function members.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace {

namespace test = ombrix::test;

struct Program {
  const char* name;
  const char* path;
  // Arguments that are wrong for this program, each with the one line it must complain with.
  std::vector<std::pair<std::string, std::string>> wrong;
};

const Program kPrograms[] = {
    {"ombrix-convert",
     OMBRIX_CONVERT,
     {{"", "no relief file given"},
      {"--bogus x.rlf", "unknown option '--bogus'"},
      {"x.rlf -j", "option '-j' needs a number"},
      {"-j 0 x.rlf", "'0' is not a number of jobs from 1 up"}}},
    {"ombrix-catalogue",
     OMBRIX_CATALOGUE,
     {{"", "no relief file or folder given"},
      {"--bogus x.rlf", "unknown option '--bogus'"},
      {"--papers x.rlf", "unknown option '--papers'"},
      {"--paper a5 x.rlf", "'a5' is not a paper size: give a4 or letter"},
      {"x.rlf --title", "option '--title' needs a title"},
      {"x.rlf -o", "option '-o' needs a file name"},
      {"-j 0 x.rlf", "'0' is not a number of jobs from 1 up"}}},
    {"ombrix-thumbnailer",
     OMBRIX_THUMBNAILER,
     {{"", "no SIZE given (-s SIZE)"},
      {"-s", "option '-s' needs a SIZE"},
      {"-s 64 -q in.rlf out.png", "unknown option '-q'"},
      {"-s 64 in.rlf", "give exactly one INPUT and one OUTPUT"}}},
    {"ombrix", OMBRIX, {{"a.rlf --bogus", "unknown option '--bogus'"}}},
};

// No display at all: nothing asked here may need one.
test::CommandOutcome RunProgram(const Program& program, const std::string& arguments,
                                const test::ScratchFolder& folder) {
  return test::RunInFolder("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " +
                               test::ShellQuoted(program.path) + " " + arguments,
                           folder);
}

TEST(CommandLineHabitsTest, HelpAsLongOrShortOption) {
  test::ScratchFolder folder;
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.name);
    const test::CommandOutcome help = RunProgram(program, "--help", folder);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind(std::string("Usage: ") + program.name + " ", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("-h, --help"), std::string::npos);
    const test::CommandOutcome short_help = RunProgram(program, "-h", folder);
    EXPECT_EQ(short_help.status, 0);
    EXPECT_EQ(short_help.out, help.out);
    EXPECT_EQ(short_help.err, "");
  }
}

TEST(CommandLineHabitsTest, WrongUsageIsOneLineAndWhereToReadMore) {
  test::ScratchFolder folder;
  for (const Program& program : kPrograms) {
    const std::string more =
        std::string("Try '") + program.name + " --help' for more information.\n";
    auto wrong = program.wrong;
    // Escape sequences in an option reach the terminal only as their visible form.
    wrong.emplace_back(test::ShellQuoted("-\x1B[2J\x1B]0;x\a"),
                       "unknown option $'-\\033[2J\\033]0;x\\a'");
    for (const auto& [arguments, complaint] : wrong) {
      SCOPED_TRACE(std::string(program.name) + " " + arguments);
      const test::CommandOutcome run = RunProgram(program, arguments, folder);
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, std::string(program.name) + ": " + complaint + "\n" + more);
    }
  }
}

TEST(CommandLineHabitsTest, LostStandardOutputFails) {
  test::ScratchFolder folder;
  for (const Program& program : kPrograms) {
    for (const char* option : {"--help", "-h", "--version"}) {
      SCOPED_TRACE(std::string(program.name) + " " + option);
      const test::CommandOutcome run = test::RunInFolder(
          "{ " + test::ShellQuoted(program.path) + " " + option + " >/dev/full; }", folder);
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, std::string(program.name) + ": write error: No space left on device\n");
    }
  }
}

// A launcher may start a program with standard error (or all three) closed. The program's own
// files must not take those numbers: a failure reported meanwhile would be written into them.
TEST(CommandLineHabitsTest, ClosedStandardStreamsNeverReceiveFiles) {
  test::ScratchFolder folder;
  std::string reliefs;
  for (int i = 0; i < 200; ++i) {
    const std::string name = "f" + std::to_string(i) + ".rlf";
    if (i % 4 != 1)
      test::WriteFile(folder / name, test::MakeRelief(test::BlockOf({static_cast<uint8_t>(i)})));
    reliefs += " " + name;
  }
  const std::string convert = test::ShellQuoted(OMBRIX_CONVERT) + " -k -j 4" + reliefs;
  for (const char* closed : {"2>&-", "<&- >&- 2>&-"}) {
    SCOPED_TRACE(closed);
    const test::CommandOutcome run =
        test::RunInFolder("{ " + convert + " " + closed + "; }", folder);
    EXPECT_EQ(run.status, 1);
    for (int i = 0; i < 200; i += 4) {
      const std::string bitmap = folder / ("f" + std::to_string(i) + ".bmp");
      ASSERT_EQ(test::ReadFile(bitmap), test::ModelBitmap(test::BlockOf({static_cast<uint8_t>(i)})))
          << bitmap;
    }
  }

  // The window stays up: once it is, its first three descriptors are still the null device.
  const test::CommandOutcome window = test::RunInFolder(
      "(QT_QPA_PLATFORM=offscreen " + test::ShellQuoted(OMBRIX) +
          " <&- >&- 2>&- & pid=$!; for i in $(seq 100); do [ -e /proc/$pid/fd/4 ] && break; "
          "sleep 0.1; done; sleep 0.5; readlink /proc/$pid/fd/0 /proc/$pid/fd/1 "
          "/proc/$pid/fd/2; kill $pid; wait $pid; true)",
      folder);
  EXPECT_EQ(window.out, "/dev/null\n/dev/null\n/dev/null\n") << window.err;
}

// The manual pages are made from --help when the build runs: each one shows every option the
// program's help names, and what the help does not tell.
TEST(CommandLineHabitsTest, ManualPagesShowWhatHelpTellsAndMore) {
  test::ScratchFolder folder;
  const std::regex option(R"(^ +(-\w, )?(--[\w-]+))");
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.name);
    const std::string help = RunProgram(program, "--help", folder).out;
    const test::CommandOutcome page = test::RunInFolder(
        "LC_ALL=C MANWIDTH=200 man -l " +
            test::ShellQuoted(std::string(OMBRIX_MAN_DIR) + "/" + program.name + ".1.gz"),
        folder);
    ASSERT_EQ(page.status, 0) << page.err;
    std::istringstream lines(help);
    int options = 0;
    for (std::string line; std::getline(lines, line);) {
      std::smatch found;
      if (!std::regex_search(line, found, option)) continue;
      ++options;
      EXPECT_NE(page.out.find(found[2].str()), std::string::npos) << found[2];
      if (found[1].matched) {
        EXPECT_NE(page.out.find(found[1].str()), std::string::npos);
      }
    }
    EXPECT_GE(options, 2);
    for (const char* section : {"SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "FILES", "EXAMPLES"})
      EXPECT_NE(page.out.find(section), std::string::npos) << section;
    EXPECT_NE(page.out.find(std::string("Ombrix ") + OMBRIX_VERSION), std::string::npos);
  }
}

}  // namespace
