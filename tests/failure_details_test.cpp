#include "convert/failure_details.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/in_out_error.h"
#include "tests/test_support.h"

namespace ombrix {
namespace {

namespace test = ombrix::test;

TEST(FailureDetailsTest, NamesTheFileAndCountsInPlainWords) {
  struct Case {
    std::size_t converted, total;
    const char* count;
  } const cases[] = {
      {0, 1, ""},  // a batch of one has nothing to count
      {0, 2, "\n0 of 2 files were converted before it."},
      {1, 3, "\n1 of 3 files was converted before it."},
      {299, 300, "\n299 of 300 files were converted before it."},
  };
  for (const Case& c : cases) {
    const BatchFailure failure{c.converted, "/jobs/b.rlf", EInOutError(kFileNotFound)};
    EXPECT_EQ(FailureDetails(failure, c.converted, c.total), std::string("/jobs/b.rlf") + c.count);
  }
  // A code that needs explaining: the plain words come first, right under the message.
  const BatchFailure short_relief{0, "/jobs/c.rlf", EInOutError(kNegativeSeek)};
  EXPECT_EQ(FailureDetails(short_relief, 0, 2),
            std::string(PlainWords(short_relief.error)) +
                "\n/jobs/c.rlf\n0 of 2 files were converted before it.");
  EXPECT_EQ(FailureDetails(short_relief, 0, 1),
            std::string(PlainWords(short_relief.error)) + "\n/jobs/c.rlf");
}

// A cancelled batch says how far it came and that the rest were not converted, and counts the
// files and folders handed over meanwhile that the Cancel dropped.
TEST(FailureDetailsTest, ACancelSaysWhatWasConvertedAndWhatWasNot) {
  const test::ScratchFolder folder;
  const std::string lib = folder / "lib", more = folder / "more";
  std::filesystem::create_directory(test::FsPath(lib));
  std::filesystem::create_directory(test::FsPath(more));
  const std::string file = folder / "x.rlf";  // need not exist
  struct Case {
    std::size_t converted, found;
    std::vector<std::string> dropped;
    const char* text;
  } const cases[] = {
      {59, 300, {}, "59 of 300 files were converted; the rest were not."},
      {0, 1, {}, "0 of 1 file was converted; the rest were not."},
      {2,
       2,
       {file},
       "2 of 2 files were converted.\n1 file handed over meanwhile was not converted."},
      {0, 0, {}, "No file was converted."},
      {1,
       3,
       {file, lib, file, more},
       "1 of 3 files were converted; the rest were not.\n2 files and 2 folders handed over "
       "meanwhile "
       "were not converted."},
      {1,
       3,
       {lib},
       "1 of 3 files were converted; the rest were not.\n1 folder handed over "
       "meanwhile was not converted."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CancelDetails(c.converted, c.found, c.dropped), c.text);
  }
}

}  // namespace
}  // namespace ombrix
