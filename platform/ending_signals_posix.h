#pragma once

// Which signals end a program, for everything that must act before it ends.

namespace ombrix {

// Whether `signal` is one a program can catch and whose default action ends it (SIGXFSZ aside,
// which the program ignores: see InstallInterruptCleanup).
bool EndsTheProgram(int signal);

}  // namespace ombrix
