#pragma once

// Names for temporary files, the platform layer's own.

#include <string>

namespace ombrix {

// A short random name in the folder of `target` (".ombrix-XXXXXXXXXX.tmp"). Each thread draws
// from a generator of its own (a batch's workers make names at once), so a name costs no system
// call and no lock.
std::string TemporaryNameIn(const std::string& target);

}  // namespace ombrix
