#include "cli/terminal_progress.h"

#include <cstdio>

#include "cli/shown_name.h"
#include "platform/command_line.h"
#include "platform/file_name.h"
#include "platform/interrupt_cleanup.h"

namespace ombrix::cli {
namespace {

// Columns the line leaves free at the terminal's right edge: "^C", and the last column.
constexpr int kRoomLeft = 3;

// Columns a shown name takes: one per character (shown names are plain text or escaped).
std::size_t Columns(const std::string& text) {
  std::size_t columns = 0;
  for (const char c : text) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return columns;
}

// `text` without as many characters from its start as it takes to leave `columns` of them.
std::string LastColumns(const std::string& text, std::size_t columns) {
  std::size_t start = text.size();
  for (std::size_t kept = 0; start > 0 && kept < columns;) {
    --start;
    kept += (static_cast<unsigned char>(text[start]) & 0xC0) != 0x80;
  }
  return text.substr(start);
}

}  // namespace

std::string CountsLine(const BatchCounts& counts) {
  return std::to_string(counts.converted) + " converted, " + std::to_string(counts.left_alone) +
         " already right or up to date, " + std::to_string(counts.kept) + " kept (not Ombrix's), " +
         std::to_string(counts.failed) + " failed.";
}

void TerminalProgress::Show(const BatchProgress& progress) {
  if (width_ == 0 || progress.current == nullptr) return;
  const auto now = std::chrono::steady_clock::now();
  if (now < next_) return;
  next_ = now + std::chrono::milliseconds(100);

  const std::string& path = *progress.current;
  const std::size_t name_start = FileNameStart(path);
  // Without the separator after it, but a root keeps its own.
  const std::string folder = ShownName(name_start == 0   ? std::string(".")
                                       : name_start == 1 ? path.substr(0, 1)
                                                         : path.substr(0, name_start - 1));
  std::string line =
      std::to_string(progress.done) + " of " + std::to_string(progress.total) + " files done, in ";
  // The line leaves room for the "^C" a terminal echoes after it and never reaches the last
  // column, where a terminal would wrap it; a long folder loses its start, its end being what
  // tells where the batch is.
  const std::size_t room = static_cast<std::size_t>(width_ > kRoomLeft ? width_ - kRoomLeft : 1);
  const std::size_t taken = Columns(line);
  if (taken + Columns(folder) > room) {
    line += taken + 3 < room ? "..." + LastColumns(folder, room - taken - 3) : "";
  } else {
    line += folder;
  }
  if (Columns(line) > room) line.resize(room);  // a terminal too narrow for the counts: ASCII
  const std::size_t columns = Columns(line);
  // Written over the old line; what was longer is blanked.
  const std::size_t blank = shown_columns_ > columns ? shown_columns_ - columns : 0;
  // An interruption while the line is written, or any time after, takes it off with what the
  // terminal echoed.
  BlankLineOnInterrupt(columns + blank + kRoomLeft - 1);
  Print(stderr, "\r%s%*s", line.c_str(), static_cast<int>(blank), "");
  std::fflush(stderr);
  shown_columns_ = columns + blank;
}

void TerminalProgress::Erase() {
  if (shown_columns_ == 0) return;
  Print(stderr, "\r%*s\r", static_cast<int>(shown_columns_), "");
  std::fflush(stderr);
  BlankLineOnInterrupt(0);
  shown_columns_ = 0;
  // The next line of progress comes at once, not after the pause.
  next_ = {};
}

}  // namespace ombrix::cli
