#include "catalogue/catalogue_pages.h"

#include <cstdio>

#include "catalogue/page_text.h"
#include "platform/file_name.h"

namespace ombrix {
namespace {

// Sizes in points (1/72 inch). Half an inch of margin, which every printer leaves blank; five
// columns of 30 mm pictures fit both A4 and Letter with room for the names between them.
constexpr double kMargin = 36;
constexpr int kColumns = 5;
constexpr double kPicture = 30 / 25.4 * 72;  // 85.04
constexpr double kNameSize = 7;
constexpr double kRowHeight = kPicture + 22;  // the picture, its name and the gap below
constexpr double kHeadingSize = 9;
constexpr double kHeadingHeight = 22;
constexpr double kTitleSize = 16;
constexpr double kCoverHeight = 48;
constexpr double kReasonSize = 6;
constexpr double kFooterSize = 8;
constexpr double kBottom = kMargin + 12;  // below it: the page's number
// Kids of a node of the page tree: few, so that a reader finds a page in a few small steps (the
// tree of 100 000 reliefs is five levels deep), and what waits to be written is small.
constexpr int kFanOut = 8;

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

std::string LocalTime(std::time_t when, const char* format) {
  // Only the catalogue in hand reads the clock's parts, on its own thread.
  const std::tm* local = std::localtime(&when);
  char text[64] = "";
  if (local) std::strftime(text, sizeof text, format, local);
  return text;
}

// The folder part of a relief's path as a heading shows it: without its last separator (but a
// root's), "." for a name without one.
std::string FolderOf(const std::string& path) {
  std::string folder = path.substr(0, FileNameStart(path));
  if (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  return folder.empty() ? "." : folder;
}

}  // namespace

CataloguePages::CataloguePages(PdfWriter& writer, Paper paper, CatalogueCover cover)
    : writer_(writer),
      width_(paper == Paper::A4 ? 595.28 : 612),
      height_(paper == Paper::A4 ? 841.89 : 792),
      cell_((width_ - 2 * kMargin) / kColumns),
      cover_(std::move(cover)) {
  font_ = writer_.Reserve();
  writer_.WriteObject(font_,
                      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica"
                      " /Encoding /WinAnsiEncoding >>");
  cover_line_ = writer_.Reserve();
}

void CataloguePages::Tile(const std::string& path, const DeflatedImage* image,
                          std::string_view reason) {
  const std::string folder = FolderOf(path);
  if (first_tile_ || folder != folder_) {
    first_tile_ = false;
    folder_ = folder;
    column_ = 0;
    MakeRoom(kHeadingHeight, kRowHeight);
    const std::string heading =
        ShortenedInMiddle(WinAnsiText(folder), width_ - 2 * kMargin, kHeadingSize);
    Text(kMargin, y_ - 13, kHeadingSize, heading);
    content_ += "q 0.6 G 0.5 w " + Number(kMargin) + " " + Number(y_ - 17) + " m " +
                Number(width_ - kMargin) + " " + Number(y_ - 17) + " l S Q\n";
    y_ -= kHeadingHeight;
  }
  if (column_ == 0) {
    MakeRoom(kRowHeight);
    row_top_ = y_;
    y_ -= kRowHeight;
  }
  const double left = kMargin + column_ * cell_ + (cell_ - kPicture) / 2;
  const double bottom = row_top_ - kPicture;
  if (image) {
    const std::string name = "/I" + std::to_string(image_count_++);
    images_ += name + " " + std::to_string(writer_.WriteImage(*image)) + " 0 R ";
    content_ += "q " + Number(kPicture) + " 0 0 " + Number(kPicture) + " " + Number(left) + " " +
                Number(bottom) + " cm " + name + " Do Q\n";
  } else {
    content_ += "q 0.5 G 0.75 w " + Number(left) + " " + Number(bottom) + " " + Number(kPicture) +
                " " + Number(kPicture) + " re S Q\n";
    const double line = kReasonSize * 1.25;
    const std::vector<std::string> lines =
        WrappedLines(WinAnsiText(reason), kPicture - 8, kReasonSize,
                     static_cast<std::size_t>((kPicture - 8) / line));
    double baseline = row_top_ - 4 - kReasonSize;
    for (const std::string& each : lines) {
      Text(left + 4, baseline, kReasonSize, each);
      baseline -= line;
    }
  }
  const std::string name = WinAnsiText(path.substr(FileNameStart(path)));
  CentredText(left + kPicture / 2, bottom - 10, kNameSize,
              ShortenedInMiddle(name, cell_ - 4, kNameSize));
  column_ = (column_ + 1) % kColumns;
}

void CataloguePages::Finish(std::size_t reliefs) {
  if (!page_open_) StartPage();  // an empty catalogue still has its cover
  EndPage();

  // Drawn where the first page's content paints it, below the title.
  content_.clear();
  const std::string count = std::to_string(reliefs) + (reliefs == 1 ? " relief" : " reliefs");
  Text(kMargin, height_ - kMargin - kTitleSize - 16, kHeadingSize,
       LocalTime(cover_.made, "%Y-%m-%d") + "    " + count);
  writer_.WriteStream(cover_line_,
                      "/Type /XObject /Subtype /Form /BBox [0 0 " + Number(width_) + " " +
                          Number(height_) + "] /Resources << /Font << /F1 " +
                          std::to_string(font_) + " 0 R >> >>",
                      {reinterpret_cast<const std::uint8_t*>(content_.data()), content_.size()});

  for (std::size_t level = 0; level + 1 < tree_.size(); ++level)
    WriteNode(level, OpenNode(level + 1));
  WriteNode(tree_.size() - 1, 0);
  const int catalog = writer_.Reserve();
  writer_.WriteObject(
      catalog, "<< /Type /Catalog /Pages " + std::to_string(tree_.back().number) + " 0 R >>");
  const int info = writer_.Reserve();
  writer_.WriteObject(info, "<< /Title " + PdfTextString(cover_.title) + " /Creator (Ombrix " +
                                OMBRIX_VERSION + ") /CreationDate (" +
                                LocalTime(cover_.made, "D:%Y%m%d%H%M%S") + ") >>");
  writer_.Finish(catalog, info);
}

void CataloguePages::StartPage() {
  page_open_ = true;
  content_.clear();
  images_.clear();
  image_count_ = 0;
  y_ = height_ - kMargin;
  if (page_count_ > 0) return;
  Text(kMargin, y_ - kTitleSize, kTitleSize,
       ShortenedInMiddle(WinAnsiText(cover_.title), width_ - 2 * kMargin, kTitleSize));
  // The date and the number of reliefs, known only once the last page is written.
  images_ += "/Cover " + std::to_string(cover_line_) + " 0 R ";
  content_ += "/Cover Do\n";
  y_ -= kCoverHeight;
}

void CataloguePages::EndPage() {
  CentredText(width_ / 2, kMargin - 4, kFooterSize, std::to_string(page_count_ + 1));
  const int contents = writer_.Reserve();
  writer_.WriteStream(contents, "",
                      {reinterpret_cast<const std::uint8_t*>(content_.data()), content_.size()});
  const int parent = OpenNode(0);
  const int page = writer_.Reserve();
  writer_.WriteObject(page, "<< /Type /Page /Parent " + std::to_string(parent) +
                                " 0 R /MediaBox [0 0 " + Number(width_) + " " + Number(height_) +
                                "] /Resources << /Font << /F1 " + std::to_string(font_) +
                                " 0 R >> /XObject << " + images_ + ">> >> /Contents " +
                                std::to_string(contents) + " 0 R >>");
  Node& node = tree_[0];
  node.kids += std::to_string(page) + " 0 R ";
  ++node.kid_count;
  ++node.pages;
  ++page_count_;
  page_open_ = false;
}

int CataloguePages::OpenNode(std::size_t level) {
  if (level == tree_.size()) {
    tree_.push_back({writer_.Reserve(), {}, 0, 0});
  } else if (tree_[level].kid_count == kFanOut) {
    WriteNode(level, OpenNode(level + 1));
    tree_[level] = {writer_.Reserve(), {}, 0, 0};
  }
  return tree_[level].number;
}

void CataloguePages::WriteNode(std::size_t level, int parent) {
  const Node& node = tree_[level];
  writer_.WriteObject(
      node.number, "<< /Type /Pages" +
                       (parent ? " /Parent " + std::to_string(parent) + " 0 R" : "") + " /Kids [ " +
                       node.kids + "] /Count " + std::to_string(node.pages) + " >>");
  if (!parent) return;
  Node& above = tree_[level + 1];
  above.kids += std::to_string(node.number) + " 0 R ";
  ++above.kid_count;
  above.pages += node.pages;
}

void CataloguePages::MakeRoom(double height, double keep) {
  if (page_open_ && y_ - height - keep >= kBottom) return;
  if (page_open_) EndPage();
  StartPage();
}

void CataloguePages::Text(double x, double y, double size, std::string_view encoded) {
  content_ += "BT /F1 " + Number(size) + " Tf " + Number(x) + " " + Number(y) + " Td " +
              PdfString(encoded) + " Tj ET\n";
}

void CataloguePages::CentredText(double centre, double y, double size, std::string_view encoded) {
  Text(centre - TextWidth(encoded, size) / 2, y, size, encoded);
}

}  // namespace ombrix
