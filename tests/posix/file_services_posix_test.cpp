// Each file operation of a conversion, made to fail in turn: the error must say what the system
// said, and nothing may be lost or left behind.

#include <gtest/gtest.h>

#include <cerrno>

#include "convert/preview_conversion.h"
#include "platform/file_faults.h"
#include "platform/file_services.h"
#include "platform/in_out_error.h"
#include "tests/test_support.h"

namespace ombrix {
namespace {

using test::Bytes;

struct FaultCase {
  const char* name;
  FileStep step;
  int error;  // 0: the read or write moves nothing
  int occurrence;
  int code;
  const char* message;
};

void PrintTo(const FaultCase& c, std::ostream* out) {
  *out << c.name;
}

class FailingStepTest : public testing::TestWithParam<FaultCase> {
 protected:
  void TearDown() override { file_faults::Clear(); }
};

TEST_P(FailingStepTest, ReportsTheErrorAndLeavesEveryFileAsItWas) {
  const FaultCase& c = GetParam();
  for (const bool bitmap_exists : {false, true}) {
    SCOPED_TRACE(bitmap_exists ? "over an existing bitmap" : "no bitmap before");
    test::ScratchFolder folder;
    const std::string relief = folder / "a.rlf";
    const std::string bitmap = folder / "a.bmp";
    const Bytes relief_bytes = test::MakeRelief(test::BlockOf({1, 2, 3}), 10);
    const Bytes old_bitmap(321, 0x5A);
    test::WriteFile(relief, relief_bytes);
    if (bitmap_exists) test::WriteFile(bitmap, old_bitmap);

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
      EXPECT_EQ(folder.Names(), (std::vector<std::string>{"a.bmp", "a.rlf"}));
    } else {
      EXPECT_EQ(folder.Names(), std::vector<std::string>{"a.rlf"});
    }

    // The same conversion works once nothing fails: no handle or state was left over.
    ConvertReliefPreview(relief, bitmap);
    EXPECT_EQ(test::ReadFile(bitmap), test::ModelBitmap(test::BlockOf({1, 2, 3})));
  }
}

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
        FaultCase{"WriteHeaderShort", FileStep::Write, 0, 1, 101, "Disk full"},
        FaultCase{"WritePaletteNoSpace", FileStep::Write, ENOSPC, 2, 101, "Disk full"},
        FaultCase{"WritePixelsTooBig", FileStep::Write, EFBIG, 3, 101, "Disk full"},
        FaultCase{"WritePixelsIoError", FileStep::Write, EIO, 3, 1005, "I/O error 1005"},
        FaultCase{"CloseRelief", FileStep::Close, EIO, 1, 1005, "I/O error 1005"},
        FaultCase{"CloseBitmapQuota", FileStep::Close, EDQUOT, 2, 101, "Disk full"},
        FaultCase{"RenameAcrossVolumes", FileStep::Rename, EXDEV, 1, 1018, "I/O error 1018"},
        FaultCase{"RenameDenied", FileStep::Rename, EACCES, 1, 5, "File access denied"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ombrix
