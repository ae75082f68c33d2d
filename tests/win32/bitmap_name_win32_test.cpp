// Bitmap names on Windows: both slashes separate folders, and a drive letter is a folder.

#include <gtest/gtest.h>

#include <string>

#include "convert/bitmap_name.h"
#include "platform/in_out_error.h"
#include "tests/refusal.h"
#include "tests/test_support.h"

namespace ombrix {
namespace {

// The rule counts characters and does not look for an extension: "c:abc" has no dot and becomes
// "c:bmp".
TEST(Win32BitmapPathForTest, ReplacesTheLastThreeCharactersOfTheFileName) {
  struct Case {
    const char* relief;
    const char* bitmap;
  } const cases[] = {
      {"C:\\jobs\\part.rlf", "C:\\jobs\\part.bmp"},
      {"C:/jobs/part.rlf", "C:/jobs/part.bmp"},
      {"C:\\jobs/sub\\PART.RLF", "C:\\jobs/sub\\PART.bmp"},
      {"C:x.rlf", "C:x.bmp"},
      {"c:abc", "c:bmp"},
      {"\\\\server\\share\\a.rlf", "\\\\server\\share\\a.bmp"},
      {"\\\\?\\C:\\jobs\\mod\xC3\xA8le.rlf", "\\\\?\\C:\\jobs\\mod\xC3\xA8le.bmp"},
      {"jobs\\\xF0\x9F\x90\xBB.rlf", "jobs\\\xF0\x9F\x90\xBB.bmp"},
  };
  for (const auto& c : cases) EXPECT_EQ(BitmapPathFor(c.relief), c.bitmap) << c.relief;
}

// Replacing three characters of "C:ab" would eat the colon and name a file elsewhere. Length is
// counted in characters, not bytes: the two accented letters take four bytes in UTF-8 and are
// still too short.
TEST(Win32BitmapPathForTest, RefusesNamesTooShortToStayInTheirFolder) {
  for (const char* relief : {"C:ab", "C:", "C:\\jobs\\ab", "C:\\jobs\\", "jobs\\\xC3\xA9\xC3\xA9",
                             "C:/jobs/ab", "\\\\server\\share\\"}) {
    // The path is never used; only the refusal and its error code matter.
    const EInOutError error = test::RefusalOf([&] { BitmapPathFor(relief); });
    EXPECT_EQ(error.ErrorCode, kInvalidFilename) << relief;
  }
}

}  // namespace
}  // namespace ombrix
