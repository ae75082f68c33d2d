#include "tests/test_support.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace ombrix::test {
namespace fs = std::filesystem;

ScratchFolder::ScratchFolder() {
  std::string pattern = (fs::temp_directory_path() / "ombrix-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  fs::permissions(path_, fs::perms::all);
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  // Folders a test made read-only must be opened up again before anything in them can go.
  for (const auto& entry : fs::recursive_directory_iterator(path_, ignored)) {
    if (entry.is_directory(ignored) && !entry.is_symlink(ignored))
      fs::permissions(entry.path(), fs::perms::all, ignored);
  }
  fs::remove_all(path_, ignored);
}

std::vector<std::string> ScratchFolder::Names() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path_))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string ReadText(const std::string& path) {
  const Bytes bytes = ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

CommandOutcome RunInFolder(const std::string& command_line, const ScratchFolder& folder) {
  const std::string out = folder / ".out", err = folder / ".err";
  const std::string command = "cd " + ShellQuoted(folder.path()) + " && " + command_line + " >" +
                              ShellQuoted(out) + " 2>" + ShellQuoted(err) + " </dev/null";
  const int status = std::system(command.c_str());
  CommandOutcome outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(out),
                         ReadText(err)};
  std::remove(out.c_str());
  std::remove(err.c_str());
  return outcome;
}

std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= folders.size();) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string candidate = folders.substr(start, end - start) + "/" + name;
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

bool Exists(const std::string& path) {
  std::error_code ignored;
  return fs::exists(fs::symlink_status(path, ignored));
}

Bytes MakeRelief(const Bytes& block, std::size_t head) {
  Bytes relief(head, 0xA5);
  relief.insert(relief.end(), block.begin(), block.end());
  relief.insert(relief.end(), {0xDE, 0xAD, 0xBE, 0xEF});
  return relief;
}

Bytes BlockOf(const Bytes& pattern) {
  Bytes block(14400);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = pattern[i % pattern.size()];
  return block;
}

Bytes ModelPixels(Bytes block) {
  int max = 0;
  for (auto& b : block) {
    if (b == 255) b = 0;
    if (b > max) max = b;
  }
  Bytes pixels(block.size());
  for (std::size_t i = 0; i < block.size(); ++i) {
    if (max >= 240)
      pixels[i] = block[i];
    else if (max == 0)
      pixels[i] = 15;
    else
      pixels[i] = static_cast<std::uint8_t>(block[i] * 240 / max + 15);
  }
  return pixels;
}

Bytes ModelBitmap(const Bytes& block) {
  Bytes file = {
      'B',  'M',               // signature
      0x76, 0x3C, 0x00, 0x00,  // file size 15478
      0x00, 0x00, 0x00, 0x00,  // reserved
      0x36, 0x04, 0x00, 0x00,  // pixels at 1078
      0x28, 0x00, 0x00, 0x00,  // information header of 40 bytes
      0x78, 0x00, 0x00, 0x00,  // width 120
      0x78, 0x00, 0x00, 0x00,  // height 120, bottom row first
      0x01, 0x00,              // one plane
      0x08, 0x00,              // 8 bits per pixel
      0x00, 0x00, 0x00, 0x00,  // no compression
      0x40, 0x38, 0x00, 0x00,  // 14400 bytes of pixels
      0xC4, 0x0E, 0x00, 0x00,  // 3780 pixels per metre across
      0xC4, 0x0E, 0x00, 0x00,  // and down
      0x00, 0x01, 0x00, 0x00,  // 256 colours used
      0x00, 0x00, 0x00, 0x00,  // all of them important
  };
  for (int k = 0; k < 256; ++k) {
    const auto grey = static_cast<std::uint8_t>(k);
    file.insert(file.end(), {grey, grey, grey, 0});
  }
  const Bytes pixels = ModelPixels(block);
  file.insert(file.end(), pixels.begin(), pixels.end());
  return file;
}

int RunAsOrdinaryUser(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (::geteuid() == 0) {
      constexpr uid_t kNobody = 65534;
      if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
          ::setresuid(kNobody, kNobody, kNobody) != 0)
        ::_exit(254);
    }
    ::_exit(body());
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace ombrix::test
