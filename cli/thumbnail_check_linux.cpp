/*
 * Follows one relief through the conditions for a thumbnail on a Linux desktop and reports each on
 * a shared CheckReport. The path is resolved first, since the other checks work on the real file.
 * Its type by name comes next, and decides whether the thumbnailer entry found afterwards is also
 * tried out on the file. Remembered failures, GNOME's settings and Dolphin's plugin are then
 * looked at independently, so one run can report several obstacles. What is not installed, such as
 * GNOME's schemas or Dolphin, gets a note instead of counting as an obstacle.
 */
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/thumbnail_cache_name.h"
#include "cli/thumbnail_check.h"
#include "cli/thumbnail_check_report.h"

extern char** environ;

namespace ombrix::cli {
namespace {

constexpr char kReliefType[] = "application/x-carvex-relief";
// The KDE plugin's file and id, as the ombrix-kde package installs it.
constexpr char kKdePlugin[] = "ombrixthumbnail";

// A variable that is set but empty counts as unset, so `otherwise` applies to both.
std::string Environment(const char* name, const std::string& otherwise = {}) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : otherwise;
}

// Empty parts are dropped: "a;b;" gives two parts, and an empty text gives none.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::istringstream stream(text);
  for (std::string part; std::getline(stream, part, separator);)
    if (!part.empty()) parts.push_back(part);
  return parts;
}

