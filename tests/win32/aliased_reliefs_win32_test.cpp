// Reliefs that are other spellings of earlier files' bitmaps, converted by several workers.

#include <gtest/gtest.h>

#include <string>

#include "tests/batch_in_turn.h"
#include "tests/test_support.h"

namespace ombrix {
namespace {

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
