/*
 * Checks how an EInOutError made from a numeric code is worded for the user. A table drives each
 * code through its default message, the form ShownMessage gives that message, and the extra
 * explanation from PlainWords. Further checks cover messages supplied by the caller and the
 * full-stop rule on bare strings.
 */
#include "platform/in_out_error.h"

#include <gtest/gtest.h>

namespace ombrix {
namespace {

TEST(InOutErrorTest, MessagesTheirShownFormAndPlainWords) {
  struct Case {
    int code;
    // Not unique: 5 and 6009 both read "File access denied", yet only 6009 has plain words, so the
    // text alone cannot select them.
    const char* message;
    const char* shown;
    const char* plain;  // what the plain words must say; "" for none
  } const cases[] = {
      {2, "File not found", "File not found.", ""},
      {3, "Invalid filename", "Invalid filename.", "A folder of the path does not exist"},
      {4, "Too many open files", "Too many open files.", ""},
      {5, "File access denied", "File access denied.", ""},
      {32, "I/O error 32", "I/O error 32.", "Another program is using the file"},
      {33, "I/O error 33", "I/O error 33.", "Another program is using the file"},
      {100, "Read beyond end of file", "Read beyond end of file.", "got shorter while it was read"},
      {101, "Disk full", "Disk full.", "no room left on the disk"},
      {131, "I/O error 131", "I/O error 131.", "too short to hold a preview"},
      {123, "I/O error 123", "I/O error 123.", "a quote right after a backslash"},
      {206, "I/O error 206", "I/O error 206.", "longer than the system allows"},
      {1036, "I/O error 1036", "I/O error 1036.", "longer than the system allows"},
      {6009, "File access denied", "File access denied.", "The file is read-only"},
      {1005, "I/O error 1005", "I/O error 1005.", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const EInOutError error(c.code);
    EXPECT_EQ(error.ErrorCode, c.code);
    EXPECT_STREQ(error.what(), c.message);
    EXPECT_EQ(ShownMessage(error.what()), c.shown);
    // Held as a view and read until the end of the loop body, so the text behind it must outlive
    // this call and the later PlainWords call.
    const std::string_view plain = PlainWords(error);
    // An empty c.plain is found at position 0 in any text, so for those rows only the next check
    // proves that there are no plain words.
    EXPECT_NE(plain.find(c.plain), std::string_view::npos) << plain;
    EXPECT_EQ(plain.empty(), *c.plain == '\0') << plain;
    // A name in front of the message changes nothing.
    EXPECT_EQ(PlainWords(EInOutError(c.code, std::string("part.rlf: ") + c.message)), plain);
  }
  // A message more precise than the code's own says it all.
  EXPECT_EQ(PlainWords(EInOutError(5, "Bitmap would overwrite its relief file")), "");
  // Code 101 has plain words with its own "Disk full", so the empty result here comes from the
  // different message.
  EXPECT_EQ(PlainWords(EInOutError(101, "Quota exceeded")), "");

  // Only a last character that sorts after "." earns a full stop.
  EXPECT_EQ(ShownMessage(""), "");
  EXPECT_EQ(ShownMessage("Done."), "Done.");
  EXPECT_EQ(ShownMessage("Really!"), "Really!");
  // In ASCII "/" is 47, just above "." at 46, so it gains a stop; "!" is 33 and does not.
  EXPECT_EQ(ShownMessage("path/"), "path/.");
}

}  // namespace
}  // namespace ombrix
