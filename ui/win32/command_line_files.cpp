/*
 * Splits a command line by the system's own rules and resolves each non-empty argument after the
 * first against the current folder.
 */
#include "ui/win32/command_line_files.h"

#include <windows.h>
// after windows.h
#include <shellapi.h>

#include <memory>

namespace {

struct LocalDeleter {
  void operator()(void* memory) const { LocalFree(memory); }
};

std::wstring FullPath(const std::wstring& name) {
  const DWORD size = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  if (size == 0) return name;
  std::wstring full(size, L'\0');
  // The first call counted the terminating null and this one does not: C:\a.txt gives 9, then 8.
  // If resolving fails, the name is kept as given.
  const DWORD length = GetFullPathNameW(name.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return name;
  full.resize(length);
  return full;
}

}  // namespace

std::vector<std::wstring> CommandLineFiles(const wchar_t* command_line) {
  int count = 0;
  const std::unique_ptr<wchar_t*, LocalDeleter> arguments(CommandLineToArgvW(command_line, &count));
  std::vector<std::wstring> files;
  for (int index = 1; arguments && index < count; ++index) {
    if (arguments.get()[index][0] != L'\0') files.push_back(FullPath(arguments.get()[index]));
  }
  return files;
}
