#pragma once

// How the POSIX file layer makes a file operation: through the seam of file_faults_posix.h, so
// that a test can make exactly that call fail, slow it down or withhold what it needs.

#include <cerrno>

#include "platform/file_faults_posix.h"

namespace ombrix::file_steps {

// The error a test planted for this call of `step`, or -1 when the call is to run for real; a
// fault that is no refusal (ThrowAt) is raised from here.
int PlantedError(FileStep step);

// Waits as long as a test asked every file operation to wait (SlowSteps); mostly not at all.
void WaitAsAsked();

// The error that a test made every use of `offer` fail with, or 0.
int WithheldError(file_faults::Offer offer);

// Runs the system call `call`, unless a test planted a failure for this call of `step`: then
// errno is the planted error and the result -1, or 0 (nothing moved) for a planted error of 0.
template <class Call>
auto Run(FileStep step, Call call) -> decltype(call()) {
  WaitAsAsked();
  if (const int error = PlantedError(step); error >= 0) {
    errno = error;
    return error == 0 ? 0 : -1;
  }
  return call();
}

// Runs `call`, unless a test made the file system withhold `offer`: then it fails as a file
// system without it would.
template <class Call>
int WithheldOr(file_faults::Offer offer, Call call) {
  if (const int error = WithheldError(offer)) {
    errno = error;
    return -1;
  }
  return call();
}

}  // namespace ombrix::file_steps
