#include "convert/batch_workers.h"

#include <algorithm>
#include <thread>

namespace ombrix {

unsigned DefaultWorkers() {
  // Two per core. A worker spends part of every file waiting for the file system: on a share
  // that answers each request after half a millisecond, two workers on two cores made a batch
  // 1.6x faster than one, four 1.8x, eight no faster than four. On a local disk four did as well
  // as two. Only in memory (tmpfs), where nothing waits and the threads queue for the folder
  // instead, did two do better than four. Past eight only memory and temporary files grow.
  constexpr unsigned kMostByDefault = 8;
  return std::clamp(2 * std::thread::hardware_concurrency(), 2u, kMostByDefault);
}

}  // namespace ombrix
