#include "convert/failure_details.h"

namespace ombrix {

std::string FailureDetails(const BatchFailure& failure, std::size_t converted, std::size_t total) {
  std::string text(PlainWords(failure.error));
  if (!text.empty()) text += "\n";
  text += failure.path + "\n";
  text += std::to_string(converted) + " of " + std::to_string(total);
  text += total == 1 ? " file" : " files";
  text += converted == 1 || total == 1 ? " was" : " were";
  text += " converted before it.";
  return text;
}

}  // namespace ombrix
