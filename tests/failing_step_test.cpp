// The error must say what the system said, and nothing may be lost or left behind, whichever
// step fails.

#include "tests/failing_step_test.h"

#include <map>
#include <string>
#include <vector>

#include "convert/preview_conversion.h"
#include "platform/in_out_error.h"
#include "tests/refusal.h"
#include "tests/test_support.h"

namespace ombrix::test {
namespace {

// Every name in the folder with what its file holds.
std::map<std::string, Bytes> Contents(const ScratchFolder& folder) {
  std::map<std::string, Bytes> files;
  for (const std::string& name : folder.Names()) files[name] = ReadFile(folder / name);
  return files;
}

TEST_P(FailingStepTest, ReportsTheErrorAndLeavesEveryFileAsItWas) {
  const FaultCase& c = GetParam();
  for (const bool bitmap_exists : {false, true}) {
    if (c.existing_only && !bitmap_exists) continue;
    SCOPED_TRACE(bitmap_exists ? "over an existing bitmap" : "no bitmap before");
    ScratchFolder folder;
    const std::string relief = folder / "a.rlf";
    const std::string bitmap = folder / "a.bmp";
    WriteFile(relief, MakeRelief(BlockOf({1, 2, 3}), 10));
    if (bitmap_exists) WriteFile(bitmap, OldBitmap(0x5A));
    const std::map<std::string, Bytes> before = Contents(folder);

    file_faults::FailStep(c.step, c.error, c.occurrence);
    const EInOutError error = RefusalOf([&] { ConvertReliefPreview(relief, bitmap); });
    file_faults::Clear();
    EXPECT_EQ(error.ErrorCode, c.code);
    EXPECT_STREQ(error.what(), c.message);
    EXPECT_EQ(Contents(folder), before);

    // The same conversion works once nothing fails: no handle or state was left over.
    ConvertReliefPreview(relief, bitmap);
    EXPECT_EQ(ReadFile(bitmap), ModelBitmap(BlockOf({1, 2, 3})));
  }
}

}  // namespace
}  // namespace ombrix::test
