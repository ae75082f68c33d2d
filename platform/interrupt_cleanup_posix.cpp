// Interruption over POSIX signals. Everything the handler does is async-signal-safe: atomics,
// unlink, sigaction, pthread_sigmask, raise and sleeping.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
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

std::atomic<bool> ending{false};
// What each signal did before: what it goes on to once the names are removed (the default action,
// or a sanitizer's report).
std::array<struct sigaction, NSIG> previous_actions{};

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
  // A second signal, on another thread, waits for the first handler to end the program rather
  // than end it before every name is removed.
  if (ending.exchange(true)) {
    for (;;) ::pause();
  }
  pending_names::RemoveAll(RemoveName);
  ::sigaction(signal, &previous_actions[static_cast<std::size_t>(signal)], nullptr);
  // A fault comes back as soon as the faulting instruction runs again, now to what was there
  // before, which then sees where it happened.
  if (IsOneOf(signal, kFaultSignals) && info != nullptr && info->si_code > 0) return;
  EndAs(signal);
}

}  // namespace

bool EndsTheProgram(int signal) {
  return signal > 0 && signal < NSIG && !IsOneOf(signal, kHarmlessSignals);
}

void InstallInterruptCleanup() {
  struct sigaction action = {};
  action.sa_sigaction = OnEndingSignal;
  action.sa_flags = SA_SIGINFO;
  // While one of them is handled on a thread, the others wait on that thread.
  sigfillset(&action.sa_mask);
  for (int signal = 1; signal < NSIG; ++signal) {
    if (!EndsTheProgram(signal)) continue;
    struct sigaction& before = previous_actions[static_cast<std::size_t>(signal)];
    // The signals the C library keeps for itself cannot be looked at: they are left alone.
    if (::sigaction(signal, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &action, nullptr);
  }
  ::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace ombrix
