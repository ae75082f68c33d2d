#pragma once

// An open file of the system, owned.

#include <cstdint>
#include <string>

namespace ombrix {

// An open file of the system, closed when the object goes.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(std::intptr_t value) : value_(value) {}
  ~FileHandle();
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  std::intptr_t get() const { return value_; }
  // Takes ownership of a freshly opened file.
  void Adopt(std::intptr_t value) { value_ = value; }
  // Gives the open file up to the caller, who closes it from now on.
  std::intptr_t Release() {
    const std::intptr_t value = value_;
    value_ = -1;
    return value;
  }

  // Closes now and reports a refusal; the handle is gone either way.
  void Close(const std::string& path);

 private:
  std::intptr_t value_ = -1;
};

}  // namespace ombrix
