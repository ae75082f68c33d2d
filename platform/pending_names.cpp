// The table of temporary names in flight. A signal handler reads it while other threads fill and
// empty it, so it holds nothing but lock-free atomics and fixed storage: the names are copied in,
// never pointed to, and a place is never written while a handler may be reading it.

#include "platform/pending_names.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/file_services.h"

namespace ombrix {
namespace {

// Longer names cannot be made (the system's limit for a path), so they are never listed.
constexpr std::size_t kMaxNameBytes = 4096;

enum State : int {
  kFree,
  kFilling,   // the owner is copying a name in: no file yet
  kMaking,    // the owner is making the file, or is about to
  kMade,      // the file may exist
  kRemoving,  // taken over by the handler for good
};

// Constant-initialized: the names' 256 KiB stay untouched pages until a place is used, and no
// code runs at start-up to fill them.
struct Place {
  std::atomic<int> state{kFree};
  char name[kMaxNameBytes]{};
};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

constinit std::array<Place, kMaxPendingNames> places{};
std::atomic<bool> ending{false};
// The place whose file this thread is making, so that a handler running on this very thread does
// not wait for itself.
constinit thread_local std::atomic<int> making_here{-1};

// How long a handler waits for another thread's file to be made before removing its name anyway.
constexpr auto kMakingWait = std::chrono::seconds(2);

// Once the program is ending, a thread that comes back to the table stops there for the little
// while the program has left: the name it made may already be gone, and going on could only end
// in a failure reported for a file that was removed on purpose, or in leaving before the handler
// has removed the others.
[[noreturn]] void Park() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace

void PendingSlot::Announce(const std::string& path) {
  if (path.size() >= kMaxNameBytes) return;
  for (std::size_t i = 0; i < places.size(); ++i) {
    int expected = kFree;
    if (!places[i].state.compare_exchange_strong(expected, kFilling)) continue;
    std::memcpy(places[i].name, path.c_str(), path.size() + 1);
    index_ = static_cast<int>(i);
    making_here.store(index_);
    places[i].state.store(kMaking);
    // Paired with RemoveAll: either it sees this place being made and waits for the file, or
    // this thread sees that the program is ending and makes no file at all.
    if (ending.load()) Release();
    return;
  }
}

void PendingSlot::Made() {
  if (index_ < 0) return;
  int expected = kMaking;
  places[index_].state.compare_exchange_strong(expected, kMade);
  making_here.store(-1);
  if (ending.load()) Park();
}

void PendingSlot::Release() {
  if (index_ < 0) return;
  auto& state = places[index_].state;
  int expected = kMaking;
  if (!state.compare_exchange_strong(expected, kFree)) {
    expected = kMade;
    state.compare_exchange_strong(expected, kFree);
  }
  if (making_here.load() == index_) making_here.store(-1);
  index_ = -1;
  if (ending.load()) Park();
}

namespace pending_names {

void RemoveAll(void (*remove)(const char* path)) noexcept {
  if (ending.exchange(true)) return;
  const int mine = making_here.load();
  const auto give_up = std::chrono::steady_clock::now() + kMakingWait;
  for (std::size_t i = 0; i < places.size(); ++i) {
    auto& state = places[i].state;
    while (state.load() == kMaking && static_cast<int>(i) != mine &&
           std::chrono::steady_clock::now() < give_up) {
    }
    int seen = state.load();
    if ((seen == kMaking || seen == kMade) && state.compare_exchange_strong(seen, kRemoving))
      remove(places[i].name);
  }
}

}  // namespace pending_names
}  // namespace ombrix
