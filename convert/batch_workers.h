#pragma once

// How many files a batch converts at once.

namespace ombrix {

// The number of workers a batch uses when the user asks for none: two per core, at most eight.
unsigned DefaultWorkers();

}  // namespace ombrix
