// A bitmap goes out in one gathered write: its pieces land in order however many calls the system
// takes, and a write the system cuts short is never taken for done.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "convert/preview_conversion.h"
#include "platform/in_out_error.h"
#include "platform/replacement_file.h"
#include "tests/test_support.h"

namespace ombrix {
namespace {

using test::Bytes;

TEST(GatheredWriteTest, PiecesLandInOrderAcrossSeveralCalls) {
  // More pieces than one call takes, some empty, so that the write goes on from where the
  // previous call stopped.
  test::ScratchFolder folder;
  const std::string target = folder / "out.bin";
  std::vector<Bytes> pieces;
  Bytes expected;
  for (int k = 0; k < 11; ++k) {
    pieces.emplace_back(static_cast<std::size_t>(k % 4 == 0 ? 0 : 1000 * k + 7),
                        static_cast<std::uint8_t>(k));
    expected.insert(expected.end(), pieces.back().begin(), pieces.back().end());
  }
  ReplacementFile file(target);
  file.Write({pieces[0], pieces[1], pieces[2], pieces[3], pieces[4], pieces[5], pieces[6],
              pieces[7], pieces[8], pieces[9], pieces[10]});
  file.Finish();
  EXPECT_FALSE(test::Exists(target));  // closed, but waiting for its turn
  file.Commit();
  EXPECT_EQ(test::ReadFile(target), expected);
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"out.bin"});
}

TEST(GatheredWriteTest, AWriteCutShortByTheSystemIsNotTakenForDone) {
  // A file size limit makes the system take part of the bitmap and refuse the rest.
  test::ScratchFolder folder;
  const std::string relief = folder / "a.rlf";
  test::WriteFile(relief, test::MakeRelief(test::BlockOf({9})));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit;
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 600;  // within the palette
    ::setrlimit(RLIMIT_FSIZE, &limit);
    try {
      ConvertReliefPreview(relief, folder / "a.bmp");
    } catch (const EInOutError& error) {
      ::_exit(error.ErrorCode == kDiskFull ? 0 : 2);
    }
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no error, 2: another error";
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"a.rlf"});
}

}  // namespace
}  // namespace ombrix
