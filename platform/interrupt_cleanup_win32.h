#pragma once

// The Win32 file layer's part in ending the process on a console event
// (platform/interrupt_cleanup_win32.cpp).

namespace ombrix {

// When a console event ends the process, the other threads are ended wherever they are. Under
// Wine one ended in the middle of a file call can take a lock of Wine's own with it, and the
// process then never finishes ending. So each method of the file layer is an operation: once
// the process is ending, a thread that starts one stops there for good, and the handler first
// waits (a while) until no operation is under way. A thread only ever stops at the start of its
// outermost operation, where it holds nothing.
class FileOperation {
 public:
  FileOperation();
  ~FileOperation();
  FileOperation(const FileOperation&) = delete;
  FileOperation& operator=(const FileOperation&) = delete;
};

}  // namespace ombrix
