#pragma once

// A seam for tests: makes one file operation fail as the system would refuse it, so that every
// failing step can be shown to leave nothing behind. Never used by the program itself.

#include <chrono>

#include "platform/file_services.h"

namespace ombrix::file_faults {

// The `occurrence`-th call (1 = the next) of `step` fails with the system error `error`; an
// `error` of 0 makes a read or write move fewer bytes than asked instead.
void FailStep(FileStep step, int error, int occurrence = 1);

// Every file operation, on any thread, first waits `delay`: a slow disk, so that a batch lasts
// long enough to be watched and stopped. A zero delay ends it.
void SlowSteps(std::chrono::microseconds delay);

// The `occurrence`-th call of `step` raises `signal` just before it runs, as if the signal had
// arrived from outside at that moment.
void RaiseAt(FileStep step, int signal, int occurrence = 1);

// What a file system may not offer. Withhold makes every use of `offer` fail with the system
// error `error`, as a share, a FUSE file system or an old kernel would answer, until Clear().
enum class Offer { UnnamedFiles, Links, NoReplaceRename };
void Withhold(Offer offer, int error);

// Removes the planted failure, whether or not it struck, the slowness and what was withheld.
void Clear();

}  // namespace ombrix::file_faults
