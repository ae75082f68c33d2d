// Interruption over POSIX signals: one handler for the signals that end the program, which
// empties the file being filled in place and removes the temporary names in flight. Everything
// it does is async-signal-safe: atomics, ftruncate, unlink, sigaction, pthread_sigmask, raise and
// sleeping.

#include "platform/interrupt_cleanup_posix.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <iterator>

#include "platform/interrupt_cleanup.h"
#include "platform/pending_names.h"

namespace ombrix {
namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
constexpr std::size_t kSignalCount = std::size(kEndingSignals);

// Set once InstallInterruptCleanup has run: the handler then ends the program itself.
std::atomic<bool> ends_program{false};
std::atomic<bool> ending{false};

// The file being filled in place, and the actions its watch took the handler's place from.
const void* watched = nullptr;
std::atomic<int> watched_fd{-1};  // -1 again once a signal has emptied the file
struct sigaction previous_actions[kSignalCount];
bool taken_by_watch[kSignalCount] = {};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "read inside a signal handler");

void RemoveName(const char* path) {
  ::unlink(path);
}

// As far as the system lets it; a file that cannot be emptied is beyond help here.
void CutToEmpty(int fd) {
  while (::ftruncate(fd, 0) != 0 && errno == EINTR) {
  }
}

[[noreturn]] void EndAs(int signal) {
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
  sigset_t this_one;
  sigemptyset(&this_one);
  sigaddset(&this_one, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &this_one, nullptr);
  ::raise(signal);
  // Only reached if the signal could not end the program; its status is what a shell shows.
  ::_exit(128 + signal);
}

extern "C" void OnEndingSignal(int signal) {
  const int saved_errno = errno;
  if (const int fd = watched_fd.exchange(-1); fd >= 0) CutToEmpty(fd);
  if (ends_program.load()) {
    // A second signal, on another thread, waits for the first handler to end the program rather
    // than end it before every name is removed.
    if (ending.exchange(true)) {
      for (;;) ::pause();
    }
    pending_names::RemoveAll(RemoveName);
    EndAs(signal);
  }
  // Only a watch installed this handler: the signal goes on to what was there before (the
  // program's own cleanup, or the default action that ends it). It is blocked while this runs
  // and arrives as soon as this returns.
  for (std::size_t i = 0; i < kSignalCount; ++i) {
    if (kEndingSignals[i] == signal && taken_by_watch[i])
      ::sigaction(signal, &previous_actions[i], nullptr);
  }
  ::raise(signal);
  errno = saved_errno;
}

// Puts the handler in place of signal number `i`'s action, unless the program ignores that
// signal: it stays ignored. Returns whether it did, and what was there in `before`.
bool TakeOver(std::size_t i, struct sigaction& before) {
  if (::sigaction(kEndingSignals[i], nullptr, &before) != 0 || before.sa_handler == SIG_IGN)
    return false;
  struct sigaction action = {};
  action.sa_handler = OnEndingSignal;
  // While one of them is handled on a thread, the others wait on that thread.
  sigemptyset(&action.sa_mask);
  for (const int signal : kEndingSignals) sigaddset(&action.sa_mask, signal);
  return ::sigaction(kEndingSignals[i], &action, nullptr) == 0;
}

}  // namespace

void InstallInterruptCleanup() {
  ends_program.store(true);
  for (std::size_t i = 0; i < kSignalCount; ++i) {
    struct sigaction before = {};
    TakeOver(i, before);
  }
  ::signal(SIGXFSZ, SIG_IGN);
}

namespace interrupt_cleanup {

void Watch(const void* owner, int fd) {
  if (watched != nullptr) return;
  watched = owner;
  watched_fd.store(fd);
  // With the program's cleanup installed, the handler is in place already.
  if (ends_program.load()) return;
  for (std::size_t i = 0; i < kSignalCount; ++i)
    taken_by_watch[i] = TakeOver(i, previous_actions[i]);
}

void StopEmptying(const void* owner) {
  if (watched == owner) watched_fd.store(-1);
}

void Unwatch(const void* owner) {
  if (watched != owner) return;
  watched_fd.store(-1);
  for (std::size_t i = 0; i < kSignalCount; ++i) {
    if (taken_by_watch[i]) ::sigaction(kEndingSignals[i], &previous_actions[i], nullptr);
    taken_by_watch[i] = false;
  }
  watched = nullptr;
}

bool EmptiedBySignal(const void* owner) {
  return watched == owner && watched_fd.load() < 0;
}

}  // namespace interrupt_cleanup
}  // namespace ombrix
