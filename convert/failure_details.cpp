#include "convert/failure_details.h"

namespace ombrix {

std::string FailureDetails(const BatchFailure& failure, std::size_t converted, std::size_t total) {
  std::string text(PlainWords(failure.error));
  if (!text.empty()) text += "\n";
  text += failure.path;
  if (total == 1) return text;  // nothing to count
  text += "\n" + std::to_string(converted) + " of " + std::to_string(total) + " files";
  text += converted == 1 ? " was" : " were";
  text += " converted before it.";
  return text;
}

}  // namespace ombrix
