// Reliefs that are other names of earlier files' bitmaps (links), converted by several workers.

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/batch_in_turn.h"
#include "tests/test_support.h"

namespace ombrix {
namespace {

// Reliefs listed one to seven places after a file whose bitmap they are under another name: in
// turn each is read once that bitmap has taken its place (or, through a hard link, still the
// old one), and so it must be whatever the workers.
TEST(PosixRunBatchTest, AReliefThatIsAnEarlierFilesBitmapReadsAsInTurn) {
  struct Case {
    const char* name;
    bool old_bitmaps;  // each a_K.bmp exists before the batch
    bool hard_link;    // else a symbolic link
  } const cases[] = {
      {"symbolic links to new bitmaps", false, false},
      {"symbolic links to replaced bitmaps", true, false},
      {"hard links to replaced bitmaps", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto make = [&](const test::ScratchFolder& folder) {
      return test::ListWithAliases(folder, 40, c.old_bitmaps, [&](int k) {
        const std::string alias = folder / ("s" + std::to_string(k) + ".rlf");
        const std::string bitmap = "a" + std::to_string(k) + ".bmp";
        const int link_made = c.hard_link ? ::link((folder / bitmap).c_str(), alias.c_str())
                                          : ::symlink(bitmap.c_str(), alias.c_str());
        EXPECT_EQ(link_made, 0);
        return alias;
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
