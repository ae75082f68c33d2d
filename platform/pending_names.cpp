// The table of temporary names in flight. An interruption's handler (a signal handler on POSIX)
// reads it while other threads fill and empty it, so it holds nothing but lock-free atomics and
// fixed storage: the names are copied in, never pointed to, and a place is never written while
// a handler may be reading it.

#include "platform/pending_names.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <initializer_list>
#include <thread>

#include "platform/interrupt_cleanup.h"

namespace ombrix {
namespace {

// Longer names cannot be made (the system's limit for a path), so they are never listed.
constexpr std::size_t kMaxNameBytes = 4096;

enum State : int {
  kFree,
  kFilling,    // the owner is copying a name in: no file yet
  kMaking,     // the owner is making the file, or is about to
  kMade,       // the file may exist
  kReplacing,  // the file is taking its target's place
  kRemoving,   // taken over by the handler for good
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
// The place whose file this thread is making or replacing with, so that a handler running on
// this very thread does not wait for itself.
constinit thread_local std::atomic<int> busy_here{-1};

// Once the program is ending, a thread that comes back to the table stops there for the little
// while the program has left: the name it made may already be gone, and going on could only end
// in a failure reported for a file that was removed on purpose, or in leaving before the handler
// has removed the others.
[[noreturn]] void Park() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

// Moves place `index` from any of `from` to `to`; false when it was in none of them.
bool Move(int index, std::initializer_list<int> from, int to) {
  for (int state : from) {
    if (places[index].state.compare_exchange_strong(state, to)) return true;
  }
  return false;
}

}  // namespace

PendingName::~PendingName() {
  if (!path_.empty()) RemoveTemporary(path_);
  Release();  // only now: until the file is gone, an interruption would remove it too
}

void PendingName::Set(std::string path) {
  Release();
  path_ = std::move(path);
  if (path_.size() >= kMaxNameBytes) return;
  for (std::size_t i = 0; i < places.size(); ++i) {
    int expected = kFree;
    if (!places[i].state.compare_exchange_strong(expected, kFilling)) continue;
    std::memcpy(places[i].name, path_.c_str(), path_.size() + 1);
    place_ = static_cast<int>(i);
    busy_here.store(place_);
    places[i].state.store(kMaking);
    // Paired with RemoveAll: either it sees this place being made and waits for the file, or
    // this thread sees that the program is ending and makes no file at all.
    if (ending.load()) Release();
    return;
  }
}

void PendingName::Made() {
  if (place_ < 0) return;
  Move(place_, {kMaking, kReplacing}, kMade);
  busy_here.store(-1);
  if (ending.load()) Park();
}

void PendingName::Replacing() {
  if (place_ < 0) return;
  busy_here.store(place_);
  Move(place_, {kMade}, kReplacing);
  // Paired with RemoveAll as in Set(): the file keeps its temporary name, which is removed.
  if (ending.load()) Made();
}

void PendingName::Keep() {
  Release();
  path_.clear();
}

void PendingName::Release() {
  if (place_ < 0) return;
  Move(place_, {kMaking, kMade, kReplacing}, kFree);
  if (busy_here.load() == place_) busy_here.store(-1);
  place_ = -1;
  if (ending.load()) Park();
}

namespace pending_names {

void RemoveAll(void (*remove)(const char* path), std::chrono::milliseconds settle) noexcept {
  if (ending.exchange(true)) return;
  const int mine = busy_here.load();
  const auto give_up = std::chrono::steady_clock::now() + settle;
  for (std::size_t i = 0; i < places.size(); ++i) {
    auto& state = places[i].state;
    const bool here = static_cast<int>(i) == mine;
    while (!here && (state.load() == kMaking || state.load() == kReplacing) &&
           std::chrono::steady_clock::now() < give_up) {
    }
    int seen = state.load();
    // A replacement still under way elsewhere may hold the only copy of the new file.
    const bool ours = seen == kMaking || seen == kMade || (seen == kReplacing && here);
    if (ours && state.compare_exchange_strong(seen, kRemoving)) remove(places[i].name);
  }
}

}  // namespace pending_names
}  // namespace ombrix
