#pragma once

// A seam for tests: makes one file operation fail as the system would refuse it, so that every
// failing step can be shown to leave nothing behind. Never used by the program itself. POSIX has
// more of them (platform/file_faults_posix.h).

namespace ombrix {

// The file operations, by name, so that a test can make exactly one of them fail.
// Link: giving a file made without a name a name; Rename: renaming one over its target.
enum class FileStep { Open, Size, Create, Position, Read, Write, Close, Link, Rename };

namespace file_faults {

// The `occurrence`-th call (1 = the next) of `step` fails with the system error `error`; an
// `error` of 0 makes a read or write move fewer bytes than asked instead.
void FailStep(FileStep step, int error, int occurrence = 1);

// Removes the planted failure, whether or not it struck, and any other planted fault.
void Clear();

}  // namespace file_faults
}  // namespace ombrix
