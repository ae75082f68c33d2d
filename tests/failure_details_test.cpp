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

}  // namespace
}  // namespace ombrix
