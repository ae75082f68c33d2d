#pragma once

// The promise every parallel batch keeps: whatever the workers, a list ends exactly as it does
// converted in turn. Shared by the tables of both systems.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "convert/batch_conversion.h"
#include "tests/test_support.h"

namespace ombrix::test {

// Lays a list out in a fresh folder and returns it.
using ListMaker = std::function<std::vector<std::string>(const ScratchFolder&)>;

// Converts the list `make` lays out, going on past failures, once in turn and once with
// `workers`, each in a folder of its own, and expects the same bitmaps converted, the same
// failures (place, code and refused file's name) in the same order, and the same files. Returns
// the number of failures in turn.
inline std::size_t ExpectSameAsInTurn(const ListMaker& make, unsigned workers) {
  const auto run = [&](const ScratchFolder& folder, unsigned workers) {
    const std::vector<std::string> paths = make(folder);
    BatchOptions options;
    options.workers = workers;
    options.keep_going = true;
    std::vector<std::tuple<std::size_t, int, std::string>> failures;
    options.on_failure = [&](const BatchFailure& failure) {
      // Names relative to the folder, which differs between the two runs.
      failures.emplace_back(failure.index, failure.error.ErrorCode,
                            failure.path.substr(folder.path().size()));
    };
    const BatchOutcome outcome = RunBatch(paths, options);
    std::vector<std::pair<std::string, Bytes>> files;
    for (const std::string& name : folder.Names())
      files.emplace_back(name, ReadFile(folder / name));
    return std::make_tuple(outcome.converted, failures, files);
  };
  const ScratchFolder in_turn_folder, folder;
  const auto [in_turn_converted, in_turn_failures, in_turn_files] = run(in_turn_folder, 1);
  const auto [converted, failures, files] = run(folder, workers);

  EXPECT_EQ(converted, in_turn_converted);
  EXPECT_EQ(failures, in_turn_failures);
  const auto names = [](const auto& files) {
    std::vector<std::string> names;
    for (const auto& file : files) names.push_back(file.first);
    return names;
  };
  EXPECT_EQ(names(files), names(in_turn_files));
  if (names(files) == names(in_turn_files)) {
    for (std::size_t k = 0; k < files.size(); ++k)
      EXPECT_TRUE(files[k].second == in_turn_files[k].second) << files[k].first;
  }
  return in_turn_failures.size();
}

// `pairs` reliefs aK.rlf in `folder` (each with an old bitmap aK.bmp when `old_bitmaps`), and one
// to seven places after each the path that `alias(K)` gives: another name of aK.bmp.
inline std::vector<std::string> ListWithAliases(const ScratchFolder& folder, int pairs,
                                                bool old_bitmaps,
                                                const std::function<std::string(int)>& alias) {
  std::vector<std::string> paths;
  for (int k = 0; k < pairs; ++k) {
    const std::string stem = folder / ("a" + std::to_string(k));
    paths.push_back(stem + ".rlf");
    WriteFile(stem + ".rlf", MakeRelief(BlockOf({static_cast<std::uint8_t>(k), 99})));
    if (old_bitmaps) WriteFile(stem + ".bmp", OldBitmap(static_cast<std::uint8_t>(k)));
  }
  for (int k = pairs - 1; k >= 0; --k) {
    const auto at = std::min<std::size_t>(paths.size(), k + 1 + k % 7);
    paths.insert(paths.begin() + static_cast<std::ptrdiff_t>(at), alias(k));
  }
  return paths;
}

}  // namespace ombrix::test
