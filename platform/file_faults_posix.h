#pragma once

// The POSIX file layer's further seams for tests: a slow disk, and a signal at a chosen moment.

#include <chrono>
#include <exception>

#include "platform/file_faults.h"

namespace ombrix::file_faults {

// Every file operation, on any thread, first waits `delay`: a slow disk, so that a batch lasts
// long enough to be watched and stopped. A zero delay (or Clear()) ends it.
void SlowSteps(std::chrono::microseconds delay);

// The `occurrence`-th call of `step` raises `signal` just before it runs, as if the signal had
// arrived from outside at that moment.
void RaiseAt(FileStep step, int signal, int occurrence = 1);

// Every call of `step`, on any thread, fails with the system error `error` until Clear(): the
// system out of something for good.
void FailEveryStep(FileStep step, int error);

// The `occurrence`-th call of `step` raises `what` instead of running: a fault that is not the
// system's refusal (no memory left, a broken rule).
void ThrowAt(FileStep step, std::exception_ptr what, int occurrence = 1);

// What a file system may not offer. Withhold makes every use of `offer` fail with the system
// error `error`, as a share, a FUSE file system or an old kernel would answer, until Clear().
enum class Offer { UnnamedFiles, Links, NoReplaceRename };
void Withhold(Offer offer, int error);

}  // namespace ombrix::file_faults
