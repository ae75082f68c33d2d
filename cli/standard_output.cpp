/*
 * Turns output lost in buffering into a message and a failing exit status.
 */
#include "cli/standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace ombrix::cli {

int FinishStandardOutput(const char* program, int status) {
  // ferror also catches a write that failed before this final flush.
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
  const int error = errno;
  if (error != 0)
    std::fprintf(stderr, "%s: write error: %s\n", program, std::strerror(error));
  else
    std::fprintf(stderr, "%s: write error\n", program);
  return 1;
}

}  // namespace ombrix::cli
