#pragma once

// How a failed batch is told in the windows.

#include <cstddef>
#include <string>

#include "convert/batch_conversion.h"
#include "platform/in_out_error.h"

namespace ombrix {

// Plain words under a failure's message: what it means where the message alone does not say
// (PlainWords), the refused file's path, then, in a batch of more than one file, how many were
// converted before it ("3 of 300 files were converted before it.").
std::string FailureDetails(const BatchFailure& failure, std::size_t converted, std::size_t total);

}  // namespace ombrix
