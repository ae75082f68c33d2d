#include "convert/bitmap_name.h"

#include <algorithm>
#include <string_view>

#include "convert/utf8.h"
#include "platform/file_name.h"
#include "platform/in_out_error.h"

namespace ombrix {

std::string BitmapPathFor(const std::string& relief_path) {
  constexpr int kReplacedCharacters = 3;
  const std::string_view path = relief_path;

  // Walk the file name character by character; a byte that is not part of a well-formed
  // character counts as one character of its own.
  std::size_t starts[kReplacedCharacters] = {};
  int seen = 0;
  for (std::size_t at = FileNameStart(relief_path); at < path.size();) {
    starts[seen % kReplacedCharacters] = at;
    ++seen;
    at += std::max<std::size_t>(NextUtf8Character(path.substr(at)).length, 1);
  }
  if (seen < kReplacedCharacters) throw EInOutError(kInvalidFilename);

  // The oldest of the three remembered starts is the third character from the end.
  const std::size_t cut = starts[seen % kReplacedCharacters];
  return relief_path.substr(0, cut) + "bmp";
}

}  // namespace ombrix
