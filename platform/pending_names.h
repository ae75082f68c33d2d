#pragma once

// The other side of PendingSlot: what an interruption does with the table of names in flight.

namespace ombrix::pending_names {

// For a handler that ends the program: from now on no thread makes another listed file; files
// being made by other threads are waited for (a moment at most), and `remove` is called with each
// name in flight. Async-signal-safe when `remove` is. Runs once; later calls do nothing.
void RemoveAll(void (*remove)(const char* path)) noexcept;

}  // namespace ombrix::pending_names
