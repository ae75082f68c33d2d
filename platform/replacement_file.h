#pragma once

// A file that takes another's place whole or not at all. Every call is checked as soon as it
// returns and a refusal raises EInOutError with the code of the table in in_out_error.h.

#include <atomic>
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
#include "platform/file_status.h"

namespace ombrix {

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

  // Whether a file made for this folder now finds what is at its target only when it takes its
  // place, and shows it to its ExistingFileCheck then: the last file put here found nothing in
  // its way, so the next one is made without a look first (where the system allows).
  bool FindsTargetsLate() const;

 private:
  friend class ReplacementFile;
  friend class TargetFolders;
  std::atomic<int> way_{0};                 // what the file system offers, as learned so far
  std::atomic<bool> last_replaced_{false};  // the last file put here replaced another
  std::atomic<bool> hold_replaced_;         // see TargetFolders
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

  // From now on no file made for these folders holds the one it replaces: a batch that ran out of
  // descriptors keeps every one it has for the files themselves. Files made before keep theirs
  // until they are let go.
  void HoldNoMore() {
    hold_replaced_ = false;
    for (auto& [name, folder] : folders_) folder->hold_replaced_.store(false);
  }

 private:
  bool hold_replaced_;
  std::map<std::string, std::unique_ptr<TargetFolder>, std::less<>> folders_;
};

// Whether the plain file at `target` (not a link, nor what one leads to) already holds exactly
// `bytes` and lets no one read it whom `readers` would keep from its replacement (see
// ReplacementFile), so that it can stay as it is: then its identity. Nothing when it does not, or
// when it cannot be looked at or read: a replacement then meets whatever refusal there is. It is
// only read, unless `bring_forward_to` is given and it changed last before that time: it is then
// given that time of change, where the system lets this user (otherwise it stays as it is).
std::optional<FileIdentity> FileHoldsAlready(const std::string& target,
                                             std::span<const std::uint8_t> bytes,
                                             const std::optional<FileReaders>& readers,
                                             std::optional<FileTime> bring_forward_to = {});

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
  //
  // With `readers`, the new file holds what only they may read: a class of users (owner, group,
  // others, the entries of an access control list) that may hold anyone else gets no read
  // permission, whether the file is new or takes over a replaced one's access. Where the system
  // will not narrow it so, it is refused rather than written.
  ReplacementFile(std::string target, TargetFolder& folder, ExistingFileCheck check = {},
                  std::optional<FileReaders> readers = {});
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

  const std::string& target() const;
  // The file at target that this one replaces, or nothing when there was none (as far as known:
  // in a batch's folder, a new file may find its target only when it is committed).
  std::optional<FileIdentity> replaced() const;

 private:
  // The state and steps of the one system the program is built for, in its source.
  class Part;
  std::unique_ptr<Part> part_;
};

}  // namespace ombrix
