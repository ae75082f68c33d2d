// Each file operation of a conversion, made to fail in turn: the error must say what the system
// said, and nothing may be lost or left behind.

#include "platform/file_services.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "convert/preview_conversion.h"
#include "platform/file_faults.h"
#include "platform/in_out_error.h"
#include "tests/test_support.h"

namespace ombrix {
namespace {

using test::Bytes;

// One row of the failure table. FailStep gets the step, error and occurrence, and the conversion
// must then throw an EInOutError with exactly this code and message.
struct FaultCase {
  // Also becomes the suffix of the test's name through the generator at the end of the table, so
  // it must be unique and made of letters and digits.
  const char* name;
  FileStep step;
  int error;  // 0: the read or write moves nothing
  // Which call of that step fails, counted from 1: CloseRelief takes the first Close,
  // CloseBitmapQuota the second.
  int occurrence;
  int code;
  const char* message;
};

// GoogleTest finds this by argument lookup and shows the row's name when a case fails, rather than
// the struct's raw bytes.
void PrintTo(const FaultCase& c, std::ostream* out) {
  *out << c.name;
}

class FailingStepTest : public testing::TestWithParam<FaultCase> {
 protected:
  // Runs even when the body is left early, by a fatal assertion or an unexpected exception, so an
  // armed fault doesn't reach the next test.
  void TearDown() override { file_faults::Clear(); }
};

TEST_P(FailingStepTest, ReportsTheErrorAndLeavesEveryFileAsItWas) {
  const FaultCase& c = GetParam();
  for (const bool bitmap_exists : {false, true}) {
    SCOPED_TRACE(bitmap_exists ? "over an existing bitmap" : "no bitmap before");
    // A new folder each time round, because the successful conversion at the end of the loop
    // leaves a bitmap behind.
    test::ScratchFolder folder;
    const std::string relief = folder / "a.rlf";
    const std::string bitmap = folder / "a.bmp";
    const Bytes relief_bytes = test::MakeRelief(test::BlockOf({1, 2, 3}), 10);
    const Bytes old_bitmap(321, 0x5A);
    test::WriteFile(relief, relief_bytes);
    if (bitmap_exists) test::WriteFile(bitmap, old_bitmap);

    // Armed once the files are laid out and cleared before they are read back, so the fault spans
    // the conversion alone.
    file_faults::FailStep(c.step, c.error, c.occurrence);
    try {
      ConvertReliefPreview(relief, bitmap);
      ADD_FAILURE() << "no error";
    } catch (const EInOutError& error) {
      EXPECT_EQ(error.ErrorCode, c.code);
      EXPECT_STREQ(error.what(), c.message);
    }
    file_faults::Clear();

    EXPECT_EQ(test::ReadFile(relief), relief_bytes);
    if (bitmap_exists) {
      EXPECT_EQ(test::ReadFile(bitmap), old_bitmap);
      // The whole listing is compared, so a temporary file left behind fails the test as surely as
      // a lost bitmap.
      EXPECT_EQ(folder.Names(), (std::vector<std::string>{"a.bmp", "a.rlf"}));
    } else {
      EXPECT_EQ(folder.Names(), std::vector<std::string>{"a.rlf"});
    }

    // The same conversion works once nothing fails: no handle or state was left over.
    ConvertReliefPreview(relief, bitmap);
    EXPECT_EQ(test::ReadFile(bitmap), test::ModelBitmap(test::BlockOf({1, 2, 3})));
  }
}

// Several system errors share one code: ENOSPC, EDQUOT and EFBIG all give 101. Those without a
// message of their own give 1000 plus the system's number, so EIO, which is 5, gives 1005 and
// EXDEV, 18, gives 1018. Error 0 depends on the step: 100 for a read, 101 for a write.
INSTANTIATE_TEST_SUITE_P(
    Steps, FailingStepTest,
    testing::Values(
        FaultCase{"OpenNotFound", FileStep::Open, ENOENT, 1, 2, "File not found"},
        FaultCase{"OpenTooMany", FileStep::Open, EMFILE, 1, 4, "Too many open files"},
        FaultCase{"OpenSystemTable", FileStep::Open, ENFILE, 1, 4, "Too many open files"},
        FaultCase{"OpenDenied", FileStep::Open, EACCES, 1, 5, "File access denied"},
        FaultCase{"OpenNotPermitted", FileStep::Open, EPERM, 1, 5, "File access denied"},
        FaultCase{"OpenNotAFolder", FileStep::Open, ENOTDIR, 1, 3, "Invalid filename"},
        FaultCase{"SizeIoError", FileStep::Size, EIO, 1, 1005, "I/O error 1005"},
        FaultCase{"CreateReadOnlyVolume", FileStep::Create, EROFS, 1, 5, "File access denied"},
        FaultCase{"CreateNoSpace", FileStep::Create, ENOSPC, 1, 101, "Disk full"},
        FaultCase{"CreateQuota", FileStep::Create, EDQUOT, 1, 101, "Disk full"},
        FaultCase{"PositionRefused", FileStep::Position, EINVAL, 1, 1022, "I/O error 1022"},
        FaultCase{"ReadIoError", FileStep::Read, EIO, 1, 1005, "I/O error 1005"},
        FaultCase{"ReadShort", FileStep::Read, 0, 1, 100, "Read beyond end of file"},
        // Header, palette and pixels go out in one gathered write.
        FaultCase{"WriteShort", FileStep::Write, 0, 1, 101, "Disk full"},
        FaultCase{"WriteNoSpace", FileStep::Write, ENOSPC, 1, 101, "Disk full"},
        FaultCase{"WriteTooBig", FileStep::Write, EFBIG, 1, 101, "Disk full"},
        FaultCase{"WriteIoError", FileStep::Write, EIO, 1, 1005, "I/O error 1005"},
        FaultCase{"CloseRelief", FileStep::Close, EIO, 1, 1005, "I/O error 1005"},
        FaultCase{"CloseBitmapQuota", FileStep::Close, EDQUOT, 2, 101, "Disk full"},
        FaultCase{"RenameAcrossVolumes", FileStep::Rename, EXDEV, 1, 1018, "I/O error 1018"},
        FaultCase{"RenameDenied", FileStep::Rename, EACCES, 1, 5, "File access denied"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GatheredWriteTest, PiecesLandInOrderAcrossSeveralCalls) {
  // More pieces than one call takes, some empty, so that the write goes on from where the
  // previous call stopped.
  test::ScratchFolder folder;
  const std::string target = folder / "out.bin";
  std::vector<Bytes> pieces;
  Bytes expected;
  for (int k = 0; k < 11; ++k) {
    // Pieces 0, 4 and 8 are empty and the others differ in length, 1007 bytes for piece 1 up to
    // 10007 for piece 10. Each is filled with its own number, so a piece skipped, repeated or out
    // of order changes the result.
    pieces.emplace_back(static_cast<std::size_t>(k % 4 == 0 ? 0 : 1000 * k + 7),
                        static_cast<std::uint8_t>(k));
    expected.insert(expected.end(), pieces.back().begin(), pieces.back().end());
  }
  ReplacementFile file(target, std::nullopt);
  file.Write({pieces[0], pieces[1], pieces[2], pieces[3], pieces[4], pieces[5], pieces[6],
              pieces[7], pieces[8], pieces[9], pieces[10]});
  // Close can itself fail, as the CloseBitmapQuota case shows, so it comes before Commit, while a
  // file already at the target is still untouched.
  file.Close();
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
  // The size limit and the ignored signal hold for a whole process, so a child takes them on and
  // the test runner keeps its own.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves only through _exit, which skips destructors and exit handlers: its copy of
  // the folder object is not destroyed, and the parent still has the files to look at.
  if (child == 0) {
    // By default SIGXFSZ kills the process. Ignored, it lets the write fail with EFBIG instead,
    // which the conversion reports as disk full.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit;
    ::getrlimit(RLIMIT_FSIZE, &limit);
    // Only the soft limit is lowered; the hard one stays as getrlimit gave it. A write crossing
    // byte 600 is cut short there without an error, and only the next one is refused.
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
  // A child killed by a signal has no exit code to read, so this is settled first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no error, 2: another error";
  // The child's handler runs after the exception has unwound the conversion, so any temporary file
  // must be gone by then.
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"a.rlf"});
}

TEST(InOutErrorTest, MessagesAndTheirShownForm) {
  struct Case {
    int code;
    const char* message;
    const char* shown;
  } const cases[] = {
      {2, "File not found", "File not found."},
      {3, "Invalid filename", "Invalid filename."},
      {4, "Too many open files", "Too many open files."},
      {5, "File access denied", "File access denied."},
      {100, "Read beyond end of file", "Read beyond end of file."},
      {101, "Disk full", "Disk full."},
      {131, "I/O error 131", "I/O error 131."},
      {1005, "I/O error 1005", "I/O error 1005."},
  };
  // 131 and 1005 have no wording of their own and fall back to "I/O error" with the number.
  for (const auto& c : cases) {
    const EInOutError error(c.code);
    EXPECT_EQ(error.ErrorCode, c.code);
    EXPECT_STREQ(error.what(), c.message);
    EXPECT_EQ(ShownMessage(error.what()), c.shown);
  }
  // Only a last character that sorts after "." earns a full stop.
  EXPECT_EQ(ShownMessage(""), "");
  // The comparison is by character code: "." is 46 and "!" is 33, so neither gets a stop, while
  // "/" is 47 and does, as do digits and letters.
  EXPECT_EQ(ShownMessage("Done."), "Done.");
  EXPECT_EQ(ShownMessage("Really!"), "Really!");
  EXPECT_EQ(ShownMessage("path/"), "path/.");
}

}  // namespace
}  // namespace ombrix
