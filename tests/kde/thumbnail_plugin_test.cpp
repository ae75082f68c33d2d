// Dolphin's relief thumbnails as KIO's thumbnail worker makes them: the plugin found among KIO's
// thumbnail plugins by the relief type, made through its factory, and its picture the one
// ombrix-thumbnailer writes.

#include <gtest/gtest.h>

#include <KIO/ThumbnailCreator>
#include <KPluginFactory>
#include <KPluginMetaData>
#include <QImage>
#include <QUrl>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "tests/test_support.h"

namespace ombrix {
namespace {

using test::Bytes;

constexpr char kReliefType[] = "application/x-carvex-relief";

QVector<KPluginMetaData> ReliefPlugins() {
  return KPluginMetaData::findPlugins(
      QStringLiteral("kf5/thumbcreator"),
      [](const KPluginMetaData& plugin) { return plugin.supportsMimeType(kReliefType); });
}

// The picture the plugin makes of `relief` for a request of size x size, as grey rows top
// first; empty when it made none.
Bytes PluginPicture(const std::string& relief, int size) {
  const QVector<KPluginMetaData> plugins = ReliefPlugins();
  if (plugins.size() != 1) return {};
  const auto creator = KPluginFactory::instantiatePlugin<KIO::ThumbnailCreator>(plugins[0]);
  EXPECT_TRUE(creator) << creator.errorString.toStdString();
  if (!creator) return {};
  const std::unique_ptr<KIO::ThumbnailCreator> owned(creator.plugin);
  const KIO::ThumbnailResult result = owned->create(KIO::ThumbnailRequest(
      QUrl::fromLocalFile(QString::fromStdString(relief)), QSize(size, size), kReliefType, 1, 0));
  if (!result.isValid()) return {};
  const QImage image = result.image().convertToFormat(QImage::Format_Grayscale8);
  Bytes pixels;
  for (int row = 0; row < image.height(); ++row)
    pixels.insert(pixels.end(), image.constScanLine(row), image.constScanLine(row) + image.width());
  EXPECT_EQ(image.width(), image.height());
  return pixels;
}

// What ombrix-thumbnailer writes for the same request, decoded.
Bytes ThumbnailerPicture(const std::string& relief, int size, const test::ScratchFolder& folder) {
  const std::string png = folder / "thumbnail.png";
  const test::CommandOutcome run = test::RunInFolder(
      test::ShellQuoted(std::getenv("OMBRIX_THUMBNAILER")) + " -s " + std::to_string(size) + " " +
          test::ShellQuoted(relief) + " " + test::ShellQuoted(png),
      folder);
  EXPECT_EQ(run.status, 0) << run.err;
  const QImage image =
      QImage(QString::fromStdString(png)).convertToFormat(QImage::Format_Grayscale8);
  Bytes pixels;
  for (int row = 0; row < image.height(); ++row)
    pixels.insert(pixels.end(), image.constScanLine(row), image.constScanLine(row) + image.width());
  return pixels;
}

TEST(KdeThumbnailPluginTest, OnePluginDeclaresReliefsAndItsThumbnailsAreCached) {
  const QVector<KPluginMetaData> plugins = ReliefPlugins();
  ASSERT_EQ(plugins.size(), 1);
  EXPECT_EQ(plugins[0].pluginId(), "ombrixthumbnail");
  EXPECT_EQ(plugins[0].mimeTypes(), QStringList{kReliefType});
  EXPECT_TRUE(plugins[0].value(QStringLiteral("CacheThumbnail"), false));
}

TEST(KdeThumbnailPluginTest, DrawsTheThumbnailersPictureAtFullAndSmallerSizes) {
  test::ScratchFolder folder;
  const Bytes block = test::AsymmetricBlock(false);
  const std::string relief = folder / "part.rlf";
  test::WriteFile(relief, test::MakeRelief(block, 37));
  const Bytes viewed = test::ViewedRows(test::ModelPixels(block));

  // Dolphin asks for 256 and up on large icons: the whole preview, never enlarged.
  const Bytes full = PluginPicture(relief, 256);
  EXPECT_EQ(full, viewed);
  EXPECT_EQ(full, ThumbnailerPicture(relief, 256, folder));

  // Small icons: scaled down by area, as the thumbnailer does it.
  constexpr int kSide = 48;
  const Bytes small = PluginPicture(relief, kSide);
  ASSERT_EQ(small.size(), static_cast<std::size_t>(kSide * kSide));
  EXPECT_EQ(small, ThumbnailerPicture(relief, kSide, folder));
  for (int row = 0; row < kSide; ++row)
    for (int column = 0; column < kSide; ++column)
      ASSERT_LE(std::abs(small[static_cast<std::size_t>(row * kSide + column)] -
                         test::ModelAreaAverage(viewed, kSide, row, column)),
                0.5 + 1e-9)
          << row << "," << column;
}

TEST(KdeThumbnailPluginTest, AFileThatIsNoReliefGetsNoPicture) {
  ASSERT_EQ(ReliefPlugins().size(), 1);
  test::ScratchFolder folder;
  const struct {
    const char* name;
    Bytes contents;
  } cases[] = {{"short.rlf", Bytes(14403, 7)}, {"empty.rlf", {}}};
  for (const auto& bad : cases) {
    test::WriteFile(folder / bad.name, bad.contents);
    EXPECT_TRUE(PluginPicture(folder / bad.name, 128).empty()) << bad.name;
  }
  EXPECT_TRUE(PluginPicture(folder / "missing.rlf", 128).empty());
}

}  // namespace
}  // namespace ombrix
