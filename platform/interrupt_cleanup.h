#pragma once

// An interrupted program leaves no temporary file behind.

namespace ombrix {

// From now on, SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE first remove every temporary file in
// flight (each PendingName) and then end the program as the signal would have (a shell reports
// exit status 128 + the signal's number). Signals that the program was started with ignored stay
// ignored. SIGXFSZ is ignored, so that a write past the file size limit fails with "Disk full"
// and the old bitmap is kept, instead of ending the program mid-file. Call once, early in main.
// SIGKILL cannot be caught: one temporary file per named file in flight may then remain
// (".ombrix-XXXXXXXXXX.tmp" beside its bitmap); a file made without a name (ReplacementFile)
// leaves nothing.
void InstallInterruptCleanup();

}  // namespace ombrix
