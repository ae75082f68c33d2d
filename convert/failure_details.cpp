/*
 * Builds the plain words shown under a message as one string, its lines parted by "\n" with none
 * after the last. Each function starts with what is always told and returns early when there is
 * nothing more to count. Nothing is kept between calls; the counts come from the caller, except
 * that CancelDetails sorts the dropped names itself by asking IsFolder.
 */
#include "convert/failure_details.h"

#include "platform/folder_listing.h"

namespace ombrix {

namespace {

// "1 file", "3 folders".
std::string Counted(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

std::string FailureDetails(const BatchFailure& failure, std::size_t converted, std::size_t total) {
  std::string text(PlainWords(failure.error));
  // Without plain words the path comes first, with no blank line above it.
  if (!text.empty()) text += "\n";
  text += failure.path;
  if (total <= 1) return text;  // nothing to count
  // Appended piece by piece: GCC 12 at -O3 warns wrongly about "literal" + std::string.
  text += "\n";
  text += std::to_string(converted);
  text += " of ";
  text += std::to_string(total);
  text += " files";
  // The verb follows `converted`, not `total`: "1 of 300 files was", "0 of 300 files were".
  text += converted == 1 ? " was" : " were";
  text += " converted before it.";
  return text;
}

std::string CancelDetails(std::size_t converted, std::size_t found,
                          std::span<const std::string> dropped) {
  std::string text;
  if (found == 0) {
    text = "No file was converted.";
  } else {
    text = std::to_string(converted);
    text += " of ";
    text += Counted(found, "file", "files");
    // Here the verb follows `found`: 1 of 3 gives "1 of 3 files were converted; the rest were
    // not."
    text += found == 1 ? " was" : " were";
    text += " converted";
    text += converted < found ? "; the rest were not." : ".";
  }
  if (dropped.empty()) return text;
  std::size_t folders = 0;
  for (const std::string& name : dropped) folders += IsFolder(name) ? 1 : 0;
  // Whatever IsFolder does not confirm counts as a file, so both counts add up to dropped.size()
  // and at least one is not zero below.
  const std::size_t files = dropped.size() - folders;
  text += "\n";
  if (files) text += Counted(files, "file", "files");
  if (files && folders) text += " and ";
  if (folders) text += Counted(folders, "folder", "folders");
  text += dropped.size() == 1 ? " handed over meanwhile was" : " handed over meanwhile were";
  text += " not converted.";
  return text;
}

std::string CatalogueDetails(const std::string& output, std::size_t shown, std::size_t total) {
  std::string text = output;
  // Also keeps the unsigned subtraction below from wrapping round.
  if (shown >= total) return text;
  text += "\n";
  text += std::to_string(total - shown);
  text += " of ";
  text += Counted(total, "relief", "reliefs");
  text += " could not be read: their tiles say why.";
  return text;
}

}  // namespace ombrix
