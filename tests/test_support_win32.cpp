// The Windows twin of the POSIX fixtures: scratch folders, and programs run as a console runs
// them. Acting as another user is tested on Linux only.

#include <windows.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace ombrix::test {
namespace {

// Removes a folder and everything in it, read-only files and paths past MAX_PATH included.
void RemoveTree(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  const HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      // Every listing holds these two entries; following them would recurse without end.
      if (name == L"." || name == L"..") continue;
      const std::wstring path = folder + L"\\" + name;
      ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveTree(path);
      else
        ::DeleteFileW(path.c_str());
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
  }
  ::RemoveDirectoryW(folder.c_str());
}

}  // namespace

void NameEveryTemporary() {}

ScratchFolder::ScratchFolder() {
  // The process number is mixed in so that test programs running at once differ even where
  // random_device repeats itself.
  std::mt19937_64 generator{std::random_device{}() ^ ::GetCurrentProcessId()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("ombrix-test-" + std::to_string(generator() % 1000000000));
    // Creating the folder is itself the test that the name is free: a name already taken makes the
    // call fail, and the next attempt draws another number.
    if (::CreateDirectoryW(folder.c_str(), nullptr)) {
      path_ = Utf8(folder);
      return;
    }
  }
  throw std::runtime_error("cannot make a scratch folder");
}

ScratchFolder::~ScratchFolder() {
  RemoveTree(L"\\\\?\\" + std::filesystem::absolute(FsPath(path_)).wstring());
}

// The command line goes to CreateProcessW as it is (no cmd.exe in between); the program's output
// and errors go to files in `folder`, which inherit nothing else.
CommandOutcome RunInFolder(const std::string& command_line, const ScratchFolder& folder) {
  const std::wstring out = FsPath(folder / ".out").wstring(),
                     err = FsPath(folder / ".err").wstring();
  // The files must be inheritable, or the program could not use them as its standard output and
  // errors.
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  const auto create = [&](const std::wstring& path) {
    return ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         &inherited, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  // The attribute list keeps a pointer to this array and does not copy it, so the array must live
  // until the list is deleted.
  const HANDLE handles[] = {create(out), create(err)};
  STARTUPINFOEXW startup{};
  // The size is that of the extended structure, as EXTENDED_STARTUPINFO_PRESENT requires.
  startup.StartupInfo.cb = sizeof startup;
  // With this flag set and hStdInput left null, the program gets no input.
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdOutput = handles[0];
  startup.StartupInfo.hStdError = handles[1];
  // The first call below is meant to fail: it only reports how many bytes the list needs, and the
  // second one sets it up.
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> attributes(size);
  startup.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
  ::InitializeProcThreadAttributeList(startup.lpAttributeList, 1, 0, &size);
  ::UpdateProcThreadAttribute(startup.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                              const_cast<HANDLE*>(handles), sizeof handles, nullptr, nullptr);
  // CreateProcessW may write into the command line, so it gets a modifiable copy.
  std::wstring line = FsPath(command_line).wstring();
  const std::wstring current = FsPath(folder.path()).wstring();
  PROCESS_INFORMATION process{};
  // A program that cannot be started leaves the status at -1 and both texts empty, since the files
  // were already created.
  CommandOutcome outcome{-1, {}, {}};
  if (::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, EXTENDED_STARTUPINFO_PRESENT,
                       nullptr, current.c_str(), &startup.StartupInfo, &process)) {
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    // The cast can give a negative status: a crash with code 0xC0000005 reads as -1073741819.
    if (::GetExitCodeProcess(process.hProcess, &status)) outcome.status = static_cast<int>(status);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
  }
  ::DeleteProcThreadAttributeList(startup.lpAttributeList);
  // These handles do not share deletion, so the DeleteFileW calls below would fail while they are
  // open.
  for (const HANDLE handle : handles) ::CloseHandle(handle);
  outcome.out = ReadText(folder / ".out");
  outcome.err = ReadText(folder / ".err");
  ::DeleteFileW(out.c_str());
  ::DeleteFileW(err.c_str());
  return outcome;
}

bool MakeFolderLink(const std::string& link, const std::string& target) {
  // The link comes first here, unlike in POSIX symlink. The call fails where the user may not
  // create links, and callers get false.
  return ::CreateSymbolicLinkW(FsPath(link).c_str(), FsPath(target).c_str(),
                               SYMBOLIC_LINK_FLAG_DIRECTORY) != 0;
}

int AccessDeniedError() {
  return 5;  // ERROR_ACCESS_DENIED
}

}  // namespace ombrix::test
