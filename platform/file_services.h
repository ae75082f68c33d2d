#pragma once

// The few file services the conversion needs. Every call is checked as soon as it returns and
// a refusal raises EInOutError with the code of the table in in_out_error.h. One source per
// system implements this header (file_services_posix.cpp, file_services_win32.cpp).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/file_name.h"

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
// of ReplacementFile: it raises EInOutError to keep that file, and the replacement then fails.
using ExistingFileCheck = std::function<void(const FileStatus& existing)>;

// How new files take their place in one folder, shared by every file a batch puts there. The
// first files teach it what the folder's file system offers, so that the rest need not ask, and
// each file tells whether it replaced one, so that the next one knows where to start.
class TargetFolder {
 public:
  explicit TargetFolder(bool hold_replaced = false) : hold_replaced_(hold_replaced) {}
  TargetFolder(const TargetFolder&) = delete;
  TargetFolder& operator=(const TargetFolder&) = delete;

 private:
  friend class ReplacementFile;
  std::atomic<int> way_{0};                 // what the file system offers, as learned so far
  std::atomic<bool> last_replaced_{false};  // the last file put here replaced another
  const bool hold_replaced_;                // see TargetFolders
};

// The folders of a batch's targets, each learned once for the whole batch. For() is for the one
// thread that hands out the files; the folders it returns are shared by every thread.
class TargetFolders {
 public:
  // With `hold_replaced`, a target found before its replacement is made is held open by the
  // ReplacementFile until that is dropped: where a file system frees a replaced file's space in
  // the rename, under the folder's lock, it then frees it when and where the holder lets go
  // (a batch's workers, each in its own time, rather than the one thread that renames).
  explicit TargetFolders(bool hold_replaced = false) : hold_replaced_(hold_replaced) {}

  TargetFolder& For(const std::string& target) {
    const std::string_view folder(target.data(), FileNameStart(target));
    auto found = folders_.find(folder);
    if (found == folders_.end())
      found = folders_.emplace(std::string(folder), std::make_unique<TargetFolder>(hold_replaced_))
                  .first;
    return *found->second;
  }

 private:
  bool hold_replaced_;
  std::map<std::string, std::unique_ptr<TargetFolder>, std::less<>> folders_;
};

// A new file that takes target's place only when Commit() succeeds, whole. Dropped before that, it
// removes itself and target stays exactly as it was.
class ReplacementFile {
 public:
  // A file for `target` in a folder of a batch. Where the file system offers it, the file has no
  // name until Commit() links it into place, so that not even a program that is killed leaves it
  // behind; an existing target is only looked at when it is found there. Otherwise it is written
  // under a temporary name beside target.
  //
  // An existing target is first shown to `check`, then refused with kFileAccessDenied when it is
  // not a regular file, when the user may not write it, or when its permission bits let nobody
  // write it (even where the system would let this user write anyway). The new file takes over
  // who may use a replaced target before it takes target's place: its permission bits, its owner
  // and group where this user may set them, its access control list and its extended
  // attributes. Where owner or group cannot be kept, no class of users is granted more than its
  // new members had. If any of that cannot be carried over, the target stays as it was.
  // Refusals of the new file itself (creating, writing) come before these.
  ReplacementFile(std::string target, TargetFolder& folder, ExistingFileCheck check = {});
  // The same, outside a batch: looks at what is at `target` now, and writes under a temporary
  // name.
  explicit ReplacementFile(std::string target, const ExistingFileCheck& check = {});
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Writes all of `bytes`; fewer fails with kDiskFull.
  void Write(std::span<const std::uint8_t> bytes);
  // Writes the pieces one after the other with as few calls as the system allows (one, unless
  // it takes fewer bytes than asked); fewer fails with kDiskFull.
  void Write(std::initializer_list<std::span<const std::uint8_t>> pieces);

  // Ends the writing: the file is whole and waits for Commit() or removal. A file under a
  // temporary name is closed here; one without a name stays open, its only way in.
  void Finish();

  // Finishes the file unless Finish() did, and puts it in target's place.
  void Commit();

  const std::string& target() const { return target_; }
  // The file at target that this one replaces, or nothing when there was none (as far as known:
  // in a batch's folder, a new file may find its target only when it is committed).
  std::optional<FileIdentity> replaced() const {
    return old_ ? std::optional<FileIdentity>(old_->identity) : std::nullopt;
  }

 private:
  void MakeNamed(unsigned mode);
  bool MakeUnnamed();
  void Examine(const FileStatus& old);
  void LinkOver();
  void RescueUnnamed();
  void CommitNamed();

  std::string target_;
  TargetFolder* folder_ = nullptr;  // none for a caller that looked first: named, as always
  ExistingFileCheck check_;
  std::optional<FileStatus> old_;  // the target as looked at before the new file was made
  bool looked_ = false;
  bool examined_ = false;      // the rules were applied and the old file's access carried over
  unsigned made_mode_ = 0666;  // the permission bits asked for when the file was made
  PendingName temporary_;      // declared before handle_: the file is closed before it is removed
  FileHandle handle_;
  FileHandle held_;  // the target as found, where its folder holds replaced files
};

// The file operations above, by name, so that a test can make exactly one of them fail.
// Link: giving a file made without a name a name; Rename: renaming one over its target.
enum class FileStep { Open, Size, Create, Position, Read, Write, Close, Link, Rename };

// A file that someone else created empty and still holds open, filled where it is: a caller that
// reads the picture back through its own open file would find a renamed-over name's old, empty
// file instead. Dropped before Commit(), it is cut back to empty, so the caller finds the whole
// content or nothing. While it is open, any signal that ends the program (EndsTheProgram)
// empties it too before going on to the program's own handler or the default action; a signal
// the program ignores stays ignored.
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