// A path as a shell command line takes it, for the commands the report suggests.
std::string ShellQuoted(const std::string& text) {
  // Inside single quotes the shell treats no character specially except the closing quote. A quote
  // in the text therefore ends the quoting, is written escaped, and starts it again: it's becomes
  // 'it'\''s'.
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

bool IsExecutableFile(const std::string& path) {
  struct stat status;
  // The regular-file test is needed because folders usually carry the execute bit too, and would
  // pass access alone.
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

// A program named as the desktop names it: by its path, or found on PATH.
std::optional<std::string> FindProgram(const std::string& name) {
  // A name with a slash is never searched for on PATH, as in a shell.
  if (name.find('/') != std::string::npos)
    return IsExecutableFile(name) ? std::optional(name) : std::nullopt;
  for (const std::string& folder : Split(Environment("PATH"), ':'))
    if (IsExecutableFile(folder + "/" + name)) return folder + "/" + name;
  return std::nullopt;
}

// The folders the desktop's data files are read from, the user's own first.
std::vector<std::string> DataFolders() {
  // The order matters to the callers: both the type search and the entry search stop at the first
  // folder that gives an answer.
  std::vector<std::string> folders = {
      Environment("XDG_DATA_HOME", Environment("HOME") + "/.local/share")};
  for (const std::string& folder :
       Split(Environment("XDG_DATA_DIRS", "/usr/local/share:/usr/share"), ':'))
    folders.push_back(folder);
  return folders;
}

// A desktop key file: group -> key -> value.
using KeyFile = std::map<std::string, std::map<std::string, std::string>>;

// A file that cannot be opened reads as an empty one. Keys that come before any group header are
// kept under the empty group name.
KeyFile ReadKeyFile(const std::string& path) {
  KeyFile file;
  std::ifstream stream(path);
  std::string group;
  for (std::string line; std::getline(stream, line);) {
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      // For "[Thumbnailer Entry]" the bracket is at 18, so 17 characters are taken from position
      // 1.
      group = line.substr(1, line.find(']') - 1);
      continue;
    }
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    auto key = line.substr(0, equals);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    auto value = line.substr(equals + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    // emplace leaves an existing value alone, so the first of two equal keys in a group wins.
    file[group].emplace(key, value);
  }
  return file;
}

// An Exec line's words; double quotes group a word, as in the thumbnailer entries written here.
std::vector<std::string> ExecWords(const std::string& exec) {
  std::vector<std::string> words;
  std::string word;
  // `in_word` is kept apart from the word's text so that "" in the line still yields a word, an
  // empty one. A quote in mid-word does not split it: a"b c"d is the single word ab cd.
  bool quoted = false, in_word = false;
  for (std::size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    if (c == '"') {
      quoted = !quoted;
      in_word = true;
    } else if (c == '\\' && quoted && i + 1 < exec.size()) {
      // Only within quotes does a backslash make the next character literal; elsewhere it is an
      // ordinary character.
      word += exec[++i];
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

// The type shared-mime-info gives a file by its name: the heaviest glob that matches (a longer
// one among equals), from the first data folder whose database has one. Reliefs carry no
// contents that a type is told by, so the name decides.
struct NamedType {
  // The glob and database are carried along only so that the report can say where the type came
  // from.
  std::string type, glob, database;
};

// `any_database` tells the two empty results apart: no database could be opened at all, or those
// that were have no matching glob. CheckType gives different advice for each.
std::optional<NamedType> TypeByName(const std::string& path, bool& any_database) {
  const std::string name = path.substr(path.rfind('/') + 1);
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  any_database = false;
  for (const std::string& folder : DataFolders()) {
    const std::string database = folder + "/mime/globs2";
    std::ifstream globs(database);
    if (!globs) continue;
    any_database = true;
    std::optional<NamedType> best;
    int best_weight = -1;
    for (std::string line; std::getline(globs, line);) {
      if (line.empty() || line[0] == '#') continue;
      // A line reads weight:type:glob, with optional flags after it, as in 50:image/png:*.png.
      const std::vector<std::string> fields = Split(line, ':');
      if (fields.size() < 3) continue;
      const bool case_sensitive = fields.size() > 3 && fields[3].find("cs") != std::string::npos;
      const std::string& glob = fields[2];
      // The name is lowercased unless the glob is flagged "cs", so PHOTO.PNG matches *.png. A
      // flagged glob sees the name as it is spelled.
      if (::fnmatch(glob.c_str(), (case_sensitive ? name : lower).c_str(), 0) != 0) continue;
      const int weight = std::atoi(fields[0].c_str());
      // With two globs of weight 50, *.tar.gz (8 characters) beats *.gz (4), whichever comes
      // first. On a full tie the earlier line stays.
      if (weight > best_weight || (weight == best_weight && glob.size() > best->glob.size())) {
        best = NamedType{fields[1], glob, database};
        best_weight = weight;
      }
    }
    // A match here ends the search even when a later folder holds a heavier glob; weights are
    // compared within one database only.
    if (best) return best;
  }
  return std::nullopt;
}

// Returns true only for the relief type. CheckEntry takes that as leave to run the thumbnailer on
// the file.
bool CheckType(const std::string& file, CheckReport& report) {
  bool any_database = false;
  const std::optional<NamedType> named = TypeByName(file, any_database);
  if (!any_database) {
    report.Stops("type",
                 "no MIME database (mime/globs2) in the data folders: install "
                 "shared-mime-info");
  } else if (!named) {
    report.Stops("type", std::string("shared-mime-info knows no type for this name: the relief "
                                     "type is missing (ombrix-relief.xml in mime/packages, then "
                                     "update-mime-database)"));
  } else if (named->type != kReliefType) {
    report.Stops("type", "shared-mime-info names it " + named->type + " (by " + named->glob +
                             "), not " + kReliefType +
                             ": file managers do not ask Ombrix for "
                             "its thumbnail");
  } else {
    report.Fine("type",
                std::string(kReliefType) + " (by " + named->glob + " in " + named->database + ")");
    return true;
  }
  return false;
}

// The thumbnailer entry that file managers use for reliefs: the first one naming the type, the
// user's folder first.
struct Entry {
  // The entry file itself, which the report names; the program may be anywhere else.
  std::string path;
  std::vector<std::string> exec;
  std::string program;  // as the entry names it
};

std::optional<Entry> FindEntry() {
  for (const std::string& folder : DataFolders()) {
    const std::string entries = folder + "/thumbnailers";
    DIR* directory = ::opendir(entries.c_str());
    if (directory == nullptr) continue;
    std::vector<std::string> names;
    while (const dirent* item = ::readdir(directory)) {
      const std::string name = item->d_name;
      // The suffix has 12 characters, so a file called just ".thumbnailer" is passed over.
      if (name.size() > 12 && name.ends_with(".thumbnailer")) names.push_back(name);
    }
    ::closedir(directory);
    // readdir promises no order. Sorting makes the choice between two entries for the type the
    // same on each run.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      KeyFile keys = ReadKeyFile(entries + "/" + name);
      // Looking up a missing group or key creates it empty, so an incomplete entry simply yields
      // no types and is skipped.
      auto& group = keys["Thumbnailer Entry"];
      const std::vector<std::string> types = Split(group["MimeType"], ';');
      if (std::find(types.begin(), types.end(), kReliefType) == types.end()) continue;
      Entry entry{entries + "/" + name, ExecWords(group["Exec"]), group["TryExec"]};
      // Without a TryExec key, the first word of Exec names the program to look for.
      if (entry.program.empty() && !entry.exec.empty()) entry.program = entry.exec[0];
      return entry;
    }
  }
  return std::nullopt;
}

// Runs the entry as a file manager does, into a folder of its own; the first line the program
// wrote on failure, or nothing when it drew the picture.
std::optional<std::string> DrawWith(const Entry& entry, const std::string& program,
                                    const std::string& file) {
  std::string folder_template = Environment("TMPDIR", "/tmp") + "/ombrix-check-XXXXXX";
  // mkdtemp writes the chosen name over the XXXXXX in place and makes the folder accessible to
  // this user only, so the fixed file names inside cannot clash with another run's.
  if (::mkdtemp(folder_template.data()) == nullptr) return "no temporary folder to draw into";
  const std::string folder = folder_template;
  const std::string picture = folder + "/thumbnail.png";
  const std::string messages = folder + "/messages";
  std::vector<std::string> words;
  for (std::size_t i = 0; i < entry.exec.size(); ++i) {
    // The first word gives way to the path FindProgram settled on, so argv[0] and the program
    // started agree.
    std::string word = i == 0 ? program : entry.exec[i];
    for (const auto& [field, value] : {std::pair<std::string, std::string>{"%s", "128"},
                                       {"%i", file},
                                       {"%o", picture},
                                       {"%u", FileUri(file)}}) {
      // The search resumes after the inserted value. Otherwise a file whose own path contains %i
      // would be expanded into itself without end.
      for (auto at = word.find(field); at != std::string::npos; at = word.find(field, at))
        word.replace(at, 2, value), at += value.size();
    }
    words.push_back(word);
  }
  // These pointers lead into `words`, which must stay unchanged until the child has been started.
  // posix_spawn finds the end of the list by the null pointer.
  std::vector<char*> arguments;
  for (std::string& word : words) arguments.push_back(word.data());
  arguments.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, messages.c_str(), O_WRONLY | O_CREAT, 0600);
  // The actions run in the order they are added: descriptor 1 is the messages file by now, so
  // errors and ordinary output end up in the same file.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t child = 0;
  // `program` already holds a path, so the variant that searches PATH is not needed. The result is
  // an error number, which is why the failure text below is made from it and not from errno.
  const int spawned =
      ::posix_spawn(&child, program.c_str(), &actions, nullptr, arguments.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  // Only a child that was started is waited for; a signal that interrupts the wait just repeats
  // it.
  if (spawned == 0)
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  std::optional<std::string> failure;
  struct stat drawn;
  // Exit status 0 is not enough: the picture must also exist and have contents, since a program
  // can end normally without drawing.
  if (spawned != 0) {
    failure = std::string("it could not be started: ") + std::strerror(spawned);
  } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
             ::stat(picture.c_str(), &drawn) != 0 || drawn.st_size == 0) {
    // The messages are read here because both files are removed before returning; rmdir works only
    // on an emptied folder.
    std::ifstream said(messages);
    std::string line;
    std::getline(said, line);
    failure = line.empty() ? "it drew no picture" : line;
  }
  ::unlink(picture.c_str());
  ::unlink(messages.c_str());
  ::rmdir(folder.c_str());
  return failure;
}

// Each step needs the one before it: without an entry there is no program to look for, and without
// a program nothing to place or run. Hence the early returns.
void CheckEntry(const std::string& file, bool relief_type, CheckReport& report) {
  const std::optional<Entry> entry = FindEntry();
  if (!entry) {
    std::string folders;
    for (const std::string& folder : DataFolders()) folders += " " + folder + "/thumbnailers";
    report.Stops("thumbnailer",
                 std::string("no thumbnailer entry for ") + kReliefType + " in" + folders);
    return;
  }
  const std::optional<std::string> program = FindProgram(entry->program);
  if (!program) {
    report.Stops("thumbnailer", entry->path + " names " + entry->program +
                                    ", which is not a program that can be run");
    return;
  }
  report.Fine("thumbnailer", entry->path + " runs " + *program);

  // GNOME's thumbnail factory runs thumbnailers in a sandbox that shows the system's own
  // folders only.
  char resolved[PATH_MAX];
  // Links are followed, because the place of the real file counts: a link in /usr/bin to a program
  // under /opt is judged as /opt. If resolving fails, the path found is judged as it stands.
  const std::string real = ::realpath(program->c_str(), resolved) ? resolved : *program;
  bool system_folder = false;
  for (const char* root : {"/usr/", "/bin/", "/sbin/", "/lib/", "/lib64/"})
    system_folder = system_folder || real.starts_with(root);
  if (system_folder)
    report.Fine("sandbox", real + " is under /usr, where GNOME Files' sandbox runs thumbnailers");
  else
    report.Stops("sandbox", real +
                                " is outside /usr: GNOME Files runs thumbnailers in a sandbox "
                                "that cannot start it (install under /usr or /usr/local)");

  // A file of another type would not be handed to this thumbnailer, so trying it would say nothing
  // about the desktop.
  if (!relief_type) return;
  if (const std::optional<std::string> failure = DrawWith(*entry, *program, file))
    report.Stops("drawing", "the thumbnailer draws no thumbnail of this file: " + *failure);
  else
    report.Fine("drawing", "the thumbnailer draws its thumbnail");
}

// The text a PNG file carries under `key` (an uncompressed tEXt chunk), as the thumbnail cache
// writes its Thumb:: keys.
std::optional<std::string> PngText(const std::string& path, const std::string& key) {
  // A file that cannot be read gives empty contents, and so no text.
  std::ifstream png(path, std::ios::binary);
  std::string contents((std::istreambuf_iterator<char>(png)), std::istreambuf_iterator<char>());
  // Chunks start after the 8-byte signature. Each has a 4-byte length, a 4-byte type, the data and
  // a 4-byte checksum, so 12 bytes besides the data: a chunk with 5 bytes of data moves `at` on by
  // 17.
  for (std::size_t at = 8; at + 12 <= contents.size();) {
    std::uint32_t length = 0;
    for (int i = 0; i < 4; ++i)
      length = (length << 8) | static_cast<std::uint8_t>(contents[at + i]);
    // Subtracting from the size, which the loop condition keeps from going below zero, avoids an
    // overflow in the sum. A length that runs past the end stops the walk.
    if (length > contents.size() - at - 12) break;
    if (contents.compare(at + 4, 4, "tEXt") == 0) {
      const std::string chunk = contents.substr(at + 8, length);
      // Key and text are parted by a zero byte, and the whole key must match, not just its
      // beginning.
      const auto separator = chunk.find('\0');
      if (separator != std::string::npos && chunk.compare(0, separator, key) == 0)
        return chunk.substr(separator + 1);
    }
    at += 12 + length;
  }
  return std::nullopt;
}

// Each program that makes thumbnails keeps its failures in a folder of its own under "fail", so
// the same entry name is looked for in all of them.
void CheckCachedFailure(const std::string& file, const struct stat& status, CheckReport& report) {
  const std::string failures =
      Environment("XDG_CACHE_HOME", Environment("HOME") + "/.cache") + "/thumbnails/fail";
  const std::string name = ThumbnailCacheName(FileUri(file));
  DIR* directory = ::opendir(failures.c_str());
  std::vector<std::string> found;
  if (directory != nullptr) {
    while (const dirent* item = ::readdir(directory)) {
      const std::string owner = item->d_name;
      if (owner == "." || owner == "..") continue;
      const std::string path = failures + "/" + owner + "/" + name;
      if (::access(path.c_str(), F_OK) == 0) found.push_back(path);
    }
    ::closedir(directory);
  }
  for (const std::string& path : found) {
    // A failure recorded for an older version of the file is tried again.
    const std::optional<std::string> mtime = PngText(path, "Thumb::MTime");
    // Whole seconds are compared, as text. An entry without the key cannot be shown to be
    // outdated, so it counts as a current failure.
    if (mtime && *mtime != std::to_string(status.st_mtim.tv_sec)) {
      report.Note("cached failure", path +
                                        " is for an older version of the file: it is tried "
                                        "again");
      continue;
    }
    report.Stops("cached failure", "an earlier failure is remembered in " + path +
                                       ": file managers do not try again until it is removed "
                                       "(rm " +
                                       ShellQuoted(path) + ")");
  }
  // Outdated entries were noted above, so this line appears only when no entry exists at all.
  if (found.empty()) report.Fine("cached failure", "none for this file in " + failures);
}

// A value of GNOME's settings, as gsettings prints it, or nothing where GNOME's schemas or
// gsettings are not installed.
std::optional<std::string> GnomeSetting(const std::string& schema, const std::string& key) {
  if (!FindProgram("gsettings")) return std::nullopt;
  // Both names go to the shell unquoted, so callers must pass plain constants, as
  // CheckGnomeSettings does.
  const std::string command = "gsettings get " + schema + " " + key + " 2>/dev/null";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string value;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) value += buffer;
  // gsettings exits with an error for an unknown schema or key, which therefore reads the same as
  // gsettings not being installed.
  if (::pclose(pipe) != 0) return std::nullopt;
  while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.pop_back();
  // Strings keep the single quotes gsettings prints around them, so callers compare with "'never'"
  // and not "never".
  return value;
}

// A network file system, as GIO counts one remote.
std::optional<std::string> NetworkFileSystem(const std::string& file) {
  struct statfs system;
  if (::statfs(file.c_str(), &system) != 0) return std::nullopt;
  // The cast makes values with the top bit set, such as 0xff534d42, match even where f_type is a
  // signed type.
  switch (static_cast<std::uint32_t>(system.f_type)) {
    case 0x6969:
      return "NFS";
    case 0x517b:
      return "SMB";
    case 0xff534d42:
      return "CIFS";
    case 0xfe534d42:
      return "SMB";
    case 0x5346414f:
      return "AFS";
    case 0x564c:
      return "NCP";
    case 0x01021997:
      return "9P";
    default:
      return std::nullopt;
  }
}

// Settings that could not be read are empty and compare unequal to any text, so each test below
// passes over them without a check of its own.
void CheckGnomeSettings(const std::string& file, const struct stat& status, CheckReport& report) {
  const std::optional<std::string> disable_all =
      GnomeSetting("org.gnome.desktop.thumbnailers", "disable-all");
  const std::optional<std::string> shown =
      GnomeSetting("org.gnome.nautilus.preferences", "show-image-thumbnails");
  const std::optional<std::string> limit =
      GnomeSetting("org.gnome.nautilus.preferences", "thumbnail-limit");
  const std::optional<std::string> disabled =
      GnomeSetting("org.gnome.desktop.thumbnailers", "disable");
  // One readable setting is enough to go on; the note is for a system where none of the four can
  // be read.
  if (!disable_all && !disabled && !shown && !limit) {
    report.Note("GNOME settings", "none installed here (no gsettings or no GNOME schemas)");
    return;
  }
  if (disable_all == "false") report.Fine("GNOME settings", "GNOME's thumbnailers are switched on");
  if (disable_all == "true") {
    report.Stops("GNOME settings",
                 "every thumbnailer is switched off (gsettings set "
                 "org.gnome.desktop.thumbnailers disable-all false)");
  }
  // The list prints like ['image/png', 'image/gif']. Searching with the quotes included keeps a
  // longer type name that contains this one from matching.
  if (disabled && disabled->find(std::string("'") + kReliefType + "'") != std::string::npos)
    report.Stops("GNOME settings", std::string(kReliefType) +
                                       " is in the thumbnailers' disable "
                                       "list (org.gnome.desktop."
                                       "thumbnailers disable)");
  // Empty also when the file system cannot be queried, in which case the file is treated as local.
  const std::optional<std::string> network = NetworkFileSystem(file);
  if (shown == "'never'") {
    report.Stops("GNOME settings",
                 "GNOME Files shows no thumbnails (gsettings set "
                 "org.gnome.nautilus.preferences show-image-thumbnails "
                 "local-only)");
  } else if (shown == "'local-only'" && network) {
    report.Stops("GNOME settings",
                 "GNOME Files shows thumbnails of local files only, and this "
                 "file is on a network share (" +
                     *network +
                     "): gsettings set org.gnome.nautilus.preferences "
                     "show-image-thumbnails always");
  } else if (shown) {
    // With 'local-only', this branch is reached only if no network file system was recognised;
    // with 'always', a network one is just mentioned.
    report.Fine("GNOME settings",
                "GNOME Files shows thumbnails " +
                    std::string(shown == "'always'" ? "of every file" : "of local files") +
                    (network ? " (this one is on " + *network + ")" : ""));
  }
  if (limit) {
    // gsettings prints the type before the number: "uint64 50" gives "50". Without a space,
    // find_last_of returns npos, and adding 1 wraps to 0, so the whole text is kept.
    const std::string digits = limit->substr(limit->find_last_of(' ') + 1);
    const unsigned long long megabytes = std::strtoull(digits.c_str(), nullptr, 10);
    const auto file_size = static_cast<unsigned long long>(status.st_size);
    // A limit of 50 allows 52428800 bytes, and a file of exactly that size still passes.
    if (file_size > megabytes * 1024 * 1024)
      report.Stops("GNOME size limit",
                   "the file is larger than GNOME Files' limit of " + std::to_string(megabytes) +
                       " MB (gsettings set org.gnome.nautilus.preferences thumbnail-limit N)");
    else
      report.Fine("GNOME size limit",
                  "the file is within GNOME Files' limit of " + std::to_string(megabytes) + " MB");
  }
}

void CheckKde(CheckReport& report) {
  if (!FindProgram("dolphin")) {
    report.Note("Dolphin", "not installed here: nothing to check for it");
    return;
  }
  // Folders from the environment come before the usual ones, and the first readable plugin among
  // them is the one reported.
  std::vector<std::string> folders = Split(Environment("QT_PLUGIN_PATH"), ':');
  for (const char* folder :
       {"/usr/lib/x86_64-linux-gnu/qt5/plugins", "/usr/lib/qt5/plugins", "/usr/lib64/qt5/plugins"})
    folders.push_back(folder);
  std::optional<std::string> plugin;
  for (const std::string& folder : folders) {
    const std::string path = folder + "/kf5/thumbcreator/" + kKdePlugin + ".so";
    if (!plugin && ::access(path.c_str(), R_OK) == 0) plugin = path;
  }
  if (!plugin) {
    report.Stops("Dolphin", "no relief plugin for Dolphin's previews: install ombrix-kde");
    return;
  }
  // The plugins Dolphin's preview settings switch on; without the key, every installed one.
  const std::string settings =
      Environment("XDG_CONFIG_HOME", Environment("HOME") + "/.config") + "/kdeglobals";
  KeyFile keys = ReadKeyFile(settings);
  // A missing settings file or group gives an empty map here, so the key is not found and the
  // plugin counts as switched on.
  const auto& previews = keys["PreviewSettings"];
  const auto chosen = previews.find("Plugins");
  if (chosen != previews.end()) {
    const std::vector<std::string> plugins = Split(chosen->second, ',');
    // Whole names are compared, and a key that is present but empty switches this plugin off too.
    if (std::find(plugins.begin(), plugins.end(), kKdePlugin) == plugins.end()) {
      report.Stops("Dolphin", *plugin +
                                  " is installed but off in Dolphin's preview settings "
                                  "(Configure Dolphin > Interface > Previews: tick Carvex "
                                  "reliefs)");
      return;
    }
  }
  report.Fine("Dolphin", *plugin +
                             " is installed and on in Dolphin's preview settings (the "
                             "folder's own Preview switch must be on too)");
}

}  // namespace

// The checks do not stop at the first obstacle, so a user can see and remove them all after one
// run.
bool CheckThumbnail(const std::string& file, std::FILE* out) {
  CheckReport report(out);
  char resolved[PATH_MAX];
  struct stat status;
  // realpath runs first, and stat only if it succeeds, so errno belongs to the call that failed. A
  // missing file ends the inspection, as the other checks need its path and status.
  if (::realpath(file.c_str(), resolved) == nullptr || ::stat(resolved, &status) != 0) {
    report.Stops("file", file + ": " + std::strerror(errno));
  } else {
    // From here on the absolute path is used, which FileUri needs and which the thumbnailer
    // receives.
    const std::string path = resolved;
    const bool relief_type = CheckType(path, report);
    CheckEntry(path, relief_type, report);
    CheckCachedFailure(path, status, report);
    CheckGnomeSettings(path, status, report);
    CheckKde(report);
  }
  return report.Verdict();
}

}  // namespace ombrix::cli
