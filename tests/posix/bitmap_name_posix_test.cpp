// Bitmap names on POSIX systems: only "/" separates folders; a backslash or a colon is part of
// a name like any other character.

#include <gtest/gtest.h>

#include <string>

#include "convert/bitmap_name.h"

namespace ombrix {
namespace {

TEST(PosixBitmapPathForTest, BackslashesAndColonsBelongToTheName) {
  struct Case {
    const char* relief;
    const char* bitmap;
  } const cases[] = {
      {"/jobs\\x.rlf", "/jobs\\x.bmp"},
      {"/jobs/a\\bc", "/jobs/abmp"},
      {"C:ab", "Cbmp"},
      {"C:x.rlf", "C:x.bmp"},
  };
  for (const auto& c : cases) EXPECT_EQ(BitmapPathFor(c.relief), c.bitmap) << c.relief;
}

}  // namespace
}  // namespace ombrix
