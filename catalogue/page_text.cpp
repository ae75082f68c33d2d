#include "catalogue/page_text.h"

#include <array>
#include <cstdint>

#include "convert/utf8.h"

namespace ombrix {
namespace {

constexpr char kEllipsis = '\x85';  // "…" in the encoding
constexpr char kReplacement = '?';

// Helvetica's widths in thousandths of the size, by encoded byte (Adobe's published metrics;
// the five codes the encoding leaves free count as a bullet, which readers show there).
constexpr std::array<std::uint16_t, 256> kWidths = {
    // 0x00-0x1f: control characters, never written
    278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278,  //
    278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278, 278,  //
    // 0x20 space ! " # $ % & ' ( ) * + , - . /
    278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278,  //
    // 0x30 0-9 : ; < = > ?
    556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556,  //
    // 0x40 @ A-O
    1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833, 722, 778,  //
    // 0x50 P-Z [ \ ] ^ _
    667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278, 278, 278, 469, 556,  //
    // 0x60 ` a-o
    333, 556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556,  //
    // 0x70 p-z { | } ~ (free)
    556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584, 350,  //
    // 0x80 € (free) ‚ ƒ „ … † ‡ ˆ ‰ Š ‹ Œ (free) Ž (free)
    556, 350, 222, 556, 333, 1000, 556, 556, 333, 1000, 667, 333, 1000, 350, 611, 350,  //
    // 0x90 (free) ' ' " " • – — ˜ ™ š › œ (free) ž Ÿ
    350, 222, 222, 333, 333, 350, 556, 1000, 333, 1000, 500, 333, 944, 350, 500, 667,  //
    // 0xa0 no-break space ¡ ¢ £ ¤ ¥ ¦ § ¨ © ª « ¬ soft hyphen ® ¯
    278, 333, 556, 556, 556, 556, 260, 556, 333, 737, 370, 556, 584, 333, 737, 333,  //
    // 0xb0 ° ± ² ³ ´ µ ¶ · ¸ ¹ º » ¼ ½ ¾ ¿
    400, 584, 333, 333, 333, 556, 537, 278, 333, 333, 365, 556, 834, 834, 834, 611,  //
    // 0xc0 À Á Â Ã Ä Å Æ Ç È É Ê Ë Ì Í Î Ï
    667, 667, 667, 667, 667, 667, 1000, 722, 667, 667, 667, 667, 278, 278, 278, 278,  //
    // 0xd0 Ð Ñ Ò Ó Ô Õ Ö × Ø Ù Ú Û Ü Ý Þ ß
    722, 722, 778, 778, 778, 778, 778, 584, 778, 722, 722, 722, 722, 667, 667, 611,  //
    // 0xe0 à á â ã ä å æ ç è é ê ë ì í î ï
    556, 556, 556, 556, 556, 556, 889, 500, 556, 556, 556, 556, 278, 278, 278, 278,  //
    // 0xf0 ð ñ ò ó ô õ ö ÷ ø ù ú û ü ý þ ÿ
    556, 556, 556, 556, 556, 556, 556, 584, 611, 556, 556, 556, 556, 500, 556, 500,  //
};

// The characters of the encoding's 0x80-0x9f, where it differs from Latin-1 (0 where it has
// none).
constexpr std::array<char32_t, 32> kHighCodes = {
    0x20ac, 0,      0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021,  //
    0x02c6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017d, 0,       //
    0,      0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013, 0x2014,  //
    0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0,      0x017e, 0x0178,  //
};

char Encoded(char32_t code) {
  if (code >= 0x20 && code <= 0x7e) return static_cast<char>(code);
  if (code >= 0xa0 && code <= 0xff) return static_cast<char>(code);
  for (std::size_t k = 0; k < kHighCodes.size(); ++k) {
    if (kHighCodes[k] != 0 && kHighCodes[k] == code) return static_cast<char>(0x80 + k);
  }
  return kReplacement;
}

double Width(char c, double size) {
  return kWidths[static_cast<unsigned char>(c)] * size / 1000;
}

}  // namespace

std::string WinAnsiText(std::string_view utf8) {
  std::string text;
  text.reserve(utf8.size());
  while (!utf8.empty()) {
    const Utf8Character character = NextUtf8Character(utf8);
    if (character.length == 0) {
      text += kReplacement;
      utf8.remove_prefix(1);
    } else {
      text += Encoded(character.code);
      utf8.remove_prefix(character.length);
    }
  }
  return text;
}

double TextWidth(std::string_view text, double size) {
  double width = 0;
  for (const char c : text) width += Width(c, size);
  return width;
}

std::string ShortenedInMiddle(std::string_view text, double width, double size) {
  if (TextWidth(text, size) <= width) return std::string(text);
  // Characters are taken from the two ends in turn, the end first, while they fit.
  double used = Width(kEllipsis, size);
  std::size_t head = 0, tail = 0;
  for (bool from_end = true; head + tail < text.size(); from_end = !from_end) {
    const char next = from_end ? text[text.size() - 1 - tail] : text[head];
    if (used + Width(next, size) > width) break;
    used += Width(next, size);
    (from_end ? tail : head) += 1;
  }
  return std::string(text.substr(0, head)) + kEllipsis +
         std::string(text.substr(text.size() - tail));
}

std::vector<std::string> WrappedLines(std::string_view text, double width, double size,
                                      std::size_t most) {
  std::vector<std::string> lines;
  while (!text.empty() && lines.size() < most) {
    // The longest start of the text that fits, ended after a space if there is one in it.
    std::size_t fits = 0;
    double used = 0;
    while (fits < text.size() && used + Width(text[fits], size) <= width)
      used += Width(text[fits++], size);
    if (fits == 0) fits = 1;  // a character wider than the line still takes one
    std::size_t end = fits;
    if (fits < text.size()) {
      const std::size_t space = text.substr(0, fits + 1).rfind(' ');
      if (space != std::string_view::npos && space > 0) end = space + 1;
    }
    std::string line(text.substr(0, end));
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text.remove_prefix(end);
    if (lines.size() + 1 == most && !text.empty()) {
      while (!line.empty() && TextWidth(line, size) + Width(kEllipsis, size) > width)
        line.pop_back();
      line += kEllipsis;
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace ombrix
