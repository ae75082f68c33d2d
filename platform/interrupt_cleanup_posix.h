#pragma once

// The POSIX file layer's part in the one signal handler of platform/interrupt_cleanup_posix.cpp:
// a file being filled in place is emptied before the program ends.

namespace ombrix::interrupt_cleanup {

// From now until Unwatch(owner), a signal that ends the program first empties the file open as
// `fd`, then goes on to what the program had set up for it (its own handler, or the default
// action). One file at a time: a second one filled meanwhile goes without.
void Watch(const void* owner, int fd);

// From here a signal leaves the file's content as it is.
void StopEmptying(const void* owner);

void Unwatch(const void* owner);

// A signal emptied the file and the program went on.
bool EmptiedBySignal(const void* owner);

// Empties the file open as `fd` as far as the system lets it (a file that cannot be emptied is
// beyond help here); safe inside a signal handler.
void CutToEmpty(int fd);

}  // namespace ombrix::interrupt_cleanup
