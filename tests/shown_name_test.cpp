// Names in the command-line programs' messages: plain ones as they are, others escaped so that a
// terminal shows them and does nothing else.

#include "cli/shown_name.h"

#include <gtest/gtest.h>

namespace ombrix::cli {
namespace {

// One byte that needs escaping puts the whole name into the shell's $'...' form, with escapes
// written as exactly three octal digits. The byte 0x01 followed by a 7 becomes \0017, which reads
// back as \001 and then 7, because the shell takes at most three digits.
TEST(ShownNameTest, PlainNamesAsTheyAreOthersEscaped) {
  struct Case {
    const char* name;
    // Some inputs are joined from two literals because a C++ hex escape has no length limit:
    // "\x017" would be one character, not 0x01 and a 7.
    std::string given;
    std::string shown;
  } const cases[] = {
      {"plain", "/jobs/part.rlf", "/jobs/part.rlf"},
      {"spaces and quotes stay plain", "my 'best' part.rlf", "my 'best' part.rlf"},
      {"UTF-8 letters stay plain", "/jobs/\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80.rlf",
       "/jobs/\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80.rlf"},
      {"escape sequences", "\x1B[31mRED\x1B[0m\x1B]0;title\a.rlf",
       "$'\\033[31mRED\\033[0m\\033]0;title\\a.rlf'"},
      {"newline forging a line", "a.rlf\nombrix-convert: b.rlf",
       "$'a.rlf\\nombrix-convert: b.rlf'"},
      {"tab, carriage return, DEL", "a\tb\rc\x7F", "$'a\\tb\\rc\\177'"},
      {"quote and backslash inside escapes", "it's\\\x01", "$'it\\'s\\\\\\001'"},
      {"digit after an escape", std::string("\x01") + "7", "$'\\0017'"},
      {"NUL-free C1 control (CSI)",
       "a\xC2\x9B"
       "31m",
       "$'a\\302\\23331m'"},
      {"right-to-left override", "part\xE2\x80\xAEgpj.rlf", "$'part\\342\\200\\256gpj.rlf'"},
      {"line separator",
       "a\xE2\x80\xA8"
       "b",
       "$'a\\342\\200\\250b'"},
      {"byte that is not UTF-8", "\xFF.rlf", "$'\\377.rlf'"},
      {"truncated character", "caf\xC3", "$'caf\\303'"},
      {"overlong slash", "\xC0\xAF.rlf", "$'\\300\\257.rlf'"},
      {"surrogate", "\xED\xA0\x80", "$'\\355\\240\\200'"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "$'\\364\\220\\200\\200'"},
      {"letters kept beside escapes", "\xC3\xA9\n", "$'\xC3\xA9\\n'"},
  };
  // EXPECT rather than ASSERT lets the later rows run after one fails.
  for (const auto& c : cases) EXPECT_EQ(ShownName(c.given), c.shown) << c.name;
  // An empty name comes back empty, not as a pair of quotes.
  EXPECT_EQ(ShownName(""), "");
}

TEST(ShownNameTest, ArgumentsAndMessagesThatLeadWithAName) {
  // An argument is quoted even when it is plain, where ShownName would leave it bare.
  EXPECT_EQ(QuotedArgument("--bogus"), "'--bogus'");
  EXPECT_EQ(QuotedArgument("-\x1B[2J"), "$'-\\033[2J'");

  const std::string bad = "a\nb.rlf", good = "b.png";
  // Only the leading name is rewritten; the rest of the message stays as it was.
  EXPECT_EQ(WithShownName(bad + ": File not found", {bad, good}), "$'a\\nb.rlf': File not found");
  EXPECT_EQ(WithShownName("b.png: Disk full", {bad, good}), "b.png: Disk full");
  // No listed name leads here, so the message passes through.
  EXPECT_EQ(WithShownName("PNG encoding failed: x", {bad, good}), "PNG encoding failed: x");
  // The longest name that leads wins: "x: y" is a name of its own.
  EXPECT_EQ(WithShownName("x: y\x01: Disk full", {"x", "x: y\x01"}), "$'x: y\\001': Disk full");
}

}  // namespace
}  // namespace ombrix::cli
