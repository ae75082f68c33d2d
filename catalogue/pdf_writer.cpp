#include "catalogue/pdf_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <new>
#include <stdexcept>

#include "convert/utf8.h"

namespace ombrix {
namespace {

constexpr std::size_t kFlushSize = 64 * 1024;
// A line of the cross-reference table is exactly 20 bytes, its own line end included.
constexpr std::size_t kLineSize = 20;
constexpr std::size_t kLinesAtOnce = 4096;

std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A compressor made once per thread and reset for each picture: making one takes a few hundred
// kilobytes that the system would hand out and take back again for every relief, which costs
// more than compressing a preview.
class Deflater {
 public:
  Deflater() {
    // The fastest level: a preview is small and smooth, and the catalogue should cost little
    // more than converting the reliefs; the higher levels save a few percent at several times
    // the time.
    ready_ = deflateInit(&stream_, Z_BEST_SPEED) == Z_OK;
  }
  ~Deflater() {
    if (ready_) deflateEnd(&stream_);
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  z_stream* Reset() {
    if (!ready_) throw std::bad_alloc();
    deflateReset(&stream_);
    return &stream_;
  }

 private:
  z_stream stream_{};
  bool ready_ = false;
};

}  // namespace

void DeflateGreyImage(std::span<const std::uint8_t> pixels, int side, DeflatedImage& image) {
  thread_local Deflater deflater;
  z_stream* stream = deflater.Reset();
  const auto size = static_cast<uLong>(pixels.size());
  image.side = side;
  image.data.resize(deflateBound(stream, size));
  stream->next_in = const_cast<Bytef*>(pixels.data());
  stream->avail_in = static_cast<uInt>(size);
  stream->next_out = image.data.data();
  stream->avail_out = static_cast<uInt>(image.data.size());
  if (deflate(stream, Z_FINISH) != Z_STREAM_END)
    throw std::runtime_error("The picture could not be compressed.");
  image.data.resize(stream->total_out);
}

std::string PdfString(std::string_view text) {
  std::string out = "(";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '(' || c == ')' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte > 0x7e) {
      char octal[5];
      std::snprintf(octal, sizeof octal, "\\%03o", byte);
      out += octal;
    } else {
      out += c;
    }
  }
  out += ')';
  return out;
}

std::string PdfTextString(std::string_view utf8) {
  std::string out = "<FEFF";
  const auto unit = [&](unsigned value) {
    char hex[5];
    std::snprintf(hex, sizeof hex, "%04X", value & 0xffff);
    out += hex;
  };
  while (!utf8.empty()) {
    Utf8Character character = NextUtf8Character(utf8);
    if (character.length == 0) character = {1, U'\uFFFD'};  // a byte that is not UTF-8
    utf8.remove_prefix(character.length);
    const char32_t code = character.code;
    if (code >= 0x10000) {
      unit(0xd800 + ((code - 0x10000) >> 10));
      unit(0xdc00 + ((code - 0x10000) & 0x3ff));
    } else {
      unit(code);
    }
  }
  return out + ">";
}

PdfWriter::PdfWriter(Sink sink, std::string_view comment)
    : sink_(std::move(sink)), lines_(kLinesAtOnce * kLineSize) {
  buffer_.reserve(kFlushSize + 1024);
  // The second line's bytes above 127 tell file transfers that the file is binary.
  Put("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n");
  if (!comment.empty()) {
    Put(comment);
    Put("\n");
  }
}

int PdfWriter::Reserve() {
  return objects_++;
}

void PdfWriter::Begin(int number) {
  Record(number, size());
  Put(std::to_string(number));
  Put(" 0 obj\n");
}

void PdfWriter::Record(int number, std::uint64_t offset) {
  char line[kLineSize + 1];
  std::snprintf(line, sizeof line, "%010llu 00000 n \n", static_cast<unsigned long long>(offset));
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(line), kLineSize);
  const auto place = [](int k) { return static_cast<std::uint64_t>(k - 1) * kLineSize; };
  // Numbers reserved long before their objects come (those that hold the pages together) go
  // straight to their place.
  if (number < lines_start_) return table_.WriteAt(place(number), bytes);
  if (static_cast<std::size_t>(number - lines_start_) >= kLinesAtOnce) {
    WriteLines();
    lines_start_ = number;
  }
  std::copy(bytes.begin(), bytes.end(),
            lines_.begin() + static_cast<std::ptrdiff_t>((number - lines_start_) * kLineSize));
}

// Numbers between lines_start_ and the last one handed out whose objects have not come yet are
// written over when they do.
void PdfWriter::WriteLines() {
  const auto count = std::min<std::size_t>(kLinesAtOnce, objects_ - lines_start_);
  table_.WriteAt(static_cast<std::uint64_t>(lines_start_ - 1) * kLineSize,
                 std::span(lines_.data(), count * kLineSize));
}

void PdfWriter::WriteObject(int number, std::string_view body) {
  Begin(number);
  Put(body);
  Put("\nendobj\n");
}

void PdfWriter::WriteStream(int number, std::string_view dictionary,
                            std::span<const std::uint8_t> data) {
  Begin(number);
  Put("<< ");
  Put(dictionary);
  Put(" /Length ");
  Put(std::to_string(data.size()));
  Put(" >>\nstream\n");
  Put(data);
  Put("\nendstream\nendobj\n");
}

int PdfWriter::WriteImage(const DeflatedImage& image) {
  const int number = Reserve();
  const std::string side = std::to_string(image.side);
  WriteStream(number,
              "/Type /XObject /Subtype /Image /Width " + side + " /Height " + side +
                  " /ColorSpace /DeviceGray /BitsPerComponent 8 /Interpolate false"
                  " /Filter /FlateDecode",
              image.data);
  return number;
}

void PdfWriter::Finish(int root, int info) {
  const std::uint64_t table = size();
  Put("xref\n0 " + std::to_string(objects_) + "\n");
  Put("0000000000 65535 f \n");
  WriteLines();
  // Read back in the pieces the lines waited in.
  for (int first = 1; first < objects_; first += static_cast<int>(kLinesAtOnce)) {
    const auto count = std::min<std::size_t>(kLinesAtOnce, objects_ - first);
    const std::span piece(lines_.data(), count * kLineSize);
    table_.ReadAt(static_cast<std::uint64_t>(first - 1) * kLineSize, piece);
    Put(piece);
  }
  Put("trailer\n<< /Size " + std::to_string(objects_) + " /Root " + std::to_string(root) +
      " 0 R /Info " + std::to_string(info) + " 0 R >>\nstartxref\n" + std::to_string(table) +
      "\n%%EOF\n");
  Flush();
}

void PdfWriter::Put(std::string_view text) {
  Put(Bytes(text));
}

void PdfWriter::Put(std::span<const std::uint8_t> bytes) {
  // The buffer never grows past the room it was given: what does not fit goes out first, and a
  // piece as large as the buffer itself goes straight to the sink.
  if (buffer_.size() + bytes.size() > buffer_.capacity()) {
    Flush();
    if (bytes.size() >= kFlushSize) {
      sink_(bytes);
      written_ += bytes.size();
      return;
    }
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  if (buffer_.size() >= kFlushSize) Flush();
}

void PdfWriter::Flush() {
  if (buffer_.empty()) return;
  sink_(buffer_);
  written_ += buffer_.size();
  buffer_.clear();
}

}  // namespace ombrix
