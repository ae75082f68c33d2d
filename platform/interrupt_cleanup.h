#pragma once

// An interrupted program leaves no temporary file behind.

#include <cstddef>

namespace ombrix {

// The most temporary files in flight at once that an interruption is sure to remove. A batch
// keeps no more files than this in flight (convert/batch_conversion.cpp), whatever its workers.
inline constexpr std::size_t kMaxPendingNames = 64;

// From now on, an interruption first removes every temporary file in flight and then ends the
// program as it would have. On POSIX: every signal whose default action ends the program
// (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGALRM, SIGXCPU, the real-time signals,
// ...) ends it as the signal would have (a shell reports exit status 128 + the signal's number),
// or goes on to the handler that was there before; signals that the program was started with
// ignored stay ignored; SIGXFSZ is ignored, so that a write past the file size limit fails with
// "Disk full" and the old bitmap is kept, instead of ending the program mid-file. On Windows: the
// console's events (Ctrl+C, Ctrl+Break, closing the console, logoff, shutdown), which end the
// program with the status of Ctrl+C; the file layer also installs this with the first temporary
// file it makes. Call once, early in main. SIGKILL cannot be caught: one temporary file per named
// file in flight may then remain (".ombrix-XXXXXXXXXX.tmp" beside its bitmap); a file made without
// a name (ReplacementFile, where the file system offers it) leaves nothing.
void InstallInterruptCleanup();

// An interruption that ends the program also blanks the first `columns` columns of the line that
// standard error's terminal shows now, and leaves the cursor at its start: a line of progress
// written over in place is not left behind for the shell's prompt to follow. 0 blanks nothing.
// May be called at any time, from any thread; what it says holds until it is called again.
void BlankLineOnInterrupt(std::size_t columns);

}  // namespace ombrix
