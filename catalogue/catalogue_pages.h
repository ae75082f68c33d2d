#pragma once

// A catalogue's pages: the reliefs' pictures in a grid of tiles, each with its file's name under
// it, a heading wherever the folder changes, the page's number at its foot, and on the first
// page the title, the date and the number of reliefs. Each page is written as soon as it is full.

#include <ctime>
#include <string>
#include <string_view>

#include "catalogue/pdf_writer.h"

namespace ombrix {

enum class Paper { A4, Letter };

struct CatalogueCover {
  std::string title;     // UTF-8
  std::time_t made = 0;  // shown as the local date
  std::size_t reliefs = 0;
};

class CataloguePages {
 public:
  CataloguePages(PdfWriter& writer, Paper paper, CatalogueCover cover);

  // The relief at `path`, shown by its picture, or by why it could not be read (`reason`, UTF-8,
  // in a box of the picture's size) when `image` is null.
  void Tile(const std::string& path, const DeflatedImage* image, std::string_view reason = {});

  // Writes the last page and what holds the pages together, and finishes the writer.
  void Finish();

 private:
  void StartPage();
  void EndPage();
  // Moves down by `height` for what comes next, starting a new page when it does not fit;
  // `keep` more points must fit below it on the same page (a heading keeps its first row).
  void MakeRoom(double height, double keep = 0);
  void Text(double x, double y, double size, std::string_view encoded);
  void CentredText(double centre, double y, double size, std::string_view encoded);

  PdfWriter& writer_;
  const double width_;
  const double height_;
  const double cell_;  // the width of a column
  CatalogueCover cover_;

  int catalog_ = 0;
  int pages_ = 0;
  int font_ = 0;
  std::string kids_;  // the pages written so far
  int page_count_ = 0;

  // The page in hand.
  bool page_open_ = false;
  std::string content_;
  std::string images_;  // its resources
  int image_count_ = 0;
  double y_ = 0;        // the top of what comes next
  double row_top_ = 0;  // of the row in hand
  int column_ = 0;      // of the next tile in the row in hand; 0: a new row comes next
  std::string folder_;  // of the last tile
  bool first_tile_ = true;
};

}  // namespace ombrix
