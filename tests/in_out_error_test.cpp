#include "platform/in_out_error.h"

#include <gtest/gtest.h>

namespace ombrix {
namespace {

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
  for (const auto& c : cases) {
    const EInOutError error(c.code);
    EXPECT_EQ(error.ErrorCode, c.code);
    EXPECT_STREQ(error.what(), c.message);
    EXPECT_EQ(ShownMessage(error.what()), c.shown);
  }
  // Only a last character that sorts after "." earns a full stop.
  EXPECT_EQ(ShownMessage(""), "");
  EXPECT_EQ(ShownMessage("Done."), "Done.");
  EXPECT_EQ(ShownMessage("Really!"), "Really!");
  EXPECT_EQ(ShownMessage("path/"), "path/.");
}

}  // namespace
}  // namespace ombrix
