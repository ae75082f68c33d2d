// ombrix-thumbnailer: a relief's preview as a PNG thumbnail, run by file managers through
// share/thumbnailers/ombrix.thumbnailer on files they have not checked; with --check, why a
// relief's thumbnail does or does not show.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "cli/shown_name.h"
#include "cli/standard_output.h"
#include "cli/thumbnail_check.h"
#include "cli/usage.h"
#include "convert/preview_thumbnail.h"
#include "platform/command_line.h"
#include "platform/in_out_error.h"
#include "platform/interrupt_cleanup.h"

namespace {

// Writes one relief's preview as a PNG of a bounded size, or with --check prints why the thumbnail
// shows or not. Parsing only collects the size's text, the check flag and the file names; main
// judges them together afterwards, because the two modes need different arguments. Wrong usage is
// settled before either file is touched, and a failure while writing is turned into a message and
// exit status 1.
constexpr int kExitFailure = 1;
constexpr char kProgram[] = "ombrix-thumbnailer";

const char kUsage[] =
    "Usage: ombrix-thumbnailer -s SIZE [--] INPUT OUTPUT\n"
    "  or:  ombrix-thumbnailer --check FILE\n"
    "Write the preview picture of the Carvex relief file INPUT as a grey PNG file OUTPUT of at\n"
    "most SIZE x SIZE pixels: the picture is 120 x 120 and only ever scaled down.\n"
    "\n"
    "  -s, --size SIZE  the largest side wanted, a positive whole number\n"
    "      --check      tell why FILE's thumbnail shows in the file managers or what stops\n"
    "                   it: its type, the thumbnailer entry and program, GNOME's sandbox, a\n"
    "                   failure remembered in the thumbnail cache, GNOME's and Dolphin's\n"
    "                   settings; one line each, then a verdict\n"
    "  -h, --help       show this help and exit\n"
    "      --version    show the version and exit\n"
    "\n"
    "OUTPUT is replaced only by a complete picture; after a failure nothing is written.\n"
    "Exit status: 0 written (--check: the thumbnail should appear), 1 a file failed (--check:\n"
    "something stops it), 2 wrong usage.\n";

// Its result is the exit status for wrong usage, returned from main or carried out of the option
// lambda.
int UsageError(const std::string& complaint) {
  return ombrix::cli::UsageError(kProgram, complaint);
}

// A size of digits only, at least 1. Anything past the preview's side means the whole preview,
// so a long number is held at a bound instead of overflowing.
std::optional<int> ParseSize(const char* text) {
  // The bound also keeps the next step within an int: 1048576 * 10 + 9 is 10485769.
  constexpr int kBound = 1 << 20;
  if (*text == '\0') return std::nullopt;
  int size = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    // Signs, spaces and points are refused too, so "+5" and "1.5" are not sizes.
    if (*c < '0' || *c > '9') return std::nullopt;
    // "128" grows as 1, 12, 128. "3000000" reaches 300000 and is then held at 1048576, where
    // further digits leave it.
    size = std::min(kBound, size * 10 + (*c - '0'));
  }
  // Catches "0" and also "000"; leading zeros before another digit do no harm.
  if (size == 0) return std::nullopt;
  return size;
}

}  // namespace

int main(int argc, char** argv) {
  ombrix::OpenStandardStreams();
  ombrix::InstallInterruptCleanup();
  // nullptr means that no size was given, which differs from an empty one: the first is missing,
  // the second is refused by ParseSize.
  const char* size_text = nullptr;
  bool check = false;
  std::vector<std::string> files;
  const auto option = [&](int& i) -> ombrix::cli::OptionOutcome {
    if (std::strcmp(argv[i], "--check") == 0) {
      check = true;
      return ombrix::cli::OptionOutcome::Taken();
    }
    const auto value = ombrix::cli::OptionValue("-s", "--size", argc, argv, i);
    if (!value) return ombrix::cli::OptionOutcome::Unknown();
    if (*value == nullptr)
      return {.exit =
                  UsageError("option " + ombrix::cli::QuotedArgument(argv[i]) + " needs a SIZE")};
    // Kept as text, so that a size beside --check is refused for being there, whatever it says.
    // When the option is repeated, the last one counts.
    size_text = *value;
    return ombrix::cli::OptionOutcome::Taken();
  };
  if (const std::optional<int> exit =
          ombrix::cli::ReadArguments(kProgram, kUsage, argc, argv, files, option))
    return *exit;
  // Comes before the tests below, which demand a size and two files and would turn down a correct
  // --check call.
  if (check) {
    if (size_text != nullptr) return UsageError("--check takes no SIZE");
    if (files.size() != 1) return UsageError("--check takes exactly one FILE");
    const bool shows = ombrix::cli::CheckThumbnail(files[0], stdout);
    // The report went to standard output, so the status passes through FinishStandardOutput before
    // the program ends.
    return ombrix::cli::FinishStandardOutput(kProgram, shows ? 0 : kExitFailure);
  }
  if (size_text == nullptr) return UsageError("no SIZE given (-s SIZE)");
  const std::optional<int> size = ParseSize(size_text);
  if (!size)
    return UsageError("SIZE must be a positive whole number, not " +
                      ombrix::cli::QuotedArgument(size_text));
  if (files.size() != 2) return UsageError("give exactly one INPUT and one OUTPUT");

  try {
    ombrix::WriteReliefThumbnail(files[0], files[1], *size);
  } catch (const ombrix::EInOutError& error) {
    // The message may start with either file's name, so both are offered; WithShownName rewrites
    // the longest one that leads it, followed by a colon and a space, and leaves other messages
    // unchanged.
    ombrix::cli::ReportFailure(kProgram,
                               ombrix::cli::WithShownName(error.what(), {files[0], files[1]}),
                               ombrix::PlainWords(error));
    return kExitFailure;
  } catch (const std::exception& error) {
    ombrix::cli::ReportFailure(kProgram, error.what());
    return kExitFailure;
  }
  return 0;
}
