// The catalogue's own pieces: its text in the standard font, the pictures read ahead in order,
// and a catalogue that is cancelled or fails leaving nothing.

#include "catalogue/catalogue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "catalogue/page_text.h"
#include "catalogue/picture_reader.h"
#include "tests/test_support.h"

namespace ombrix {
namespace {

using test::Bytes;

TEST(PageTextTest, EncodesWhatTheFontHasAndMarksWhatItHasNot) {
  struct Case {
    const char* utf8;
    std::string encoded;
  } const cases[] = {
      {"plain-name_01.rlf", "plain-name_01.rlf"},
      {"Straße Ärger",
       "Stra\xdf"
       "e \xc4rger"},
      {"€ – … œ Ÿ", "\x80 \x96 \x85 \x9c \x9f"},
      // No letter in the font: one mark a character, never dropped.
      {"日本.rlf", "??.rlf"},
      {"Ω😀", "??"},
      // Bytes that are not UTF-8, and control characters.
      {"a\xff\xfe"
       "b",
       "a??b"},
      {"tab\there", "tab?here"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(WinAnsiText(c.utf8), c.encoded);
  }
}

TEST(PageTextTest, LongNamesLoseTheirMiddle) {
  const std::string name = "the-start-of-a-long-relief-name-and-its-end.rlf";
  const double whole = TextWidth(name, 7);
  EXPECT_EQ(ShortenedInMiddle(name, whole, 7), name);
  for (const double width : {whole - 1, whole / 2, 30.0}) {
    SCOPED_TRACE(width);
    const std::string shortened = ShortenedInMiddle(name, width, 7);
    EXPECT_LE(TextWidth(shortened, 7), width);
    const std::size_t ellipsis = shortened.find('\x85');
    ASSERT_NE(ellipsis, std::string::npos);
    const std::string head = shortened.substr(0, ellipsis), tail = shortened.substr(ellipsis + 1);
    EXPECT_EQ(name.rfind(head, 0), 0u);
    EXPECT_TRUE(name.ends_with(tail));
    // Both ends are kept, about as much of each.
    EXPECT_LE(tail.size() - head.size(), 1u) << shortened;
    // Nothing more would have fitted.
    EXPECT_GT(TextWidth(name.substr(0, head.size() + 1) + "\x85" + tail, 7), width);
  }
}

TEST(PageTextTest, ReasonsWrapAtSpacesAndEndMarkedWhenCut) {
  const std::string text = "The file is too short to hold a preview: it is not a relief file.";
  const std::vector<std::string> lines = WrappedLines(text, 60, 6, 20);
  std::string joined;
  for (const std::string& line : lines) {
    EXPECT_LE(TextWidth(line, 6), 60) << line;
    joined += (joined.empty() ? "" : " ") + line;
  }
  EXPECT_EQ(joined, text);
  EXPECT_EQ(WrappedLines("unbreakable" + std::string(40, 'x'), 30, 6, 20).front().find(' '),
            std::string::npos);
  const std::vector<std::string> cut = WrappedLines(text, 60, 6, 2);
  ASSERT_EQ(cut.size(), 2u);
  EXPECT_EQ(cut.back().back(), '\x85');
  EXPECT_LE(TextWidth(cut.back(), 6), 60);
}

// Pictures read by several workers come in list order, each the reader's own of its relief, a
// refusal in its place, however many workers there are.
TEST(PictureReaderTest, HandsPicturesOverInListOrder) {
  test::ScratchFolder folder;
  std::vector<std::string> paths;
  for (int k = 0; k < 40; ++k) {
    paths.push_back(folder / ("r" + std::to_string(k) + ".rlf"));
    if (k % 7 != 3)
      test::WriteFile(paths.back(),
                      test::MakeRelief(test::BlockOf({static_cast<std::uint8_t>(k)})));
  }
  for (const unsigned workers : {1u, 2u, 5u}) {
    SCOPED_TRACE(workers);
    PictureReader reader(paths, workers);
    for (std::size_t k = 0; k < paths.size(); ++k) {
      SCOPED_TRACE(k);
      const CataloguePicture& picture = reader.Next();
      CataloguePicture alone;
      ReadCataloguePicture(paths[k], alone);
      EXPECT_EQ(picture.error.has_value(), k % 7 == 3);
      if (picture.error) {
        EXPECT_EQ(picture.error->ErrorCode, kFileNotFound);
      } else {
        EXPECT_EQ(picture.image.data, alone.image.data);
      }
    }
  }
}

// Cancelled halfway, a catalogue leaves the file it would have replaced as it was, and no
// temporary file; a cancel before anything does the same.
TEST(WriteCatalogueTest, CancelledLeavesTheOldFile) {
  test::ScratchFolder folder;
  ReliefList list;
  for (int k = 0; k < 6; ++k) {
    list.paths.push_back(folder / ("r" + std::to_string(k) + ".rlf"));
    test::WriteFile(list.paths.back(), test::MakeRelief(test::BlockOf({9})));
  }
  const std::string pdf = folder / "c.pdf";
  const Bytes old = {'o', 'l', 'd'};
  for (const std::size_t cancel_at : {0u, 3u}) {
    SCOPED_TRACE(cancel_at);
    test::WriteFile(pdf, old);
    std::atomic<bool> cancel{false};
    BatchOptions batch;
    batch.workers = 2;
    batch.force = true;
    batch.cancel = &cancel;
    batch.on_progress = [&](const BatchProgress& progress) {
      if (progress.current && progress.done == cancel_at) cancel = true;
    };
    const BatchOutcome outcome = WriteCatalogue(list, pdf, {}, batch);
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_EQ(test::ReadFile(pdf), old);
    EXPECT_EQ(folder.Names().size(), 7u);
  }
}

// The list's own failures (a name that led to nothing) take their places among the reliefs'.
TEST(WriteCatalogueTest, ReportsEveryFailureInListOrder) {
  test::ScratchFolder folder;
  ReliefList list;
  list.paths = {folder / "a.rlf", folder / "b.rlf", folder / "c.rlf"};
  test::WriteFile(list.paths[0], test::MakeRelief(test::BlockOf({9})));
  test::WriteFile(list.paths[2], test::MakeRelief(test::BlockOf({9})));
  list.failures.push_back({0, folder / "first", EInOutError(kFileNotFound)});
  list.failures.push_back({3, folder / "last", EInOutError(kFileAccessDenied)});
  std::vector<std::string> failed;
  BatchOptions batch;
  batch.workers = 2;
  batch.on_failure = [&](const BatchFailure& failure) { failed.push_back(failure.path); };
  const BatchOutcome outcome = WriteCatalogue(list, folder / "c.pdf", {}, batch);
  EXPECT_EQ(failed,
            (std::vector<std::string>{folder / "first", folder / "b.rlf", folder / "last"}));
  EXPECT_EQ(outcome.converted, 2u);
  ASSERT_TRUE(outcome.failure);
  EXPECT_EQ(outcome.failure->path, folder / "first");
  EXPECT_TRUE(IsCatalogue(folder / "c.pdf"));
}

}  // namespace
}  // namespace ombrix
