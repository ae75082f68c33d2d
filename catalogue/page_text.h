#pragma once

// Text on a catalogue's pages: one of the standard PDF fonts (Helvetica, which every reader has,
// so nothing is embedded) in its Windows ANSI encoding, measured by its published widths.

#include <string>
#include <string_view>
#include <vector>

namespace ombrix {

// `utf8` in the font's encoding, one byte a character. A character the encoding has no letter
// for (and a byte that is not UTF-8, and a control character) becomes "?", so that a name is
// never shown shorter than it is.
std::string WinAnsiText(std::string_view utf8);

// The width of encoded `text` at `size` points.
double TextWidth(std::string_view text, double size);

// Encoded `text` whole when it fits in `width` points at `size`; otherwise its start and its end
// with "…" between them, as much of both as fits: a file name's end tells as much as its start.
std::string ShortenedInMiddle(std::string_view text, double width, double size);

// Encoded `text` in lines that fit in `width` points at `size`, broken after spaces where it
// can be and anywhere where a word is too long, at most `most` lines (the last shortened with
// "…" when the text goes on).
std::vector<std::string> WrappedLines(std::string_view text, double width, double size,
                                      std::size_t most);

}  // namespace ombrix
