// Interruption over POSIX signals. Everything the handler does is async-signal-safe: atomics,
// unlink, sigaction, pthread_sigmask, raise and sleeping.

#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "platform/interrupt_cleanup.h"
#include "platform/pending_names.h"

namespace ombrix {
namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

std::atomic<bool> ending{false};

void RemoveName(const char* path) {
  ::unlink(path);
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
  // A second signal, on another thread, waits for the first handler to end the program rather
  // than end it before every name is removed.
  if (ending.exchange(true)) {
    for (;;) ::pause();
  }
  pending_names::RemoveAll(RemoveName);
  EndAs(signal);
}

}  // namespace

void InstallInterruptCleanup() {
  struct sigaction action = {};
  action.sa_handler = OnEndingSignal;
  // While one of them is handled on a thread, the others wait on that thread.
  sigemptyset(&action.sa_mask);
  for (const int signal : kEndingSignals) sigaddset(&action.sa_mask, signal);
  for (const int signal : kEndingSignals) {
    struct sigaction before = {};
    if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &action, nullptr);
  }
  ::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace ombrix
