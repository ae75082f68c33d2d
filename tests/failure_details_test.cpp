#include "convert/failure_details.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/in_out_error.h"

namespace ombrix {
namespace {

TEST(FailureDetailsTest, NamesTheFileAndCountsInPlainWords) {
  struct Case {
    std::size_t converted, total;
    const char* count;
  } const cases[] = {
      {0, 1, "0 of 1 file was converted before it."},
      {0, 2, "0 of 2 files were converted before it."},
      {1, 3, "1 of 3 files was converted before it."},
      {299, 300, "299 of 300 files were converted before it."},
  };
  for (const Case& c : cases) {
    const BatchFailure failure{c.converted, "/jobs/b.rlf", EInOutError(kFileNotFound)};
    EXPECT_EQ(FailureDetails(failure, c.converted, c.total),
              std::string("/jobs/b.rlf\n") + c.count);
  }
  // A code that needs explaining: the plain words come first, right under the message.
  const BatchFailure short_relief{0, "/jobs/c.rlf", EInOutError(kNegativeSeek)};
  EXPECT_EQ(FailureDetails(short_relief, 0, 1),
            std::string(PlainWords(short_relief.error)) +
                "\n/jobs/c.rlf\n0 of 1 file was converted before it.");
}

}  // namespace
}  // namespace ombrix
