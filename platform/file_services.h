#pragma once

// The few file services the conversion needs. Every call is checked as soon as it returns and
// a refusal raises EInOutError with the code of the table in in_out_error.h. One source per
// system implements this header (file_services_posix.cpp, file_services_win32.cpp).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>

namespace ombrix {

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
  unsigned permissions = 0;  // the nine read, write and execute bits of owner, group and others
  // The owning user and group as the system numbers them; 0 where a system has no such numbers.
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  std::uint64_t size = 0;  // in bytes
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

// The most temporary files in flight at once that an interruption is sure to remove: one per file
// in hand of a batch's workers.
inline constexpr std::size_t kMaxPendingNames = 64;

// A place in the fixed table of temporary names in flight that an interruption empties (see
// platform/interrupt_cleanup.h). Taken and given back with atomic operations only, so that it
// costs no system call; with every place taken, a name is simply not listed.
class PendingSlot {
 public:
  PendingSlot() = default;
  ~PendingSlot() { Release(); }
  PendingSlot(const PendingSlot&) = delete;
  PendingSlot& operator=(const PendingSlot&) = delete;

  // Lists `path` as a file about to be made by this thread.
  void Announce(const std::string& path);
  // The call that makes the file has returned and the file exists.
  void Made();
  // The name is no longer ours to remove.
  void Release();

 private:
  int index_ = -1;
};

// A file name that is removed when the object goes, unless it was kept. From Set() until then an
// interruption removes it too, so that not even a program ended by a signal leaves it behind.
class PendingName {
 public:
  PendingName() = default;
  ~PendingName();
  PendingName(const PendingName&) = delete;
  PendingName& operator=(const PendingName&) = delete;

  // Names a file before it is made, so that no moment passes where it exists unlisted; once the
  // call that makes it has succeeded, Made() says so. When that call fails, Keep() forgets the
  // name: a file of that name, if any, is someone else's.
  void Set(std::string path) {
    slot_.Release();
    path_ = std::move(path);
    slot_.Announce(path_);
  }
  void Made() { slot_.Made(); }
  const std::string& path() const { return path_; }
  void Keep() {
    slot_.Release();
    path_.clear();
  }

 private:
  std::string path_;
  PendingSlot slot_;  // given back by its own destructor, after ~PendingName removed the file
};

// An existing regular file opened for reading only, never for writing; closed when the
// object goes, on every path.
class InputFile {
 public:
  // Opens the file and takes its size. Anything but a regular file (a folder, a FIFO, a
  // device, a socket) is refused with kFileAccessDenied, without waiting on it.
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

// What the owner of a replacement asks of the file it would take the place of, beyond the rules
// below: it raises EInOutError to keep that file, and the replacement then fails.
using ExistingFileCheck = std::function<void(const FileStatus& existing)>;

// A file written under a temporary name in the folder of `target` that takes target's place
// only when Commit() succeeds. Dropped before that, it removes itself and target stays exactly
// as it was.
class ReplacementFile {
 public:
  // Looks at what is at `target` now. An existing target is first shown to `check`, then refused
  // with kFileAccessDenied when it is not a regular file, when the user may not write it, or
  // when its permission bits let nobody write it (even where the system would let this user
  // write anyway). The new file takes over who may use a replaced target before it takes
  // target's place: its permission bits, its owner and group where this user may set them, its
  // access control list and its extended attributes. Where owner or group cannot be kept, no
  // class of users is granted more than its new members had. If any of that cannot be carried
  // over, the target stays as it was.
  explicit ReplacementFile(std::string target, const ExistingFileCheck& check = {});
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

  const std::string& target() const { return target_; }
  // The file at target that this one replaces, or nothing when there was none.
  const std::optional<FileIdentity>& replaced() const { return replaced_; }

 private:
  std::string target_;
  std::optional<FileIdentity> replaced_;
  PendingName temporary_;  // declared before handle_: the file is closed before it is removed
  FileHandle handle_;
};

// The file operations above, by name, so that a test can make exactly one of them fail.
enum class FileStep { Open, Size, Create, Position, Read, Write, Close, Rename };

// A file that someone else created empty and still holds open, filled where it is: a caller that
// reads the picture back through its own open file would find a renamed-over name's old, empty
// file instead. Dropped before Commit(), it is cut back to empty, so the caller finds the whole
// content or nothing. While it is open, a signal that ends the program (hang-up, interrupt,
// quit, terminate) empties it too before going on to the program's own handler or the default
// action; a signal the program ignores stays ignored.
class InPlaceFile {
 public:
  // What is at `path` itself, a link not followed: nothing (or nothing that can be looked at),
  // an empty regular file that this class fills, or anything else.
  enum class Found { Nothing, EmptyFile, Other };
  static Found Look(const std::string& path);

  // Opens `path` for writing without following a link, creating or truncating nothing. Unless
  // what it opened is an empty regular file, it is refused with kFileAccessDenied.
  explicit InPlaceFile(std::string path);
  ~InPlaceFile();
  InPlaceFile(const InPlaceFile&) = delete;
  InPlaceFile& operator=(const InPlaceFile&) = delete;

  FileIdentity Identity() const { return identity_; }

  // Writes all of `bytes`; fewer fails with kDiskFull.
  void Write(std::span<const std::uint8_t> bytes);

  // Closes the file and keeps what was written.
  void Commit();

 private:
  std::string path_;
  FileHandle handle_;  // still open after a failure: the destructor empties the file
  FileIdentity identity_;
};

}  // namespace ombrix
