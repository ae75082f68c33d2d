#pragma once

// What the command-line programs write on standard output reaches it, or they say so.

namespace ombrix::cli {

// Flushes standard output. When anything written to it was lost (a full disk, a closed pipe
// with SIGPIPE ignored), prints "PROGRAM: write error: REASON" on standard error and returns
// exit status 1; otherwise returns `status`.
int FinishStandardOutput(const char* program, int status);

}  // namespace ombrix::cli
