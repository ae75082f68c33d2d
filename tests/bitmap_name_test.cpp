// Bitmap names on every system: the relief's last three characters become "bmp".

#include "convert/bitmap_name.h"

#include <gtest/gtest.h>

#include "platform/in_out_error.h"
#include "tests/refusal.h"
#include "tests/test_support.h"

namespace ombrix {
namespace {

TEST(BitmapPathForTest, ReplacesTheLastThreeCharacters) {
  struct Case {
    const char* relief;
    const char* bitmap;
  } const cases[] = {
      {"/jobs/part.rlf", "/jobs/part.bmp"},
      {"/JOBS/PART.RLF", "/JOBS/PART.bmp"},
      {"/jobs/b.relief", "/jobs/b.relbmp"},
      {"part.rlf", "part.bmp"},
      {"/jobs/abc", "/jobs/bmp"},
      {"/jobs/part.bmp", "/jobs/part.bmp"},
      {"/jobs/модель.рлф", "/jobs/модель.bmp"},
      {"/jobs/🐻.rlf", "/jobs/🐻.bmp"},
      {"/jobs/x🐻é🐻", "/jobs/xbmp"},
      {"/jobs/a.rl\xC3\xA9", "/jobs/a.bmp"},
      // Bytes that are not well-formed characters count one each.
      {"/jobs/a\x80\xFF\xC3", "/jobs/abmp"},
      {"/jobs/ab\xE0\x80\x80", "/jobs/abbmp"},  // overlong form
      {"/jobs/ab\xED\xA0\x80", "/jobs/abbmp"},  // surrogate
      {"/jobs/ab\xF4\x90\x80\x80",
       "/jobs/ab\xF4"
       "bmp"},  // past U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(BitmapPathFor(c.relief), c.bitmap) << c.relief;
}

TEST(BitmapPathForTest, RefusesNamesTooShortToStayInTheirFolder) {
  for (const char* relief : {"/jobs/ab", "/jobs/", "ab", "", "/jobs/éé", "/x/🐻🐻", "/jobs/.."}) {
    const EInOutError error = test::RefusalOf([&] { BitmapPathFor(relief); });
    EXPECT_EQ(error.ErrorCode, kInvalidFilename) << relief;
    EXPECT_STREQ(error.what(), "Invalid filename");
  }
}

}  // namespace
}  // namespace ombrix
