// ombrix-catalogue: a printable PDF catalogue of reliefs from the command line.

#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "cli/shown_name.h"
#include "cli/usage.h"
#include "convert/batch_workers.h"
#include "convert/relief_list.h"
#include "platform/command_line.h"
#include "platform/folder_listing.h"
#include "platform/in_out_error.h"
#include "platform/interrupt_cleanup.h"

namespace {

// Turns the command line into settings and a list of names, then lets one walk over those names
// feed the writing of a single PDF. main hands ReadArguments a lambda that fills options,
// list_options and catalogue by reference, so these are complete only once parsing has ended. A
// relief that fails is reported through options.on_failure and the work goes on, while an
// exception means that the catalogue as a whole was not written. Either way the exit status is 1;
// wrong usage goes through UsageError instead.
constexpr int kExitFailure = 1;
constexpr char kProgram[] = "ombrix-catalogue";
constexpr char kDefaultOutput[] = "catalogue.pdf";

// The defaults are spelled out by hand in this text: catalogue.pdf repeats kDefaultOutput, so the
// two have to change together.
const char kUsage[] =
    "Usage: ombrix-catalogue [-r|--recursive] [-o FILE.pdf|--output FILE.pdf] [-f|--force]\n"
    "                        [--paper a4|letter] [--title TEXT] [-j N|--jobs N] [--]\n"
    "                        RELIEF|FOLDER...\n"
    "Write a printable catalogue of Carvex relief files (.rlf): a PDF file whose pages show\n"
    "each relief's preview picture as a viewer shows its bitmap, with the file's name under it,\n"
    "in the order ombrix-convert converts them, and the folder's path wherever it changes. The\n"
    "first page has the title, the date and the number of reliefs. Nothing is written beside\n"
    "the reliefs.\n"
    "\n"
    "  -r, --recursive     list the reliefs in the trees of the folders named, as\n"
    "                      ombrix-convert -r does\n"
    "  -o, --output FILE   write the catalogue to FILE (default: catalogue.pdf in the current\n"
    "                      folder)\n"
    "  -f, --force         replace the output file even when it is not a catalogue this program\n"
    "                      wrote (one that is, or an empty file, is always replaced)\n"
    "      --paper SIZE    a4 (default) or letter\n"
    "      --title TEXT    the title on the first page (default: the name of the first folder\n"
    "                      named, or of the folder that holds the first relief)\n"
    "  -j, --jobs N        read N reliefs at once (default: two per core, at most 8); the\n"
    "                      pictures keep their order\n"
    "  -h, --help          show this help and exit\n"
    "      --version       show the version and exit\n"
    "\n"
    "A relief that cannot be read gets a tile with its name and the reason, is reported as\n"
    "'ombrix-catalogue: FILE: MESSAGE', and the catalogue goes on. The catalogue file appears\n"
    "whole or not at all.\n"
    "Exit status: 0 every relief shown, 1 a relief failed or the catalogue was not written,\n"
    "2 wrong usage.\n";

// Binds the program's name. The int that comes back is an exit status, which main returns directly
// and the option lambda wraps in OptionOutcome::End.
int UsageError(const std::string& complaint) {
  return ombrix::cli::UsageError(kProgram, complaint);
}

// The value of a long option without a short form, as OptionValue reads one: "--name=V" or
// "--name V" (nullptr when it is missing); nothing when argv[index] is another option.
std::optional<const char*> LongValue(const char* name, int argc, char** argv, int& index) {
  // For --paper the length is 7: "--paper=a4" has '=' at index 7 and its value starts at 8,
  // "--paper a4" ends at 7 and takes the next argument, and "--papers" has an 's' there, so it
  // counts as another option.
  const std::size_t length = std::strlen(name);
  const char* argument = argv[index];
  if (std::strncmp(argument, name, length) != 0) return std::nullopt;
  if (argument[length] == '=') return argument + length + 1;
  if (argument[length] != '\0') return std::nullopt;
  // Moving index consumes the value, which would otherwise be read as an argument of its own. The
  // next argument is taken even when it starts with a dash; at the end of argv index stays where
  // it is.
  return index + 1 < argc ? argv[++index] : nullptr;
}

// Folds only A to Z, by hand, so the locale has no say: "LETTER" and "Letter" both match. An empty
// text, as from "--paper=", matches neither size and gives nothing.
std::optional<ombrix::Paper> ParsePaper(const char* text) {
  std::string lower = text;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower == "a4") return ombrix::Paper::A4;
  if (lower == "letter") return ombrix::Paper::Letter;
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  ombrix::OpenStandardStreams();
  ombrix::UseUtf8Arguments(argc, argv);
  ombrix::InstallInterruptCleanup();
  ombrix::BatchOptions options;
  ombrix::ListOptions list_options;
  ombrix::CatalogueOptions catalogue;
  // Kept apart from the title's text, so that an empty title given on purpose is not replaced by
  // the derived one.
  bool titled = false;
  std::string output = kDefaultOutput;
  options.workers = ombrix::DefaultWorkers();
  // Not an option here, unlike in ombrix-convert: one unreadable relief must not cost the user the
  // rest of the catalogue.
  options.keep_going = true;
  std::vector<std::string> names;
  const auto option = [&](int& i) -> ombrix::cli::OptionOutcome {
    using ombrix::cli::OptionOutcome;
    using ombrix::cli::OptionValue;
    using ombrix::cli::QuotedArgument;
    // Taken before a value is looked for, because that can move i on to the value; complaints have
    // to name the option itself.
    const char* argument = argv[i];
    const auto missing = [&](const char* what) {
      return OptionOutcome::End(
          UsageError("option " + QuotedArgument(argument) + " needs " + what));
    };
    if (std::strcmp(argument, "-r") == 0 || std::strcmp(argument, "--recursive") == 0) {
      list_options.recursive = true;
    } else if (std::strcmp(argument, "-f") == 0 || std::strcmp(argument, "--force") == 0) {
      options.force = true;
    } else if (const auto file = OptionValue("-o", "--output", argc, argv, i)) {
      // An empty file name is refused as wrong usage, whereas an empty title further down is
      // accepted.
      if (*file == nullptr || **file == '\0') return missing("a file name");
      output = *file;
    } else if (const auto paper = LongValue("--paper", argc, argv, i)) {
      if (*paper == nullptr) return missing("a paper size");
      const std::optional<ombrix::Paper> size = ParsePaper(*paper);
      if (!size)
        return OptionOutcome::End(
            UsageError(QuotedArgument(*paper) + " is not a paper size: give a4 or letter"));
      catalogue.paper = *size;
    } else if (const auto title = LongValue("--title", argc, argv, i)) {
      if (*title == nullptr) return missing("a title");
      catalogue.title = *title;
      titled = true;
    } else if (const auto count = OptionValue("-j", "--jobs", argc, argv, i)) {
      if (*count == nullptr) return missing("a number");
      options.workers = ombrix::cli::JobCount(*count);
      if (options.workers == 0)
        return OptionOutcome::End(
            UsageError(QuotedArgument(*count) + " is not a number of jobs from 1 up"));
    } else {
      return OptionOutcome::Unknown();
    }
    return OptionOutcome::Taken();
  };
  if (const std::optional<int> exit =
          ombrix::cli::ReadArguments(kProgram, kUsage, argc, argv, names, option))
    return *exit;
  // Has to come before the title is derived, which needs a name to work from. The title in turn
  // waits for the end of parsing, since --title may follow the names.
  if (names.empty()) return UsageError("no relief file or folder given");
  if (!titled) catalogue.title = ombrix::CatalogueTitle(names);

  options.on_failure = [](const ombrix::BatchFailure& failure) {
    ombrix::cli::ReportBatchFailure(kProgram, failure, "show");
  };
  try {
    ombrix::ReliefWalk walk(names, list_options);
    const ombrix::BatchOutcome outcome = ombrix::WriteCatalogue(walk, output, catalogue, options);
    // A failed relief gives status 1 even though the catalogue was written, so a script can tell a
    // complete catalogue from one with gaps.
    return outcome.failure ? kExitFailure : 0;
  } catch (const ombrix::EInOutError& error) {
    // The catalogue itself could not be written: nothing of it is left.
    ombrix::cli::ReportFailure(kProgram, ombrix::cli::ShownName(error.Path) + ": " + error.what(),
                               ombrix::PlainWords(error));
    return kExitFailure;
  } catch (const std::exception& error) {
    // Reached for errors that carry no path, such as memory running out, so the message stands
    // without a file name.
    ombrix::cli::ReportFailure(kProgram, error.what());
    return kExitFailure;
  }
}
