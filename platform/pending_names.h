#pragma once

// The table of temporary files in flight, which an interruption empties before the program
// ends (platform/interrupt_cleanup.h). The platform layer's own: files above platform/ see
// temporaries only as ReplacementFile.

#include <chrono>
#include <string>

namespace ombrix {

// A file name that is removed when the object goes, unless it was kept. From Set() until then an
// interruption removes it too, so that not even a program ended by a signal or a console event
// leaves it behind. Its place in the table is taken and given back with atomic operations only,
// so that it costs no system call; with every place taken, a name is simply not listed.
class PendingName {
 public:
  PendingName() = default;
  ~PendingName();
  PendingName(const PendingName&) = delete;
  PendingName& operator=(const PendingName&) = delete;

  // Names a file before it is made, so that no moment passes where it exists unlisted; once the
  // call that makes it has succeeded, Made() says so. When that call fails, Keep() forgets the
  // name: a file of that name, if any, is someone else's.
  void Set(std::string path);
  void Made();
  const std::string& path() const { return path_; }

  // The file is about to take another's place. Until Keep() (it took it) or Made() (it did not),
  // an interruption on another thread waits for the outcome and never removes the name: where the
  // system replaces in steps (Windows), the temporary may be the only copy of the new file
  // while the old one is under a name of its own.
  void Replacing();

  void Keep();

 private:
  void Release();

  std::string path_;
  int place_ = -1;  // in the table, or -1 when unlisted
};

// Removes the file of a temporary name that was dropped (each system's own call).
void RemoveTemporary(const std::string& path);

namespace pending_names {

// For a handler that ends the program: from now on no thread makes or replaces another listed
// file; files being made or taking their place on other threads are waited for, for `settle` at
// most, and `remove` is called with each name in flight. A handler that has already waited for
// every file call under way (Windows: FileOperation) waits here for nothing more.
// Async-signal-safe when `remove` is. Runs once; later calls do nothing.
void RemoveAll(void (*remove)(const char* path), std::chrono::milliseconds settle) noexcept;

}  // namespace pending_names
}  // namespace ombrix
