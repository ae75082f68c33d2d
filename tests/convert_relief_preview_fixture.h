#pragma once

// One relief and its bitmap in a scratch folder, for the conversion tests of both systems.

#include <gtest/gtest.h>

#include <string>

#include "convert/preview_conversion.h"
#include "platform/in_out_error.h"
#include "tests/test_support.h"

namespace ombrix::test {

class ConvertReliefPreviewFixture : public testing::Test {
 protected:
  ScratchFolder folder_;
  const std::string relief_ = folder_ / "model.rlf";
  const std::string bitmap_ = folder_ / "model.bmp";

  void ExpectFailure(int code, const std::string& message) {
    try {
      ConvertReliefPreview(relief_, bitmap_);
      ADD_FAILURE() << "no error";
    } catch (const EInOutError& error) {
      EXPECT_EQ(error.ErrorCode, code);
      EXPECT_EQ(std::string(error.what()), message);
    }
  }
};

}  // namespace ombrix::test
