// The fixtures that need POSIX: scratch folders, running commands, acting as another user.

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "platform/file_faults_posix.h"
#include "tests/test_support.h"

namespace ombrix::test {
namespace fs = std::filesystem;

ScratchFolder::ScratchFolder() {
  // mkdtemp writes the chosen name over the six X's in place, so it needs a modifiable string of
  // our own.
  std::string pattern = (fs::temp_directory_path() / "ombrix-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  // mkdtemp makes the folder for its owner alone, which would shut out the user that
  // RunAsOrdinaryUser switches to.
  fs::permissions(path_, fs::perms::all);
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  // Folders a test made read-only must be opened up again before anything in them can go.
  for (const auto& entry : fs::recursive_directory_iterator(path_, ignored)) {
    // Links are passed over because changing permissions follows them and would alter a folder
    // outside this one.
    if (entry.is_directory(ignored) && !entry.is_symlink(ignored))
      fs::permissions(entry.path(), fs::perms::all, ignored);
  }
  fs::remove_all(path_, ignored);
}

void NameEveryTemporary() {
  file_faults::Withhold(file_faults::Offer::UnnamedFiles, EOPNOTSUPP);
}

std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  // A quote cannot be escaped inside single quotes, so each one closes the word, adds \' and opens
  // it again: it's becomes 'it'\''s'.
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
  // Both files go once they are read, so that Names() does not list them afterwards.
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
    // An empty PATH entry, as between the colons of "/usr/bin::/bin", is skipped and does not
    // stand for the current folder.
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

int RunAsOrdinaryUser(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (::geteuid() == 0) {
      constexpr uid_t kNobody = 65534;
      // Groups go first and the user last: once the process has stopped being root it may no
      // longer change its groups.
      if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
          ::setresuid(kNobody, kNobody, kNobody) != 0)
        ::_exit(254);
    }
    ::_exit(body());
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  // An exit status carries only eight bits, so body should return 0 to 255, and not 254, which
  // reports that the switch of user failed.
  return WEXITSTATUS(status);
}

bool MakeFolderLink(const std::string& link, const std::string& target) {
  // symlink takes the target first, the reverse of this function's order.
  return ::symlink(target.c_str(), link.c_str()) == 0;
}

int AccessDeniedError() {
  return EACCES;
}

}  // namespace ombrix::test
