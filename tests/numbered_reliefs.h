#pragma once

// A folder of numbered reliefs for the batch's tests, each with this program's old bitmap beside
// it or none.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace ombrix::test {

struct NumberedReliefs {
  const Bytes old_bitmap = OldBitmap(0xEE);
  ScratchFolder folder;
  std::vector<std::string> reliefs;
  std::vector<std::string> bitmaps;

  explicit NumberedReliefs(std::size_t count, bool old_bitmaps = true) {
    for (std::size_t i = 0; i < count; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "r%02zu.", i);
      reliefs.push_back(folder / (std::string(name) + "rlf"));
      bitmaps.push_back(folder / (std::string(name) + "bmp"));
      WriteFile(reliefs.back(), MakeRelief(BlockFor(i)));
      if (old_bitmaps) WriteFile(bitmaps.back(), old_bitmap);
    }
  }

  static Bytes BlockFor(std::size_t i) {
    return BlockOf({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(3 * i + 1)});
  }
  bool Converted(std::size_t i) const { return ReadFile(bitmaps[i]) == ModelBitmap(BlockFor(i)); }
  bool Untouched(std::size_t i) const {
    return Exists(bitmaps[i]) && ReadFile(bitmaps[i]) == old_bitmap;
  }
  std::size_t Temporaries() const {
    const std::vector<std::string> names = folder.Names();
    return std::count_if(names.begin(), names.end(),
                         [](const std::string& name) { return name.ends_with(".tmp"); });
  }
  // Files in the folder that are neither a relief nor its bitmap: whatever a batch left behind.
  std::size_t Others() const {
    const std::vector<std::string> names = folder.Names();
    return std::count_if(names.begin(), names.end(), [](const std::string& name) {
      return !name.ends_with(".rlf") && !name.ends_with(".bmp");
    });
  }
};

}  // namespace ombrix::test
