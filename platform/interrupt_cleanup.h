#pragma once

// An interrupted program leaves no temporary file behind.

namespace ombrix {

// From now on, every signal whose default action ends the program (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT, SIGPIPE, SIGUSR1, SIGALRM, SIGXCPU, the real-time signals, ...) first removes every
// temporary file in flight (each PendingName) and then ends the program as the signal would have
// (a shell reports exit status 128 + the signal's number), or goes on to the handler that was
// there before. Signals that the program was started with ignored stay ignored. SIGXFSZ is ignored,
// so that a write past the file size limit fails with "Disk full" and the old bitmap is kept,
// instead of ending the program mid-file. Call once, early in main. SIGKILL cannot be caught: one
// temporary file per named file in flight may then remain (".ombrix-XXXXXXXXXX.tmp" beside its
// bitmap); a file made without a name (ReplacementFile) leaves nothing.
void InstallInterruptCleanup();

}  // namespace ombrix
