// The file services over Win32. Paths stay UTF-8 up to here and become UTF-16 only at the
// system calls; codes are the system's own (GetLastError), as the table in in_out_error.h gives
// them for the common ones.

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_faults.h"
#include "platform/file_handle.h"
#include "platform/file_name_win32.h"
#include "platform/file_status.h"
#include "platform/folder_listing.h"
#include "platform/in_out_error.h"
#include "platform/input_file.h"
#include "platform/interrupt_cleanup.h"
#include "platform/interrupt_cleanup_win32.h"
#include "platform/pending_names.h"
#include "platform/replacement_file.h"
#include "platform/scratch_file.h"
#include "platform/temporary_name.h"
#include "platform/wide_text_win32.h"

namespace ombrix {
namespace {

struct PlantedFault {
  FileStep step = FileStep::Open;
  DWORD error = 0;
  int calls_left = 0;  // 0: nothing planted
};
PlantedFault planted;

// Whether a test planted a failure for this call of `step`; `error` is then the code to report,
// 0 for a read or write that moves nothing.
bool Planted(FileStep step, DWORD& error) {
  if (planted.calls_left == 0 || planted.step != step) return false;
  if (--planted.calls_left > 0) return false;
  error = planted.error;
  return true;
}

int CodeFor(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return kFileNotFound;
    case ERROR_PATH_NOT_FOUND:
      return kInvalidFilename;
    case ERROR_TOO_MANY_OPEN_FILES:
      return kTooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
      return kFileAccessDenied;
    case ERROR_HANDLE_EOF:
      return kReadBeyondEnd;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return kDiskFull;
    default:
      return static_cast<int>(error);
  }
}

[[noreturn]] void Refused(DWORD error) {
  throw EInOutError(CodeFor(error));
}

[[noreturn]] void Refused() {
  Refused(::GetLastError());
}

HANDLE Handle(const FileHandle& handle) {
  return reinterpret_cast<HANDLE>(handle.get());
}

FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& information) {
  return {information.dwVolumeSerialNumber,
          (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
}

FileTime TimeOf(const FILETIME& time) {
  // Steps of 100 ns since 1601.
  const std::uint64_t steps = (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
  return {static_cast<std::int64_t>(steps / 10'000'000),
          static_cast<std::int32_t>(steps % 10'000'000 * 100)};
}

bool IsRegular(HANDLE handle, const BY_HANDLE_FILE_INFORMATION& information) {
  return (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
         ::GetFileType(handle) == FILE_TYPE_DISK;
}

}  // namespace

namespace file_faults {

void FailStep(FileStep step, int error, int occurrence) {
  planted = {step, static_cast<DWORD>(error), occurrence};
}

void Clear() {
  planted = {};
}

}  // namespace file_faults

std::optional<FileStatus> StatusOf(const std::string& path) {
  const FileOperation operation;
  if (!WideFromUtf8(path)) return std::nullopt;
  // No access asked for: only the file's information is wanted, and a folder opens too.
  const HANDLE handle = ::CreateFileW(SystemPath(path).c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  const FileHandle owner(reinterpret_cast<std::intptr_t>(handle));
  BY_HANDLE_FILE_INFORMATION information;
  if (!::GetFileInformationByHandle(handle, &information)) return std::nullopt;
  const bool read_only = (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  return FileStatus{IdentityOf(information),
                    IsRegular(handle, information),
                    read_only ? 0444u : 0666u,
                    0,
                    0,
                    (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow,
                    TimeOf(information.ftLastWriteTime)};
}

// Looked at by name, without opening either file. The identities a batch compares on Windows are
// its names (SameFileKey), so none are read; two names are taken for two files, as in the rest
// of the batch.
std::optional<MadeFrom> UpToDate(const std::string& made, std::uint64_t size,
                                 const std::string& source) {
  const FileOperation operation;
  if (!WideFromUtf8(made) || !WideFromUtf8(source) || NamesDevice(made) || NamesDevice(source))
    return std::nullopt;
  WIN32_FILE_ATTRIBUTE_DATA made_data, source_data;
  constexpr DWORD kNotPlain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  // A link at the relief's name has times of its own, not those of what it leads to.
  if (!::GetFileAttributesExW(SystemPath(made).c_str(), GetFileExInfoStandard, &made_data) ||
      (made_data.dwFileAttributes & kNotPlain) != 0 ||
      ((std::uint64_t{made_data.nFileSizeHigh} << 32) | made_data.nFileSizeLow) != size ||
      !::GetFileAttributesExW(SystemPath(source).c_str(), GetFileExInfoStandard, &source_data) ||
      (source_data.dwFileAttributes & kNotPlain) != 0 ||
      TimeOf(made_data.ftLastWriteTime) < TimeOf(source_data.ftLastWriteTime))
    return std::nullopt;
  return MadeFrom{};
}

FileHandle::~FileHandle() {
  if (value_ == -1) return;
  const FileOperation operation;
  ::CloseHandle(reinterpret_cast<HANDLE>(value_));
}

void FileHandle::Close(const std::string&) {
  const FileOperation operation;
  const HANDLE handle = reinterpret_cast<HANDLE>(value_);
  value_ = -1;
  const BOOL closed = ::CloseHandle(handle);
  DWORD error = ::GetLastError();
  if ((!closed || Planted(FileStep::Close, error)) && error != 0) Refused(error);
}

void RemoveTemporary(const std::string& path) {
  if (!WideFromUtf8(path)) return;  // never made: its name was refused
  const FileOperation operation;
  ::DeleteFileW(SystemPath(path).c_str());
}

// A walk on Windows follows no link it is not asked to (links to folders are not walked), and a
// link to a file opens what it leads to with the user's own rights: the same either way.
InputFile::InputFile(const std::string& path, FollowLinks) : path_(path) {
  const FileOperation operation;
  // Read only, and shared with everyone, so that a relief another program holds open (or
  // renames, or removes) still converts.
  const std::wstring name = SystemPath(path);
  // A device is not a file; opening one may wait, or answer with codes that say nothing here.
  if (NamesDevice(path)) throw EInOutError(kFileAccessDenied);
  DWORD error = 0;
  if (Planted(FileStep::Open, error)) Refused(error);
  const HANDLE handle = ::CreateFileW(name.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) Refused();
  handle_.Adopt(reinterpret_cast<std::intptr_t>(handle));

  // A device or a pipe answers the open too, and may have no file information to give; only a
  // plain file on a disk is a relief.
  if (::GetFileType(handle) != FILE_TYPE_DISK) throw EInOutError(kFileAccessDenied);
  BY_HANDLE_FILE_INFORMATION information;
  if (!::GetFileInformationByHandle(handle, &information)) Refused();
  if (!IsRegular(handle, information)) throw EInOutError(kFileAccessDenied);
  identity_ = IdentityOf(information);
  modified_ = TimeOf(information.ftLastWriteTime);

  LARGE_INTEGER size;
  if (Planted(FileStep::Size, error)) Refused(error);
  if (!::GetFileSizeEx(handle, &size)) Refused();
  size_ = size.QuadPart;
}

InputFile::~InputFile() = default;

// Windows gives a new file the access control list its folder passes on, whatever it holds.
FileReaders InputFile::Readers() const {
  return {};
}

void InputFile::ReadAt(std::int64_t position, std::span<std::uint8_t> buffer) {
  const FileOperation operation;
  const HANDLE handle = Handle(handle_);
  // A position before the start is left to the system, which refuses it with its own code 131
  // (kNegativeSeek).
  LARGE_INTEGER distance;
  distance.QuadPart = position;
  DWORD error = 0;
  if (Planted(FileStep::Position, error)) Refused(error);
  if (!::SetFilePointerEx(handle, distance, nullptr, FILE_BEGIN)) Refused();

  std::size_t done = 0;
  while (done < buffer.size()) {
    const DWORD wanted = static_cast<DWORD>(buffer.size() - done);
    DWORD count = 0;
    if (Planted(FileStep::Read, error)) {
      if (error != 0) Refused(error);
    } else if (!::ReadFile(handle, buffer.data() + done, wanted, &count, nullptr)) {
      Refused();
    }
    if (count == 0) throw EInOutError(kReadBeyondEnd);
    done += count;
  }
}

void InputFile::Close() {
  handle_.Close(path_);
}

// Windows needs nothing beyond what every system keeps of a replacement.
class ReplacementFile::Part {
 public:
  std::string target;
  std::optional<FileStatus> old;  // the target as looked at before the new file was made
  PendingName temporary;          // declared before handle: the file is closed before it is removed
  FileHandle handle;
};

ReplacementFile::ReplacementFile(std::string target, const ExistingFileCheck& check)
    : part_(std::make_unique<Part>()) {
  part_->target = std::move(target);
  const FileOperation operation;
  const std::wstring target_name = SystemPath(part_->target);
  if (NamesDevice(part_->target)) throw EInOutError(kFileAccessDenied);
  std::optional<FileStatus> existing = StatusOf(part_->target);
  // The name's own attributes: a link's are not those of what it leads to.
  const DWORD attributes = ::GetFileAttributesW(target_name.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    if (!existing) existing.emplace();
    existing->link = true;
  }
  if (existing) {
    part_->old = *existing;
    if (check) check(*existing);
    // A link is never written through, nor replaced: it is the user's.
    if (!existing->regular || existing->link) throw EInOutError(kFileAccessDenied);
    // Asked here rather than left to the system: Wine, run as root, replaces read-only files.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
      throw EInOutError(kReadOnlyFile);
  }

  InstallInterruptCleanup();
  for (int attempt = 0;; ++attempt) {
    std::string name = TemporaryNameIn(part_->target);
    const std::wstring system_name = SystemPath(name);
    DWORD error = 0;
    if (Planted(FileStep::Create, error)) Refused(error);
    part_->temporary.Set(std::move(name));
    // Shared for deletion only, so that the console handler can remove it while it is open.
    const HANDLE handle = ::CreateFileW(system_name.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE,
                                        nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      part_->temporary.Made();
      part_->handle.Adopt(reinterpret_cast<std::intptr_t>(handle));
      break;
    }
    error = ::GetLastError();
    part_->temporary.Keep();
    if ((error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) && attempt < 100) continue;
    Refused(error);
  }
}

// Who may read the file is its folder's to say on Windows (see the ReplacementFile below):
// `readers` is not asked.
std::optional<FileIdentity> FileHoldsAlready(const std::string& target,
                                             std::span<const std::uint8_t> bytes,
                                             const std::optional<FileReaders>&,
                                             std::optional<FileTime> bring_forward_to) {
  const FileOperation operation;
  if (!WideFromUtf8(target) || NamesDevice(target)) return std::nullopt;
  const std::wstring name = SystemPath(target);
  // A link is opened as itself, never followed, and then found to be no plain file.
  const auto open = [&](DWORD access) {
    return ::CreateFileW(name.c_str(), access,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  };
  HANDLE handle =
      bring_forward_to ? open(GENERIC_READ | FILE_WRITE_ATTRIBUTES) : INVALID_HANDLE_VALUE;
  if (handle == INVALID_HANDLE_VALUE) handle = open(GENERIC_READ);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  const FileHandle owner(reinterpret_cast<std::intptr_t>(handle));
  BY_HANDLE_FILE_INFORMATION information;
  if (::GetFileType(handle) != FILE_TYPE_DISK ||
      !::GetFileInformationByHandle(handle, &information) || !IsRegular(handle, information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
      ((std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow) != bytes.size())
    return std::nullopt;
  thread_local std::vector<std::uint8_t> held;
  held.resize(bytes.size());
  for (std::size_t done = 0; done < held.size();) {
    DWORD count = 0;
    if (!::ReadFile(handle, held.data() + done, static_cast<DWORD>(held.size() - done), &count,
                    nullptr) ||
        count == 0)
      return std::nullopt;
    done += count;
  }
  if (!std::equal(bytes.begin(), bytes.end(), held.begin())) return std::nullopt;
  if (bring_forward_to && TimeOf(information.ftLastWriteTime) < *bring_forward_to) {
    const std::uint64_t steps = static_cast<std::uint64_t>(bring_forward_to->seconds) * 10'000'000 +
                                static_cast<std::uint64_t>(bring_forward_to->nanoseconds) / 100;
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(steps);
    time.dwHighDateTime = static_cast<DWORD>(steps >> 32);
    ::SetFileTime(handle, nullptr, nullptr, &time);
  }
  return IdentityOf(information);
}

// Windows has no file without a name that could be linked into place: the target is looked at
// first, as outside a batch.
bool TargetFolder::FindsTargetsLate() const {
  return false;
}

// Who may read the new file is the folder's to say: it inherits the folder's access control list
// (see the README's promises), and `readers` is not asked.
ReplacementFile::ReplacementFile(std::string target, TargetFolder&, ExistingFileCheck check,
                                 std::optional<FileReaders>)
    : ReplacementFile(std::move(target), check) {}

ReplacementFile::~ReplacementFile() = default;

const std::string& ReplacementFile::target() const {
  return part_->target;
}

std::optional<FileIdentity> ReplacementFile::replaced() const {
  return part_->old ? std::optional<FileIdentity>(part_->old->identity) : std::nullopt;
}

void ReplacementFile::Write(std::span<const std::uint8_t> bytes) {
  const FileOperation operation;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD wanted = static_cast<DWORD>(bytes.size() - done);
    DWORD count = 0;
    DWORD error = 0;
    if (Planted(FileStep::Write, error)) {
      if (error != 0) Refused(error);
    } else if (!::WriteFile(Handle(part_->handle), bytes.data() + done, wanted, &count, nullptr)) {
      Refused();
    }
    if (count == 0) throw EInOutError(kDiskFull);
    done += count;
  }
}

void ReplacementFile::Write(std::initializer_list<std::span<const std::uint8_t>> pieces) {
  // WriteFile has no gathered form for ordinary files: one call per piece.
  for (const std::span<const std::uint8_t> piece : pieces) Write(piece);
}

void ReplacementFile::Finish() {
  part_->handle.Close(part_->target);
}

namespace {

// Puts the closed file `temporary` in the place of `target` (both full paths), keeping what the
// old one had from its owner.
void Replace(const std::string& target, const std::wstring& target_name,
             const std::wstring& temporary) {
  // The old bitmap must be free to go (no other program holding it without sharing deletion):
  // asked first, as a ReplaceFileW that fails half-way may leave its own backup file behind.
  const HANDLE old = ::CreateFileW(target_name.c_str(), DELETE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (old != INVALID_HANDLE_VALUE) {
    ::CloseHandle(old);
  } else if (const DWORD refusal = ::GetLastError(); refusal != ERROR_FILE_NOT_FOUND) {
    Refused(refusal);
  }
  // ReplaceFileW keeps what the old bitmap had from its owner: its ACL, attributes and owner.
  // The attributes are also given by hand, as not every implementation of it carries them.
  constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  const DWORD old_attributes = ::GetFileAttributesW(target_name.c_str());
  if (old_attributes != INVALID_FILE_ATTRIBUTES && (old_attributes & kKeptAttributes))
    ::SetFileAttributesW(temporary.c_str(), old_attributes & kKeptAttributes);
  // Without a backup name, a ReplaceFileW that fails half-way may already have removed the old
  // bitmap; with one, the old bitmap is always somewhere it can be put back from.
  const std::wstring backup = SystemPath(TemporaryNameIn(target), true);
  if (::ReplaceFileW(target_name.c_str(), temporary.c_str(), backup.c_str(),
                     REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
    ::DeleteFileW(backup.c_str());
    return;
  }
  const DWORD error = ::GetLastError();
  // The old bitmap went to the backup name and the new one could not take its place.
  if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2)
    ::MoveFileExW(backup.c_str(), target_name.c_str(), 0);
  // With no old bitmap (or one removed meanwhile) the new one simply takes the name.
  if (error != ERROR_FILE_NOT_FOUND) Refused(error);
  if (!::MoveFileExW(temporary.c_str(), target_name.c_str(), MOVEFILE_REPLACE_EXISTING)) Refused();
}

}  // namespace

void ReplacementFile::Commit() {
  const FileOperation operation;
  const std::string& target = part_->target;
  PendingName& temporary = part_->temporary;
  if (part_->handle.get() != -1) part_->handle.Close(target);
  // Full paths: Wine's ReplaceFileW refuses a name without a folder (code 267).
  const std::wstring target_name = SystemPath(target, true);
  const std::wstring temporary_name = SystemPath(temporary.path(), true);
  DWORD error = 0;
  if (Planted(FileStep::Rename, error)) Refused(error);
  // The replacement goes in steps: a console event waits for them rather than remove the new
  // file while the old one is under its backup name.
  temporary.Replacing();
  try {
    Replace(target, target_name, temporary_name);
  } catch (...) {
    temporary.Made();
    throw;
  }
  temporary.Keep();
}

// Folders

namespace {

struct Found {
  std::wstring name;
  DWORD attributes;
};

// What matches `pattern` (a folder's "\\*", or a user's wildcards), "." and ".." left out, sorted
// by name ignoring letter case; nothing when nothing matches, or for a user's pattern when its
// folder is not there either.
std::vector<Found> FindAll(const std::wstring& pattern, bool users_pattern) {
  WIN32_FIND_DATAW data;
  const HANDLE search =
      ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                         FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || (users_pattern && error == ERROR_PATH_NOT_FOUND))
      return {};
    Refused(error);
  }
  std::vector<Found> found;
  DWORD error = ERROR_NO_MORE_FILES;
  do {
    const std::wstring_view name = data.cFileName;
    if (name != L"." && name != L"..") found.push_back({std::wstring(name), data.dwFileAttributes});
  } while (::FindNextFileW(search, &data) || (error = ::GetLastError()) != ERROR_NO_MORE_FILES);
  ::FindClose(search);
  if (error != ERROR_NO_MORE_FILES) Refused(error);
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    return ::CompareStringOrdinal(a.name.data(), static_cast<int>(a.name.size()), b.name.data(),
                                  static_cast<int>(b.name.size()), TRUE) == CSTR_LESS_THAN;
  });
  return found;
}

}  // namespace

bool IsFolder(const std::string& path) {
  if (!WideFromUtf8(path)) return false;
  const DWORD attributes = ::GetFileAttributesW(SystemPath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::shared_ptr<const OpenFolder> OpenFolder::Open(const std::string& path) {
  return std::shared_ptr<const OpenFolder>(new OpenFolder(path, -1));
}

OpenFolder::~OpenFolder() = default;

std::shared_ptr<const OpenFolder> OpenFolder::Sub(const std::string& name) const {
  return std::shared_ptr<const OpenFolder>(new OpenFolder(PathOf(name), -1));
}

std::shared_ptr<const OpenFolder> OpenFolder::MadeSub(const std::string& name, bool make) const {
  const std::string path = PathOf(name);
  const std::wstring system_path = SystemPath(path);
  // Names the folder refused: it is not the file the caller was asked about.
  const auto refuse = [&path](DWORD error) {
    const int code = CodeFor(error);
    throw EInOutError(code, InOutErrorMessage(code), path);
  };
  if (make && !::CreateDirectoryW(system_path.c_str(), nullptr)) {
    const DWORD error = ::GetLastError();
    if (error != ERROR_ALREADY_EXISTS) refuse(error);
  }
  const DWORD attributes = ::GetFileAttributesW(system_path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    if (!make && (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)) return nullptr;
    refuse(error);
  }
  // A folder that is a reparse point (a link or a junction) leads elsewhere.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    throw EInOutError(kFileAccessDenied, kNotAFolderMessage, path);
  return std::shared_ptr<const OpenFolder>(new OpenFolder(path, -1));
}

std::string OpenFolder::Reach(const std::string& name) const {
  return PathOf(name);
}

std::vector<FolderEntry> OpenFolder::List() const {
  std::wstring pattern = SystemPath(path_);
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  std::vector<FolderEntry> entries;
  for (const Found& found : FindAll(pattern + L'*', false)) {
    // A folder that is a reparse point (a link or a junction) leads elsewhere.
    const bool folder = (found.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const bool link = (found.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    const EntryKind kind = !folder ? EntryKind::File : link ? EntryKind::Link : EntryKind::Folder;
    entries.push_back({Utf8FromWide(found.name), kind});
  }
  return entries;
}

std::string PathInFolder(const std::string& folder, const std::string& name) {
  if (folder.empty() || FileNameStart(folder) == folder.size()) return folder + name;
  return folder + "\\" + name;
}

std::vector<std::string> ExpandWildcards(const std::string& argument) {
  const std::size_t name_start = FileNameStart(argument);
  if (argument.find_first_of("*?", name_start) == std::string::npos) return {argument};
  std::vector<std::string> names;
  for (const Found& found : FindAll(SystemPath(argument), true))
    names.push_back(argument.substr(0, name_start) + Utf8FromWide(found.name));
  if (names.empty()) throw EInOutError(kFileNotFound, kNoMatchMessage);
  return names;
}

// The system removes a file opened to be deleted on close once its last handle goes, also when
// the process is ended; nobody else may open it meanwhile.
ScratchFile::ScratchFile() {
  const FileOperation operation;
  wchar_t folder[MAX_PATH + 1];
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH) Refused();
  const std::string folder_name = Utf8FromWide(std::wstring_view(folder, length));
  for (int attempt = 0;; ++attempt) {
    const std::wstring name = SystemPath(TemporaryNameIn(folder_name + "scratch"));
    const HANDLE handle =
        ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      handle_.Adopt(reinterpret_cast<std::intptr_t>(handle));
      return;
    }
    const DWORD error = ::GetLastError();
    if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || attempt == 100)
      Refused(error);
  }
}

ScratchFile::~ScratchFile() = default;

void ScratchFile::WriteAt(std::uint64_t position, std::span<const std::uint8_t> bytes) {
  const FileOperation operation;
  std::size_t done = 0;
  while (done < bytes.size()) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(position + done);
    at.OffsetHigh = static_cast<DWORD>((position + done) >> 32);
    const auto wanted = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 30));
    DWORD count = 0;
    if (!::WriteFile(Handle(handle_), bytes.data() + done, wanted, &count, &at)) Refused();
    if (count == 0) throw EInOutError(kDiskFull);
    done += count;
  }
}

void ScratchFile::ReadAt(std::uint64_t position, std::span<std::uint8_t> buffer) {
  const FileOperation operation;
  std::size_t done = 0;
  while (done < buffer.size()) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(position + done);
    at.OffsetHigh = static_cast<DWORD>((position + done) >> 32);
    const auto wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size() - done, 1 << 30));
    DWORD count = 0;
    if (!::ReadFile(Handle(handle_), buffer.data() + done, wanted, &count, &at)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) throw EInOutError(kReadBeyondEnd);
      Refused();
    }
    if (count == 0) throw EInOutError(kReadBeyondEnd);
    done += count;
  }
}

}  // namespace ombrix
