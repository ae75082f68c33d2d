#include "convert/batch_conversion.h"

#include "convert/preview_conversion.h"
#include "platform/file_name.h"
#include "platform/in_out_error.h"

namespace ombrix {
namespace {

constexpr int kReplacedCharacters = 3;

// Bytes taken by the well-formed UTF-8 character at `at`, or 1 when the bytes there are not one
// (a stray continuation byte, an overlong form, a surrogate, a cut-off sequence).
std::size_t CharacterLength(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t k) {
    return at + k < text.size() ? static_cast<unsigned char>(text[at + k]) : 0;
  };
  const unsigned char lead = byte(0);
  std::size_t length = 1;
  unsigned char low = 0x80, high = 0xBF;  // the range of the byte after the lead
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  }
  if (length == 1) return 1;
  if (byte(1) < low || byte(1) > high) return 1;
  for (std::size_t k = 2; k < length; ++k) {
    if (byte(k) < 0x80 || byte(k) > 0xBF) return 1;
  }
  return length;
}

}  // namespace

std::string BitmapPathFor(const std::string& relief_path) {
  const std::size_t name_start = FileNameStart(relief_path);

  // Walk the file name character by character; a byte that is not part of a well-formed
  // character counts as one character of its own.
  std::size_t starts[kReplacedCharacters] = {};
  int seen = 0;
  for (std::size_t at = name_start; at < relief_path.size();) {
    starts[seen % kReplacedCharacters] = at;
    ++seen;
    at += CharacterLength(relief_path, at);
  }
  if (seen < kReplacedCharacters) throw EInOutError(kInvalidFilename);

  // The oldest of the three remembered starts is the third character from the end.
  const std::size_t cut = starts[seen % kReplacedCharacters];
  return relief_path.substr(0, cut) + "bmp";
}

unsigned DefaultWorkers() {
  return 1;
}

BatchOutcome RunBatch(std::span<const std::string> paths, const BatchOptions& options) {
  BatchOutcome outcome;
  BatchProgress progress{0, paths.size(), nullptr};
  const std::size_t count = paths.size();
  for (std::size_t i = 0; i < count; ++i) {
    if (options.cancel && options.cancel->load()) {
      outcome.cancelled = true;
      break;
    }
    progress.current = &paths[i];
    if (options.on_progress) options.on_progress(progress);
    try {
      ConvertReliefPreview(paths[i], BitmapPathFor(paths[i]));
      ++outcome.converted;
    } catch (const EInOutError& error) {
      BatchFailure failure{i, paths[i], error};
      if (options.on_failure) options.on_failure(failure);
      if (!outcome.failure) outcome.failure.emplace(std::move(failure));
      if (!options.keep_going) break;
    }
    ++progress.done;
  }
  progress.current = nullptr;
  if (options.on_progress) options.on_progress(progress);
  return outcome;
}

void ConvertReliefs(std::span<const std::string> paths) {
  const BatchOutcome outcome = RunBatch(paths);
  if (outcome.failure) throw outcome.failure->error;
}

std::string FailureDetails(const BatchFailure& failure, std::size_t converted, std::size_t total) {
  std::string text = failure.path + "\n";
  text += std::to_string(converted) + " of " + std::to_string(total);
  text += total == 1 ? " file" : " files";
  text += converted == 1 ? " was" : " were";
  text += " converted before it.";
  return text;
}

}  // namespace ombrix
