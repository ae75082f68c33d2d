// Bitmap names on Windows: both slashes separate folders, and a drive letter is a folder.
// Reliefs that are other spellings of earlier files' bitmaps.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "convert/batch_conversion.h"
#include "convert/bitmap_name.h"
#include "platform/in_out_error.h"
#include "tests/batch_in_turn.h"
#include "tests/refusal.h"
#include "tests/test_support.h"

namespace ombrix {
namespace {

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

TEST(Win32BitmapPathForTest, RefusesNamesTooShortToStayInTheirFolder) {
  for (const char* relief : {"C:ab", "C:", "C:\\jobs\\ab", "C:\\jobs\\", "jobs\\\xC3\xA9\xC3\xA9",
                             "C:/jobs/ab", "\\\\server\\share\\"}) {
    const EInOutError error = test::RefusalOf([&] { BitmapPathFor(relief); });
    EXPECT_EQ(error.ErrorCode, kInvalidFilename) << relief;
  }
}

// Reliefs listed one to seven places after a file whose bitmap they name by the system's rules
// (letter case, a trailing dot or space): in turn each is read once that bitmap has taken its
// place, and so it must be whatever the workers. "A0.BMP" is its own bitmap "A0.bmp" by then:
// refused as overwriting its relief.
TEST(Win32RunBatchTest, AReliefThatIsAnEarlierFilesBitmapReadsAsInTurn) {
  struct Case {
    const char* name;
    const char* alias;  // how the bitmap aK.bmp is spelt, with K for the number
    bool old_bitmaps;   // each aK.bmp exists before the batch
  } const cases[] = {
      {"letter case, new bitmaps", "AK.BMP", false},
      {"trailing dot, new bitmaps", "aK.bmp.", false},
      {"trailing dot, replaced bitmaps", "aK.bmp.", true},
      {"trailing space, replaced bitmaps", "aK.bmp ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto make = [&](const test::ScratchFolder& folder) {
      return test::ListWithAliases(folder, 24, c.old_bitmaps, [&](int k) {
        std::string alias = c.alias;
        alias.replace(alias.find('K'), 1, std::to_string(k));
        return folder / alias;
      });
    };
    for (const unsigned workers : {2u, 8u}) {
      SCOPED_TRACE(workers);
      test::ExpectSameAsInTurn(make, workers);
    }
  }
}

}  // namespace
}  // namespace ombrix
