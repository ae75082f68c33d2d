#pragma once

// A catalogue's pages: the reliefs' pictures in a grid of tiles, each with its file's name under
// it, a heading wherever the folder changes, the page's number at its foot, and on the first
// page the title, the date and the number of reliefs. Each page is written as soon as it is full,
// and what is known only at the end (the number of reliefs, the last pages of the page tree) is
// written then: nothing kept grows with the number of reliefs.

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/pdf_writer.h"

namespace ombrix {

enum class Paper { A4, Letter };

struct CatalogueCover {
  std::string title;     // UTF-8
  std::time_t made = 0;  // shown as the local date
};

class CataloguePages {
 public:
  CataloguePages(PdfWriter& writer, Paper paper, CatalogueCover cover);

  // The relief at `path`, shown by its picture, or by why it could not be read (`reason`, UTF-8,
  // in a box of the picture's size) when `image` is null.
  void Tile(const std::string& path, const DeflatedImage* image, std::string_view reason = {});

  // Writes the last page, the first page's line with the number of `reliefs`, and what holds the
  // pages together, and finishes the writer.
  void Finish(std::size_t reliefs);

 private:
  // A node of the page tree, not yet written: the pages below it come in turn.
  struct Node {
    int number = 0;
    std::string kids;
    int kid_count = 0;
    std::size_t pages = 0;
  };

  void StartPage();
  void EndPage();
  // The node at `level` (0: the one that holds pages), with room for one more kid: a full one is
  // written first and a new one takes its place.
  int OpenNode(std::size_t level);
  // Writes the node at `level` as a kid of the one above it, `parent` (0: it is the root).
  void WriteNode(std::size_t level, int parent);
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

  int font_ = 0;
  int cover_line_ = 0;      // a form drawn on the first page, written at the end
  std::vector<Node> tree_;  // the page tree's open nodes, from the pages' own up to the root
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
