#pragma once

// The few file services the conversion needs. Every call is checked as soon as it returns and
// a refusal raises EInOutError with the code of the table in in_out_error.h. One source per
// system implements this header (file_services_posix.cpp here).

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>

namespace ombrix {

// Temporary files that one process may have at once; a batch keeps fewer than this in flight.
inline constexpr std::size_t kMaxPendingNames = 64;

// Two paths name one file when their identities agree (through a link, or letter case on a
// volume that ignores it).
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool operator==(const FileIdentity&) const = default;
};

struct FileStatus {
  FileIdentity identity;
  bool regular = false;
  unsigned permissions = 0;
};

// What is at `path` (following links), or nothing when it cannot be looked at.
std::optional<FileStatus> StatusOf(const std::string& path);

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

  // Closes now and reports a refusal; the handle is gone either way.
  void Close(const std::string& path);

 private:
  std::intptr_t value_ = -1;
};

// A file name that is removed when the object goes, unless it was kept.
class PendingName {
 public:
  PendingName() = default;
  ~PendingName();
  PendingName(const PendingName&) = delete;
  PendingName& operator=(const PendingName&) = delete;

  void Set(std::string path) { path_ = std::move(path); }
  const std::string& path() const { return path_; }
  void Keep() { path_.clear(); }

 private:
  std::string path_;
};

// An existing regular file opened for reading only, never for writing; closed when the
// object goes, on every path.
class InputFile {
 public:
  // Opens the file and takes its size. Anything but a regular file (a folder, a FIFO, a
  // device) is refused with kFileAccessDenied, without waiting on it.
  explicit InputFile(const std::string& path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  std::int64_t Size() const { return size_; }
  FileIdentity Identity() const { return identity_; }

  // Reads exactly buffer.size() bytes starting at `position` from the start of the file.
  // A position before the start fails with kNegativeSeek; fewer bytes with kReadBeyondEnd.
  void ReadAt(std::int64_t position, std::span<std::uint8_t> buffer);

  void Close();

 private:
  std::string path_;
  FileHandle handle_;
  std::int64_t size_ = 0;
  FileIdentity identity_;
};

// A file written under a temporary name in the folder of `target` that takes target's place
// only when Commit() succeeds. Dropped before that, it removes itself and target stays exactly
// as it was.
class ReplacementFile {
 public:
  // `existing` is what StatusOf(target) reported. An existing target that is not a regular file,
  // or that the user may not write, is refused with kFileAccessDenied. A replaced target's
  // permission bits carry over to the new file.
  ReplacementFile(std::string target, const std::optional<FileStatus>& existing);
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Writes all of `bytes`; fewer fails with kDiskFull.
  void Write(std::span<const std::uint8_t> bytes);
  // Writes the pieces one after the other with as few calls as the system allows (one, unless
  // it takes fewer bytes than asked); fewer fails with kDiskFull.
  void Write(std::initializer_list<std::span<const std::uint8_t>> pieces);

  // Closes the file, which then waits under its temporary name for Commit() or removal.
  void Close();

  // Closes the file unless Close() did, and renames it over the target.
  void Commit();

 private:
  std::string target_;
  PendingName temporary_;  // declared before handle_: the file is closed before it is removed
  FileHandle handle_;
};

// The file operations above, by name, so that a test can make exactly one of them fail.
enum class FileStep { Open, Size, Create, Position, Read, Write, Close, Rename };

}  // namespace ombrix
