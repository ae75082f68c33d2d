// The catalogue's own pieces: its text in the standard font, the pictures read ahead in order,
// and a catalogue that is cancelled or fails leaving nothing.

#include "catalogue/catalogue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/page_text.h"
#include "catalogue/picture_reader.h"
#include "tests/batch_source.h"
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

// Pictures read by several workers come in the source's order, each the reader's own of its
// relief, a refusal in its place (a relief that cannot be read, or a name that led to nothing),
// however many workers there are; the files found count only the files.
TEST(PictureReaderTest, HandsPicturesOverInTheSourcesOrder) {
  test::ScratchFolder folder;
  std::vector<BatchItem> items;
  for (int k = 0; k < 40; ++k) {
    const std::string path = folder / ("r" + std::to_string(k) + ".rlf");
    if (k % 7 != 3)
      test::WriteFile(path, test::MakeRelief(test::BlockOf({static_cast<std::uint8_t>(k)})));
    items.push_back({path});
    if (k % 11 == 5)
      items.push_back(
          {folder / "gone", {}, nullptr, std::make_shared<const EInOutError>(kInvalidFilename)});
  }
  for (const unsigned workers : {1u, 2u, 5u}) {
    SCOPED_TRACE(workers);
    test::ListedItems source(items);
    PictureReader reader(source, workers);
    for (std::size_t k = 0; k < items.size(); ++k) {
      SCOPED_TRACE(items[k].path);
      const CataloguePicture* picture = reader.Next();
      ASSERT_NE(picture, nullptr);
      EXPECT_EQ(picture->item.path, items[k].path);
      CataloguePicture alone;
      alone.item = items[k];
      ReadCataloguePicture(alone);
      ASSERT_EQ(picture->error.has_value(), alone.error.has_value());
      if (picture->error) {
        EXPECT_EQ(picture->error->ErrorCode, alone.error->ErrorCode);
        EXPECT_EQ(picture->error->Path, items[k].path);
      } else {
        EXPECT_EQ(picture->image.data, alone.image.data);
      }
    }
    EXPECT_EQ(reader.Next(), nullptr);
    EXPECT_EQ(reader.FilesFound(), 40u);
  }
}

// Six reliefs of `folder`, each with a picture of its own.
std::vector<BatchItem> SixReliefs(const test::ScratchFolder& folder) {
  std::vector<BatchItem> items;
  for (int k = 0; k < 6; ++k) {
    items.push_back({folder / ("r" + std::to_string(k) + ".rlf")});
    test::WriteFile(items.back().path,
                    test::MakeRelief(test::BlockOf({static_cast<std::uint8_t>(9 + k)})));
  }
  return items;
}

// Cancelled halfway, a catalogue leaves the file it would have replaced as it was, and no
// temporary file; a cancel before anything does the same.
TEST(WriteCatalogueTest, CancelledLeavesTheOldFile) {
  test::ScratchFolder folder;
  const std::vector<BatchItem> items = SixReliefs(folder);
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
    test::ListedItems source(items);
    const BatchOutcome outcome = WriteCatalogue(source, pdf, {}, batch);
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_EQ(test::ReadFile(pdf), old);
    EXPECT_EQ(folder.Names().size(), 7u);
  }
}

// The source's own failures (a name that led to nothing) take their places among the reliefs',
// and progress counts the files as the source finds them, each in turn.
TEST(WriteCatalogueTest, ReportsEveryFailureInTheSourcesOrder) {
  test::ScratchFolder folder;
  const auto failed_name = [](std::string path, int code) {
    return BatchItem{std::move(path), {}, nullptr, std::make_shared<const EInOutError>(code)};
  };
  const std::vector<BatchItem> items = {failed_name(folder / "first", kFileNotFound),
                                        {folder / "a.rlf"},
                                        {folder / "b.rlf"},
                                        {folder / "c.rlf"},
                                        failed_name(folder / "last", kFileAccessDenied)};
  test::WriteFile(items[1].path, test::MakeRelief(test::BlockOf({9})));
  test::WriteFile(items[3].path, test::MakeRelief(test::BlockOf({9})));
  std::vector<std::string> failed;
  std::vector<std::string> progress;
  BatchOptions batch;
  batch.workers = 2;
  batch.on_failure = [&](const BatchFailure& failure) {
    failed.push_back(failure.path + " at " + std::to_string(failure.index));
  };
  batch.on_progress = [&](const BatchProgress& seen) {
    progress.push_back(std::to_string(seen.done) + "/" + std::to_string(seen.total));
  };
  test::ListedItems source(items);
  const BatchOutcome outcome = WriteCatalogue(source, folder / "c.pdf", {}, batch);
  EXPECT_EQ(failed, (std::vector<std::string>{folder / "first at 0", folder / "b.rlf at 1",
                                              folder / "last at 3"}));
  EXPECT_EQ(progress, (std::vector<std::string>{"0/3", "1/3", "2/3", "3/3"}));
  EXPECT_EQ(outcome.converted, 2u);
  ASSERT_TRUE(outcome.failure);
  EXPECT_EQ(outcome.failure->path, folder / "first");
  EXPECT_TRUE(IsCatalogue(folder / "c.pdf"));
}

}  // namespace
}  // namespace ombrix
