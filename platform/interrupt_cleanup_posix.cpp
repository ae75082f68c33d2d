// Interruption over POSIX signals: one handler for the signals that end the program, which
// empties the file being filled in place and removes the temporary names in flight. Everything
// it does is async-signal-safe: atomics, ftruncate, unlink, write, sigaction, pthread_sigmask,
// raise and sleeping.

#include "platform/interrupt_cleanup_posix.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <span>

#include "platform/ending_signals_posix.h"
#include "platform/interrupt_cleanup.h"
#include "platform/pending_names.h"

namespace ombrix {
namespace {

// Signals whose default action does not end the program, besides the two no program can catch;
// every other signal is handled. SIGXFSZ is among them: it is ignored (see the header).
constexpr int kHarmlessSignals[] = {SIGKILL, SIGSTOP, SIGCHLD, SIGCONT,  SIGTSTP,
                                    SIGTTIN, SIGTTOU, SIGURG,  SIGWINCH, SIGXFSZ};
// Signals the system sends for a fault of the very instruction that was running.
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};

bool IsOneOf(int signal, std::span<const int> signals) {
  return std::find(signals.begin(), signals.end(), signal) != signals.end();
}

// Set once InstallInterruptCleanup has run: the handler then ends the program itself.
std::atomic<bool> ends_program{false};
std::atomic<bool> ending{false};
// What each signal did before the handler took its place: what it goes on to once the handler
// is done (the default action, the program's own handler, or a sanitizer's report).
std::array<struct sigaction, NSIG> previous_actions{};

// The file being filled in place, and the signals its watch gave the handler.
const void* watched = nullptr;
std::atomic<int> watched_fd{-1};  // -1 again once a signal has emptied the file
std::array<bool, NSIG> taken_by_watch{};
// Columns of standard error's line to blank when the program ends (BlankLineOnInterrupt).
std::atomic<std::size_t> line_to_blank{0};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
                  std::atomic<std::size_t>::is_always_lock_free,
              "read inside a signal handler");

// Writes all of `text` on standard error, as far as it takes it.
void WriteToStandardError(const char* text, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(STDERR_FILENO, text, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text += written;
    size -= static_cast<std::size_t>(written);
  }
}

void BlankLine() {
  std::size_t columns = line_to_blank.exchange(0);
  if (columns == 0) return;
  static constexpr char kSpaces[] =
      "\r                                                               ";
  WriteToStandardError(kSpaces, 1);
  while (columns > 0) {
    const std::size_t part = std::min(columns, sizeof kSpaces - 2);
    WriteToStandardError(kSpaces + 1, part);
    columns -= part;
  }
  WriteToStandardError(kSpaces, 1);
}

void RemoveName(const char* path) {
  ::unlink(path);
}

[[noreturn]] void EndAs(int signal) {
  sigset_t this_one;
  sigemptyset(&this_one);
  sigaddset(&this_one, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &this_one, nullptr);
  ::raise(signal);
  // Only reached if the signal could not end the program; its status is what a shell shows.
  ::_exit(128 + signal);
}

extern "C" void OnEndingSignal(int signal, siginfo_t* info, void*) {
  const int saved_errno = errno;
  if (const int fd = watched_fd.exchange(-1); fd >= 0) interrupt_cleanup::CutToEmpty(fd);
  const auto number = static_cast<std::size_t>(signal);
  // A fault comes back as soon as the faulting instruction runs again, now to what was there
  // before, which then sees where it happened.
  const bool fault = IsOneOf(signal, kFaultSignals) && info != nullptr && info->si_code > 0;
  if (ends_program.load()) {
    // A second signal, on another thread, waits for the first handler to end the program rather
    // than end it before every name is removed.
    if (ending.exchange(true)) {
      for (;;) ::pause();
    }
    // A file being made or taking its place on another thread is waited for, a while.
    pending_names::RemoveAll(RemoveName, std::chrono::seconds(2));
    BlankLine();
    ::sigaction(signal, &previous_actions[number], nullptr);
    if (fault) return;
    EndAs(signal);
  }
  // Only a watch put the handler here: the signal goes on to what was there before (the
  // program's own cleanup, or the default action that ends it). It is blocked while this runs
  // and arrives as soon as this returns.
  if (taken_by_watch[number]) ::sigaction(signal, &previous_actions[number], nullptr);
  if (!fault) ::raise(signal);
  errno = saved_errno;
}

// Puts the handler in the place of `signal`'s action and keeps that action, unless the program
// ignores the signal (it stays ignored) or the C library keeps it for itself (it is left alone).
bool PutHandlerInPlace(int signal) {
  struct sigaction& before = previous_actions[static_cast<std::size_t>(signal)];
  if (::sigaction(signal, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) return false;
  struct sigaction action = {};
  action.sa_sigaction = OnEndingSignal;
  action.sa_flags = SA_SIGINFO;
  // While one of them is handled on a thread, the others wait on that thread.
  sigfillset(&action.sa_mask);
  return ::sigaction(signal, &action, nullptr) == 0;
}

}  // namespace

bool EndsTheProgram(int signal) {
  return signal > 0 && signal < NSIG && !IsOneOf(signal, kHarmlessSignals);
}

void InstallInterruptCleanup() {
  ends_program.store(true);
  for (int signal = 1; signal < NSIG; ++signal) {
    if (EndsTheProgram(signal)) PutHandlerInPlace(signal);
  }
  ::signal(SIGXFSZ, SIG_IGN);
}

void BlankLineOnInterrupt(std::size_t columns) {
  line_to_blank.store(columns);
}

namespace interrupt_cleanup {

void Watch(const void* owner, int fd) {
  if (watched != nullptr) return;
  watched = owner;
  watched_fd.store(fd);
  // With the program's cleanup installed, the handler is in place already.
  if (ends_program.load()) return;
  for (int signal = 1; signal < NSIG; ++signal) {
    if (EndsTheProgram(signal))
      taken_by_watch[static_cast<std::size_t>(signal)] = PutHandlerInPlace(signal);
  }
}

void StopEmptying(const void* owner) {
  if (watched == owner) watched_fd.store(-1);
}

void Unwatch(const void* owner) {
  if (watched != owner) return;
  watched_fd.store(-1);
  for (int signal = 1; signal < NSIG; ++signal) {
    const auto number = static_cast<std::size_t>(signal);
    if (taken_by_watch[number]) ::sigaction(signal, &previous_actions[number], nullptr);
    taken_by_watch[number] = false;
  }
  watched = nullptr;
}

bool EmptiedBySignal(const void* owner) {
  return watched == owner && watched_fd.load() < 0;
}

void CutToEmpty(int fd) {
  while (::ftruncate(fd, 0) != 0 && errno == EINTR) {
  }
}

}  // namespace interrupt_cleanup
}  // namespace ombrix
