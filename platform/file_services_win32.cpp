// The file services over Win32. Paths stay UTF-8 up to here and become UTF-16 only at the
// system calls; codes are the system's own (GetLastError), as the table in in_out_error.h gives
// them for the common ones.

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/file_faults.h"
#include "platform/file_name.h"
#include "platform/file_services.h"
#include "platform/in_out_error.h"
#include "platform/wide_text_win32.h"

namespace ombrix {
namespace {

// Longer paths than this need the \\?\ form; folders must leave room for an 8.3 name in them.
constexpr std::size_t kShortPathLimit = MAX_PATH - 12;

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

// `path` as the system completes it: from the current folder, with . and .. resolved and
// trailing dots and spaces dropped; nothing when the system refuses it.
std::optional<std::wstring> FullPath(const std::wstring& path) {
  const DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return std::nullopt;
  std::wstring full(needed, L'\0');
  full.resize(::GetFullPathNameW(path.c_str(), needed, full.data(), nullptr));
  return full;
}

// The name the system is given for `path`: UTF-16, and in the \\?\ form when it is too long for
// the plain one (or when `absolute`, always a full path). A name that is not UTF-8 is refused
// rather than guessed at.
std::wstring SystemPath(const std::string& path, bool absolute = false) {
  std::optional<std::wstring> wide = WideFromUtf8(path);
  if (!wide) throw EInOutError(kInvalidFilename);
  if (wide->starts_with(L"\\\\?\\")) return *wide;
  const std::optional<std::wstring> made_full = FullPath(*wide);
  if (!made_full) return *wide;  // the call that uses it will say what is wrong
  const std::wstring& full = *made_full;
  if (full.size() < kShortPathLimit || full.starts_with(L"\\\\.\\")) return absolute ? full : *wide;
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);  // \\server\share
  return L"\\\\?\\" + full;
}

// Whether the system takes `path` for a device rather than a file: CON, NUL, AUX, COM1 and the
// like, in any folder and with any extension (aux.rlf), become \\.\ names when made full.
bool NamesDevice(const std::string& path) {
  const std::optional<std::wstring> wide = WideFromUtf8(path);
  if (!wide || wide->starts_with(L"\\\\?\\") || wide->starts_with(L"\\\\.\\")) return false;
  const std::optional<std::wstring> full = FullPath(*wide);
  return full && full->starts_with(L"\\\\.\\");
}

HANDLE Handle(const FileHandle& handle) {
  return reinterpret_cast<HANDLE>(handle.get());
}

FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& information) {
  return {information.dwVolumeSerialNumber,
          (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
}

bool IsRegular(HANDLE handle, const BY_HANDLE_FILE_INFORMATION& information) {
  return (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
         ::GetFileType(handle) == FILE_TYPE_DISK;
}

// The temporary files in flight, so that a console's Ctrl+C or close button removes them before
// the process ends. Creating, renaming and forgetting one happen under the lock; the handler
// takes it and ends the process holding it, so nothing is created or renamed once it has run.
struct InFlight {
  std::mutex lock;
  std::vector<std::wstring> names;
  std::mt19937_64 generator{std::random_device{}() ^ ::GetCurrentProcessId()};
};

InFlight& InFlightFiles() {
  static InFlight* files = new InFlight;  // never destroyed: the handler may run during exit
  return *files;
}

// When a console event ends the process, the other threads are ended wherever they are. Under
// Wine one ended in the middle of a file call can take a lock of Wine's own with it, and the
// process then never finishes ending. So once the process is ending, a thread that starts a file
// operation stops there for good, and the handler first waits (a while) until no operation is
// under way. An operation is a whole method of this file; a thread only ever stops at the start
// of its outermost one, where it holds nothing.
std::atomic<bool> ending{false};
std::atomic<int> operations_under_way{0};
thread_local int operation_depth = 0;

class Operation {
 public:
  Operation() {
    if (operation_depth++ > 0) return;
    // Counted before looking: either the handler sees this operation and waits for it, or this
    // thread sees the process ending and goes no further.
    operations_under_way.fetch_add(1);
    if (!ending.load()) return;
    operations_under_way.fetch_sub(1);
    for (;;) ::Sleep(INFINITE);
  }
  ~Operation() {
    if (--operation_depth == 0) operations_under_way.fetch_sub(1);
  }
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;
};

BOOL WINAPI RemoveFilesInFlight(DWORD) {
  ending.store(true);
  const int mine = operation_depth > 0 ? 1 : 0;  // should it run on a thread in an operation
  int waited = 0;
  for (; waited < 2000 && operations_under_way.load() > mine; ++waited) ::Sleep(1);
  InFlight& files = InFlightFiles();
  // A worker holds the lock only while it makes or renames a file. Waited for a while, not for
  // ever: should the system run this handler on the very thread that holds it, the process must
  // still end.
  bool locked = false;
  for (; waited < 4000 && !(locked = files.lock.try_lock()); ++waited) ::Sleep(1);
  // The files are open with FILE_SHARE_DELETE: each goes when the ending process closes it.
  if (locked) {
    for (const std::wstring& name : files.names) ::DeleteFileW(name.c_str());
  }
  // Ended here rather than by the next handler: none may keep the process going with the lock
  // held, and the status is that of Ctrl+C whatever the event (Wine's own handler exits with 0).
  // Terminated, not exited: a batch's other workers may hold the heap's or the C runtime's locks,
  // which the exit path would wait for.
  ::TerminateProcess(::GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  return TRUE;
}

void Forget(InFlight& files, const std::wstring& name) {
  std::erase(files.names, name);
}

// A random name beside `target`. Called under the lock, which guards the generator.
std::string TemporaryNameIn(const std::string& target, InFlight& files) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string name = target.substr(0, FileNameStart(target));
  name += ".ombrix-";
  std::uint64_t bits = files.generator();
  for (int i = 0; i < 10; ++i, bits /= 36) name += kLetters[bits % 36];
  name += ".tmp";
  return name;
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
  const Operation operation;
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
                    (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow};
}

FileHandle::~FileHandle() {
  if (value_ == -1) return;
  const Operation operation;
  ::CloseHandle(reinterpret_cast<HANDLE>(value_));
}

void FileHandle::Close(const std::string&) {
  const Operation operation;
  const HANDLE handle = reinterpret_cast<HANDLE>(value_);
  value_ = -1;
  const BOOL closed = ::CloseHandle(handle);
  DWORD error = ::GetLastError();
  if ((!closed || Planted(FileStep::Close, error)) && error != 0) Refused(error);
}

PendingName::~PendingName() {
  if (path_.empty()) return;
  if (!WideFromUtf8(path_)) return;  // never made: its name was refused
  const Operation operation;
  const std::wstring name = SystemPath(path_);
  InFlight& files = InFlightFiles();
  const std::lock_guard<std::mutex> hold(files.lock);
  ::DeleteFileW(name.c_str());
  Forget(files, name);
}

InputFile::InputFile(const std::string& path) : path_(path) {
  const Operation operation;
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

  LARGE_INTEGER size;
  if (Planted(FileStep::Size, error)) Refused(error);
  if (!::GetFileSizeEx(handle, &size)) Refused();
  size_ = size.QuadPart;
}

InputFile::~InputFile() = default;

void InputFile::ReadAt(std::int64_t position, std::span<std::uint8_t> buffer) {
  const Operation operation;
  const HANDLE handle = Handle(handle_);
  // The system itself refuses a position before the start (code 131), as the original reported.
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

ReplacementFile::ReplacementFile(std::string target, const ExistingFileCheck& check)
    : target_(std::move(target)) {
  const Operation operation;
  const std::wstring target_name = SystemPath(target_);
  if (NamesDevice(target_)) throw EInOutError(kFileAccessDenied);
  const std::optional<FileStatus> existing = StatusOf(target_);
  if (existing) {
    old_ = *existing;
    if (check) check(*existing);
    if (!existing->regular) throw EInOutError(kFileAccessDenied);
    // Asked here rather than left to the system: Wine, run as root, replaces read-only files.
    const DWORD attributes = ::GetFileAttributesW(target_name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
      throw EInOutError(kFileAccessDenied);
  }

  static std::once_flag handler_installed;
  std::call_once(handler_installed, [] { ::SetConsoleCtrlHandler(RemoveFilesInFlight, TRUE); });

  InFlight& files = InFlightFiles();
  const std::lock_guard<std::mutex> hold(files.lock);
  for (int attempt = 0;; ++attempt) {
    std::string name = TemporaryNameIn(target_, files);
    std::wstring system_name = SystemPath(name);
    DWORD error = 0;
    if (Planted(FileStep::Create, error)) Refused(error);
    // Shared for deletion only, so that the console handler can remove it while it is open.
    const HANDLE handle = ::CreateFileW(system_name.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE,
                                        nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      files.names.push_back(std::move(system_name));
      temporary_.Set(std::move(name));
      handle_.Adopt(reinterpret_cast<std::intptr_t>(handle));
      break;
    }
    error = ::GetLastError();
    if ((error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) && attempt < 100) continue;
    Refused(error);
  }
}

// Windows has no file without a name that could be linked into place: the target is looked at
// first, as outside a batch.
ReplacementFile::ReplacementFile(std::string target, TargetFolder&, ExistingFileCheck check)
    : ReplacementFile(std::move(target), check) {}

ReplacementFile::~ReplacementFile() = default;

void ReplacementFile::Write(std::span<const std::uint8_t> bytes) {
  const Operation operation;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD wanted = static_cast<DWORD>(bytes.size() - done);
    DWORD count = 0;
    DWORD error = 0;
    if (Planted(FileStep::Write, error)) {
      if (error != 0) Refused(error);
    } else if (!::WriteFile(Handle(handle_), bytes.data() + done, wanted, &count, nullptr)) {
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
  handle_.Close(target_);
}

void ReplacementFile::Commit() {
  const Operation operation;
  if (handle_.get() != -1) handle_.Close(target_);
  // Full paths: Wine's ReplaceFileW refuses a name without a folder (code 267).
  const std::wstring target_name = SystemPath(target_, true);
  const std::wstring temporary_name = SystemPath(temporary_.path());
  const std::wstring temporary_full = SystemPath(temporary_.path(), true);

  InFlight& files = InFlightFiles();
  const std::lock_guard<std::mutex> hold(files.lock);
  DWORD error = 0;
  if (Planted(FileStep::Rename, error)) Refused(error);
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
    ::SetFileAttributesW(temporary_full.c_str(), old_attributes & kKeptAttributes);
  // Without a backup name, a ReplaceFileW that fails half-way may already have removed the old
  // bitmap; with one, the old bitmap is always somewhere it can be put back from.
  const std::wstring backup = SystemPath(TemporaryNameIn(target_, files), true);
  if (::ReplaceFileW(target_name.c_str(), temporary_full.c_str(), backup.c_str(),
                     REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
    ::DeleteFileW(backup.c_str());
  } else {
    error = ::GetLastError();
    // The old bitmap went to the backup name and the new one could not take its place.
    if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2)
      ::MoveFileExW(backup.c_str(), target_name.c_str(), 0);
    // With no old bitmap (or one removed meanwhile) the new one simply takes the name.
    if (error != ERROR_FILE_NOT_FOUND) Refused(error);
    if (!::MoveFileExW(temporary_full.c_str(), target_name.c_str(), MOVEFILE_REPLACE_EXISTING))
      Refused();
  }
  Forget(files, temporary_name);
  temporary_.Keep();
}

}  // namespace ombrix
