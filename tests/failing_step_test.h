#pragma once

// Each file operation of a conversion, made to fail in turn with what the system says: one test
// for both systems, each with its own table of refusals (posix/failing_steps_posix.cpp,
// win32/failing_steps_win32.cpp).

#include <gtest/gtest.h>

#include <ostream>

#include "platform/file_faults.h"

namespace ombrix::test {

struct FaultCase {
  const char* name;
  FileStep step;
  int error;  // the system's own number; 0: the read or write moves nothing
  int occurrence;
  int code;
  const char* message;
  // A new bitmap is linked into place where the system offers it, never renamed: the step comes
  // only over an existing one.
  bool existing_only = false;
};

inline void PrintTo(const FaultCase& c, std::ostream* out) {
  *out << c.name;
}

class FailingStepTest : public testing::TestWithParam<FaultCase> {
 protected:
  void TearDown() override { file_faults::Clear(); }
};

}  // namespace ombrix::test
