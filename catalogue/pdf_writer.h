#pragma once

// The few pieces of a PDF file that a catalogue is made of, written front to back as they come:
// nothing of a page stays in memory once it is written. Where each object starts goes to a
// scratch file as the cross-reference table's line for it, and the table is copied from there at
// the end, so that memory does not grow with the file.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/scratch_file.h"

namespace ombrix {

// A grey picture of side x side 8-bit pixels, top row first, compressed as a PDF image's data.
struct DeflatedImage {
  int side = 0;
  std::vector<std::uint8_t> data;
};

// Compresses `pixels` (side * side bytes, top row first) into `image`, reusing its storage.
void DeflateGreyImage(std::span<const std::uint8_t> pixels, int side, DeflatedImage& image);

// A PDF string for a page's text: `text` (bytes of the font's encoding) between parentheses, with
// the characters that would end or escape it escaped, and bytes outside printable ASCII written in
// octal, so that the file stays 7-bit where it is text.
std::string PdfString(std::string_view text);

// The same text as a document property (title, creator): UTF-8 written as UTF-16BE in hex.
std::string PdfTextString(std::string_view utf8);

class PdfWriter {
 public:
  // Everything written goes to `sink` in pieces of a few tens of kilobytes, in file order. A
  // `comment` line ("%...") after the header marks the file as its maker's. Raises EInOutError
  // when its scratch file cannot be made or written.
  using Sink = std::function<void(std::span<const std::uint8_t>)>;
  explicit PdfWriter(Sink sink, std::string_view comment = {});
  PdfWriter(const PdfWriter&) = delete;
  PdfWriter& operator=(const PdfWriter&) = delete;

  // A number for an object written later, so that others can refer to it first.
  int Reserve();

  // Writes object `number` with `body` (a dictionary, an array, ...).
  void WriteObject(int number, std::string_view body);
  // Writes object `number` as a stream: `dictionary` entries besides /Length, then `data`.
  void WriteStream(int number, std::string_view dictionary, std::span<const std::uint8_t> data);
  // Writes a grey image XObject, shown pixel for pixel: no smoothing when the page scales it.
  int WriteImage(const DeflatedImage& image);

  // Writes the cross-reference table and the trailer, and hands the rest to the sink. Every
  // reserved number must have been written.
  void Finish(int root, int info);

  // Bytes written so far.
  std::uint64_t size() const { return written_ + buffer_.size(); }

 private:
  void Put(std::string_view text);
  void Put(std::span<const std::uint8_t> bytes);
  void Begin(int number);
  void Flush();
  // Writes the table's line for object `number`, which starts at `offset`.
  void Record(int number, std::uint64_t offset);
  void WriteLines();

  Sink sink_;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t written_ = 0;
  int objects_ = 1;  // numbers handed out so far; 0 is the free list's head
  // The table's lines by number, object 1's first. Objects mostly come in the order of their
  // numbers: the lines from lines_start_ on wait in lines_ and go out together.
  ScratchFile table_;
  std::vector<std::uint8_t> lines_;
  int lines_start_ = 1;
};

}  // namespace ombrix
