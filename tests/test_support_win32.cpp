// The Windows twin of the POSIX fixtures: scratch folders. Running commands and acting as
// another user are tested on Linux only.

#include <windows.h>

#include <random>
#include <stdexcept>
#include <string>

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
  std::mt19937_64 generator{std::random_device{}() ^ ::GetCurrentProcessId()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("ombrix-test-" + std::to_string(generator() % 1000000000));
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

bool MakeFolderLink(const std::string& link, const std::string& target) {
  return ::CreateSymbolicLinkW(FsPath(link).c_str(), FsPath(target).c_str(),
                               SYMBOLIC_LINK_FLAG_DIRECTORY) != 0;
}

int AccessDeniedError() {
  return 5;  // ERROR_ACCESS_DENIED
}

}  // namespace ombrix::test
