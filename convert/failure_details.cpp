#include "convert/failure_details.h"

namespace ombrix {

std::string FailureDetails(const BatchFailure& failure, std::size_t converted, std::size_t total) {
  std::string text(PlainWords(failure.error));
  if (!text.empty()) text += "\n";
  text += failure.path;
  if (total <= 1) return text;  // nothing to count
  // Appended piece by piece: GCC 12 at -O3 warns wrongly about "literal" + std::string.
  text += "\n";
  text += std::to_string(converted);
  text += " of ";
  text += std::to_string(total);
  text += " files";
  text += converted == 1 ? " was" : " were";
  text += " converted before it.";
  return text;
}

}  // namespace ombrix
