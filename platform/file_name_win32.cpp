#include "platform/file_name_win32.h"

#include <windows.h>

#include <optional>

#include "platform/file_name.h"
#include "platform/in_out_error.h"
#include "platform/wide_text_win32.h"

namespace ombrix {

// Longer paths than this need the \\?\ form; folders must leave room for an 8.3 name in them.
constexpr std::size_t kShortPathLimit = MAX_PATH - 12;

// Both slashes separate folders, and a drive letter with its colon is a folder of its own:
// "C:part.rlf" is part.rlf in the current folder of drive C.
std::size_t FileNameStart(const std::string& path) {
  const std::size_t separator = path.find_last_of("\\/");
  if (separator != std::string::npos) return separator + 1;
  const bool drive = path.size() >= 2 && path[1] == ':' &&
                     ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  return drive ? 2 : 0;
}

std::wstring SystemPath(const std::string& path, bool absolute) {
  std::optional<std::wstring> wide = WideFromUtf8(path);
  if (!wide) throw EInOutError(kInvalidFilename);
  if (wide->starts_with(L"\\\\?\\")) return *wide;
  const DWORD needed = ::GetFullPathNameW(wide->c_str(), 0, nullptr, nullptr);
  if (needed == 0) return *wide;  // the call that uses it will say what is wrong
  std::wstring full(needed, L'\0');
  full.resize(::GetFullPathNameW(wide->c_str(), needed, full.data(), nullptr));
  if (full.size() < kShortPathLimit || full.starts_with(L"\\\\.\\")) return absolute ? full : *wide;
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);  // \\server\share
  return L"\\\\?\\" + full;
}

}  // namespace ombrix
