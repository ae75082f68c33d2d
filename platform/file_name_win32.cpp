#include <windows.h>

#include "platform/file_name.h"
#include "platform/file_services.h"
#include "platform/wide_text_win32.h"

namespace ombrix {

// Both slashes separate folders, and a drive letter with its colon is a folder of its own:
// "C:part.rlf" is part.rlf in the current folder of drive C.
std::size_t FileNameStart(const std::string& path) {
  const std::size_t separator = path.find_last_of("\\/");
  if (separator != std::string::npos) return separator + 1;
  const bool drive = path.size() >= 2 && path[1] == ':' &&
                     ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  return drive ? 2 : 0;
}

// GetFullPathNameW completes the name as the system will (the current folder, . and .., trailing
// dots and spaces), and the system's own upper-case table folds the letters, as the ordinal
// comparison that ignores case does.
std::optional<std::string> SameFileKey(const std::string& path,
                                       const std::optional<FileIdentity>&) {
  const std::optional<std::wstring> wide = WideFromUtf8(path);
  if (!wide) return std::nullopt;
  const DWORD needed = ::GetFullPathNameW(wide->c_str(), 0, nullptr, nullptr);
  if (needed == 0) return std::nullopt;
  std::wstring full(needed, L'\0');
  full.resize(::GetFullPathNameW(wide->c_str(), needed, full.data(), nullptr));
  ::CharUpperBuffW(full.data(), static_cast<DWORD>(full.size()));
  return Utf8FromWide(full);
}

}  // namespace ombrix
