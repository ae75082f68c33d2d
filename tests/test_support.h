#pragma once

// Small fixtures made by the tests themselves: a scratch folder, relief files, a plain model of
// the pixel rule to compare against, and a way to act as an ordinary user.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace ombrix::test {

using Bytes = std::vector<std::uint8_t>;

// A fresh folder, removed with everything in it when the object goes. Ordinary users may enter
// it and create files in it, so that RunAsOrdinaryUser can work there.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // The names in the folder, sorted.
  std::vector<std::string> Names() const;

 private:
  std::string path_;
};

// A UTF-8 path as the standard library takes it, and back: on Windows its plain strings are in
// the ANSI code page, not UTF-8.
std::filesystem::path FsPath(const std::string& path);
std::string Utf8(const std::filesystem::path& path);

void WriteFile(const std::string& path, const Bytes& bytes);
Bytes ReadFile(const std::string& path);
std::string ReadText(const std::string& path);
bool Exists(const std::string& path);

// `text` as one word for the shell.
std::string ShellQuoted(const std::string& text);

struct CommandOutcome {
  int status;  // -1 when the command did not end normally
  std::string out;
  std::string err;
};

// The full path of an installed program found through PATH, or "" when there is none.
std::string FindProgram(const std::string& name);

// Runs a shell command line in `folder` with no input, and collects what it printed.
CommandOutcome RunInFolder(const std::string& command_line, const ScratchFolder& folder);

// A relief file's bytes: `head` bytes of filler, the 14400-byte preview, then four tail bytes.
Bytes MakeRelief(const Bytes& block, std::size_t head = 0);

// A 14400-byte block filled with `pattern` repeated.
Bytes BlockOf(const Bytes& pattern);

// The pixel rule written as plainly as it is said, for comparison.
Bytes ModelPixels(Bytes block);

// The whole bitmap file the model expects for a block, header and palette spelled out by hand.
Bytes ModelBitmap(const Bytes& block);

// An old bitmap to be replaced: one this program wrote (its header and grey palette), its pixels
// all `fill`.
Bytes OldBitmap(std::uint8_t fill);

// A block whose rows all differ, whose left and right differ, with 255s to mend, bright enough
// to be copied or dim enough to be stretched: a picture upside down or mirrored cannot pass for
// it.
Bytes AsymmetricBlock(bool bright);

// The picture of a bitmap's pixels as a viewer shows it: its rows turned, top row first.
Bytes ViewedRows(const Bytes& bitmap_pixels);

// The plain area average of a 120 x 120 picture scaled to side x side: each picture pixel spread
// evenly over its square, each smaller pixel (row, column) the mean of what falls in its square.
double ModelAreaAverage(const Bytes& picture, int side, int row, int column);

// From now until file_faults::Clear(), every temporary file this process makes has a name in its
// folder, so that a test can count them: the POSIX file layer makes them without one where the
// file system allows, Windows always names them.
void NameEveryTemporary();

// The workers a batch takes when the user names none, as ombrix-convert --help and the README
// tell it: two per core, at least two, at most eight.
unsigned PromisedWorkers();

// Runs `body` in a child process as an ordinary user (nobody) when the tests run as root, where
// permissions would not apply; as the current user otherwise. Returns what `body` returned, or
// -1 when the child did not end normally.
int RunAsOrdinaryUser(const std::function<int()>& body);

// Makes `link` a symbolic link to the folder `target`; false when the system would not.
bool MakeFolderLink(const std::string& link, const std::string& target);

// The system's own error number for "access denied", for refusals planted through the file
// layer's seam (EACCES here, ERROR_ACCESS_DENIED on Windows).
int AccessDeniedError();

}  // namespace ombrix::test
