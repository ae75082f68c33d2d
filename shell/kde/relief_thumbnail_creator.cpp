// Dolphin's thumbnails of reliefs: a thumbnail plugin for KDE's KIO, loaded by its thumbnail
// worker for application/x-carvex-relief. It draws the picture ombrix-thumbnailer writes, from
// the same core.

#include <KIO/ThumbnailCreator>
#include <KPluginFactory>
#include <QFile>
#include <QImage>
#include <QUrl>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "convert/preview_conversion.h"
#include "convert/thumbnail_pixels.h"
#include "platform/in_out_error.h"

namespace ombrix {

class ReliefThumbnailCreator : public KIO::ThumbnailCreator {
  Q_OBJECT

 public:
  ReliefThumbnailCreator(QObject* parent, const QVariantList& arguments)
      : KIO::ThumbnailCreator(parent, arguments) {}

  KIO::ThumbnailResult create(const KIO::ThumbnailRequest& request) override {
    if (!request.url().isLocalFile()) return KIO::ThumbnailResult::fail();
    const QSize wanted = request.targetSize();
    const int side = ThumbnailSide(std::max(1, std::min(wanted.width(), wanted.height())));
    std::array<std::uint8_t, kPreviewSize> bitmap_pixels;
    try {
      ReadReliefPreview(QFile::encodeName(request.url().toLocalFile()).toStdString(),
                        bitmap_pixels);
    } catch (const EInOutError&) {
      return KIO::ThumbnailResult::fail();  // the worker shows the type's icon instead
    }
    const std::vector<std::uint8_t> pixels = ThumbnailPixels(bitmap_pixels, side);
    QImage image(side, side, QImage::Format_Grayscale8);
    for (int row = 0; row < side; ++row)
      std::memcpy(image.scanLine(row), pixels.data() + static_cast<std::size_t>(row) * side,
                  static_cast<std::size_t>(side));
    return KIO::ThumbnailResult::pass(image);
  }
};

K_PLUGIN_CLASS_WITH_JSON(ReliefThumbnailCreator, "ombrixthumbnail.json")

}  // namespace ombrix

#include "relief_thumbnail_creator.moc"
