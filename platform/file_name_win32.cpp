#include "platform/file_name_win32.h"

#include <windows.h>

#include <optional>

#include "platform/file_name.h"
#include "platform/in_out_error.h"
#include "platform/wide_text_win32.h"

namespace ombrix {
namespace {

// Longer paths than this need the \\?\ form; folders must leave room for an 8.3 name in them.
constexpr std::size_t kShortPathLimit = MAX_PATH - 12;

// "\\server\share", "\\?\" and "C:\" with either slash: only the first three characters
// count, the same in UTF-8 and UTF-16.
template <typename Character>
bool StartsFullPath(std::basic_string_view<Character> path) {
  const auto separator = [](Character character) { return character == '\\' || character == '/'; };
  if (path.size() >= 2 && separator(path[0]) && separator(path[1])) return true;
  const bool letter = path.size() >= 3 &&
                      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  return letter && path[1] == ':' && separator(path[2]);
}

}  // namespace

bool IsFullPath(std::wstring_view path) {
  return StartsFullPath(path);
}

bool IsFullPath(std::string_view path) {
  return StartsFullPath(path);
}

// From the current folder, with . and .. resolved and trailing dots and spaces dropped.
std::optional<std::wstring> FullPath(const std::wstring& path) {
  const DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return std::nullopt;
  std::wstring full(needed, L'\0');
  const DWORD length = ::GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return std::nullopt;
  full.resize(length);
  return full;
}

std::string FullPath(const std::string& path) {
  const std::optional<std::wstring> wide = WideFromUtf8(path);
  if (!wide || wide->empty()) return path;
  const std::optional<std::wstring> full = FullPath(*wide);
  return full ? Utf8FromWide(*full) : path;
}

// Both slashes separate folders, and a drive letter with its colon is a folder of its own:
// "C:part.rlf" is part.rlf in the current folder of drive C.
std::size_t FileNameStart(const std::string& path) {
  const std::size_t separator = path.find_last_of("\\/");
  if (separator != std::string::npos) return separator + 1;
  const bool drive = path.size() >= 2 && path[1] == ':' &&
                     ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  return drive ? 2 : 0;
}

std::string FolderName(const std::string& path) {
  const std::optional<std::wstring> wide = WideFromUtf8(path);
  std::optional<std::wstring> full = wide ? FullPath(*wide) : std::nullopt;
  if (!full) return path;
  while (full->size() > 3 && (full->back() == L'\\' || full->back() == L'/')) full->pop_back();
  const std::string whole = Utf8FromWide(*full);
  const std::size_t start = FileNameStart(whole);
  return start < whole.size() ? whole.substr(start) : whole;
}

// GetFullPathNameW completes the name as the system will (the current folder, . and .., trailing
// dots and spaces), and the system's own upper-case table folds the letters, as the ordinal
// comparison that ignores case does.
std::optional<std::string> SameFileKey(const std::string& path,
                                       const std::optional<FileIdentity>&) {
  const std::optional<std::wstring> wide = WideFromUtf8(path);
  if (!wide) return std::nullopt;
  std::optional<std::wstring> full = FullPath(*wide);
  if (!full) return std::nullopt;
  ::CharUpperBuffW(full->data(), static_cast<DWORD>(full->size()));
  return Utf8FromWide(*full);
}

std::string NameKey(const std::string& path) {
  return SameFileKey(path, std::nullopt).value_or(path);
}

std::wstring SystemPath(const std::string& path, bool absolute) {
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

bool NamesDevice(const std::string& path) {
  const std::optional<std::wstring> wide = WideFromUtf8(path);
  if (!wide || wide->starts_with(L"\\\\?\\") || wide->starts_with(L"\\\\.\\")) return false;
  const std::optional<std::wstring> full = FullPath(*wide);
  return full && full->starts_with(L"\\\\.\\");
}

}  // namespace ombrix
