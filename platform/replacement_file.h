#pragma once

// A file that takes another's place whole or not at all. Every call is checked as soon as it
// returns and a refusal raises EInOutError with the code of the table in in_out_error.h.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>

#include "platform/file_handle.h"
#include "platform/file_status.h"
#include "platform/pending_names.h"

namespace ombrix {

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

}  // namespace ombrix
