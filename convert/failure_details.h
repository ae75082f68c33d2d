#pragma once

// How a failed or cancelled batch, and a written catalogue, are told in the windows.

#include <cstddef>
#include <span>
#include <string>

#include "convert/batch_conversion.h"
#include "platform/in_out_error.h"

namespace ombrix {

// Plain words under a failure's message: what it means where the message alone does not say
// (PlainWords), the refused file's path, then, in a batch of more than one file, how many were
// converted before it ("3 of 300 files were converted before it.").
std::string FailureDetails(const BatchFailure& failure, std::size_t converted, std::size_t total);

// The message of a batch the user cancelled, and the plain words under it: how many files were
// converted of how many found ("59 of 300 files were converted; the rest were not."), then the
// files and folders handed over meanwhile that the Cancel dropped before they were looked at.
inline constexpr char kCancelled[] = "Cancelled.";
std::string CancelDetails(std::size_t converted, std::size_t found,
                          std::span<const std::string> dropped);

// The message when a window's catalogue is written, and the plain words under it: where the file
// is, then, when some reliefs could not be read, how many ("1 of 3 reliefs could not be read:
// their tiles say why.").
inline constexpr char kCatalogueWritten[] = "The catalogue is written.";
std::string CatalogueDetails(const std::string& output, std::size_t shown, std::size_t total);

}  // namespace ombrix
