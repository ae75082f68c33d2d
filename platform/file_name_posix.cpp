#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <system_error>

#include "platform/file_name.h"
#include "platform/file_status.h"

namespace ombrix {

bool IsFullPath(std::string_view path) {
  return path.starts_with('/');
}

std::string FullPath(const std::string& path) {
  if (path.empty() || IsFullPath(path)) return path;
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::current_path(error);
  if (error) return path;
  std::string full = folder.native();
  if (!full.ends_with('/')) full += '/';
  return full + path;
}

std::size_t FileNameStart(const std::string& path) {
  return path.rfind('/') + 1;  // npos + 1 is 0: no folder
}

std::string FolderName(const std::string& path) {
  const std::unique_ptr<char, decltype(&::free)> full(::realpath(path.c_str(), nullptr), &::free);
  if (!full) return path;
  const std::string whole = full.get();
  const std::size_t start = FileNameStart(whole);
  return start < whole.size() ? whole.substr(start) : whole;
}

std::optional<std::string> SameFileKey(const std::string&,
                                       const std::optional<FileIdentity>& identity) {
  if (!identity) return std::nullopt;
  return std::to_string(identity->volume) + ":" + std::to_string(identity->index);
}

std::string NameKey(const std::string& path) {
  return path;
}

}  // namespace ombrix
