// ombrix-convert: the batch conversion from the command line.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/shown_name.h"
#include "cli/terminal_progress.h"
#include "cli/usage.h"
#include "convert/batch_conversion.h"
#include "convert/batch_workers.h"
#include "convert/preview_conversion.h"
#include "convert/relief_list.h"
#include "platform/command_line.h"
#include "platform/file_status.h"
#include "platform/folder_listing.h"
#include "platform/in_out_error.h"
#include "platform/interrupt_cleanup.h"

namespace {

// Reads the options, checks the output folder if one is named, and runs the batch over a walk that
// finds reliefs as it goes. RunBatch reports back through two callbacks that main sets up:
// on_progress redraws the status line, and on_failure counts and prints each failure. Both hold
// references to main's local variables, which therefore have to outlive the run. The status line
// and the messages share standard error, so the line is erased before anything else is printed
// there.
constexpr int kExitFailure = 1;
constexpr char kProgram[] = "ombrix-convert";

const char kUsage[] =
    "Usage: ombrix-convert [-k] [-r] [-f] [-u] [-q] [-o DIR] [-j N] [--] RELIEF...\n"
    "Write the preview picture of each Carvex relief file (.rlf) as a 120 x 120 grey BMP file\n"
    "beside it: the path's last three characters are replaced by \"bmp\". A bitmap this\n"
    "program wrote before (15478 bytes) is replaced, or left as it is when it already holds\n"
    "what would be written; any other file of that name is kept and the relief fails.\n"
    "\n"
    "  -k, --keep-going  after a failing file, go on with the next one\n"
    "  -r, --recursive   convert the reliefs in the trees of the folders named: in each folder\n"
    "                    the files whose names end in .rlf (any case) by name, then its\n"
    "                    subfolders by name; links to folders are not followed, and each\n"
    "                    relief is converted as soon as it is found\n"
    "  -f, --force       replace a file of the bitmap's name even when this program did not\n"
    "                    write it\n"
    "  -u, --update      skip a relief, without opening it, when the file at its bitmap's\n"
    "                    name (with -o DIR, the one in DIR) has a bitmap's size and is not\n"
    "                    older than the relief; a bitmap already right whose relief is newer\n"
    "                    is given the relief's time. With -f too, such files are skipped\n"
    "                    whoever wrote them, and -f replaces the others\n"
    "  -o, --output-dir DIR\n"
    "                    write the bitmaps into the folder DIR, which must exist, instead of\n"
    "                    beside the reliefs: a file named goes in by its name, a folder named\n"
    "                    with -r is copied as a tree of bitmaps below DIR as cp -r copies it\n"
    "                    (lib/models -> DIR/models/...; . and .. straight into DIR), its\n"
    "                    folders made as needed; of two reliefs that would give one bitmap\n"
    "                    there, the later one fails\n"
    "  -q, --quiet       show no progress and no counts on a terminal\n"
    "  -j, --jobs N      convert N files at once (default: two per core, at most 8); the\n"
    "                    bitmaps still take their places in the order given\n"
    "  -h, --help        show this help and exit\n"
    "      --version     show the version and exit\n"
    "\n"
    "A failure is reported as 'ombrix-convert: FILE: MESSAGE', naming the relief or, when the\n"
    "bitmap was refused, the bitmap; without -k it ends the batch. When standard error is a\n"
    "terminal, one line shows the files done and the folder in hand, and at the end one line\n"
    "counts the files converted, already right or up to date, kept (not this program's) and\n"
    "failed; with -k the failures are listed again after it. Otherwise success is silent.\n"
    "Exit status: 0 all converted, 1 a file failed, 2 wrong usage.\n";

// Gives back the exit status for wrong usage, so that a caller can report and leave in one return
// statement.
int UsageError(const std::string& complaint) {
  return ombrix::cli::UsageError(kProgram, complaint);
}

}  // namespace

int main(int argc, char** argv) {
  ombrix::OpenStandardStreams();
  ombrix::UseUtf8Arguments(argc, argv);
  ombrix::InstallInterruptCleanup();
  ombrix::BatchOptions options;
  ombrix::ListOptions list_options;
  // Set before parsing, so that -j overrides it.
  options.workers = ombrix::DefaultWorkers();
  std::vector<std::string> reliefs;
  bool quiet = false;
  // Unset means that the bitmaps go beside their reliefs. The folder is looked at only after
  // parsing, so wrong usage elsewhere is reported first.
  std::optional<std::string> output_folder;
  // Handles one argument per call. OptionValue gets i by reference because a value may stand in
  // the argument after the option; its result is empty when the argument is another option and
  // holds nullptr when the value is missing, hence the two separate tests below.
  const auto option = [&](int& i) -> ombrix::cli::OptionOutcome {
    const char* argument = argv[i];
    if (std::strcmp(argument, "-k") == 0 || std::strcmp(argument, "--keep-going") == 0) {
      options.keep_going = true;
    } else if (std::strcmp(argument, "-r") == 0 || std::strcmp(argument, "--recursive") == 0) {
      list_options.recursive = true;
    } else if (std::strcmp(argument, "-f") == 0 || std::strcmp(argument, "--force") == 0) {
      options.force = true;
    } else if (std::strcmp(argument, "-u") == 0 || std::strcmp(argument, "--update") == 0) {
      options.update = true;
    } else if (std::strcmp(argument, "-q") == 0 || std::strcmp(argument, "--quiet") == 0) {
      quiet = true;
    } else if (const auto folder = ombrix::cli::OptionValue("-o", "--output-dir", argc, argv, i)) {
      if (*folder == nullptr)
        return ombrix::cli::OptionOutcome::End(
            UsageError("option " + ombrix::cli::QuotedArgument(argument) + " needs a folder"));
      output_folder = *folder;
    } else if (const auto count = ombrix::cli::OptionValue("-j", "--jobs", argc, argv, i)) {
      if (*count == nullptr)
        return ombrix::cli::OptionOutcome::End(
            UsageError("option " + ombrix::cli::QuotedArgument(argument) + " needs a number"));
      options.workers = ombrix::cli::JobCount(*count);
      // A count of 0 marks a text that JobCount did not accept, so 0 can never reach the batch as
      // a number of workers.
      if (options.workers == 0)
        return ombrix::cli::OptionOutcome::End(
            UsageError(ombrix::cli::QuotedArgument(*count) + " is not a number of jobs from 1 up"));
    } else {
      return ombrix::cli::OptionOutcome::Unknown();
    }
    return ombrix::cli::OptionOutcome::Taken();
  };
  if (const std::optional<int> exit =
          ombrix::cli::ReadArguments(kProgram, kUsage, argc, argv, reliefs, option))
    return *exit;
  if (reliefs.empty()) return UsageError("no relief file given");
  if (output_folder) {
    // Made by no one but the user: a misspelt name must not become a folder somewhere.
    const std::string quoted = ombrix::cli::QuotedArgument(*output_folder);
    // Asked before IsFolder so that a name that leads nowhere and a name that leads to a plain
    // file get different messages.
    if (!ombrix::StatusOf(*output_folder))
      return UsageError("output folder " + quoted + " does not exist");
    if (!ombrix::IsFolder(*output_folder))
      return UsageError("output folder " + quoted + " is not a folder");
    try {
      // The batch is handed the opened folder, not its name. Opening can still fail after both
      // checks have passed, for instance for lack of permission.
      options.output = ombrix::OpenFolder::Open(*output_folder);
    } catch (const ombrix::EInOutError& error) {
      ombrix::cli::ReportFailure(kProgram,
                                 ombrix::cli::ShownName(*output_folder) + ": " + error.what(),
                                 ombrix::PlainWords(error));
      // The folder exists but cannot be opened, which is a failure (1), not wrong usage as in the
      // two checks above.
      return kExitFailure;
    }
  }

  // A width of 0 stands for no terminal, and --quiet uses the same value. One number thus switches
  // off the progress line, the closing counts and the repeated failures together.
  const int terminal_width = quiet ? 0 : ombrix::StandardErrorTerminalWidth();
  ombrix::cli::TerminalProgress progress(terminal_width);
  const bool on_terminal = terminal_width != 0;
  // Holds progress by reference, so progress has to be declared before the run and stay alive
  // until RunBatch returns.
  options.on_progress = [&](const ombrix::BatchProgress& now) { progress.Show(now); };
  ombrix::cli::BatchCounts counts;
  // What was said of each failure, to be said again after the counts.
  std::vector<std::pair<std::string, std::string>> failures;
  // Everything the program says about a file goes through here.
  options.on_failure = [&](const ombrix::BatchFailure& failure) {
    // The progress line stands on the same terminal as the message; without this the message would
    // run into it.
    progress.Erase();
    // The conditional picks the counter itself, not a copy of it, so the increment lands in
    // counts. Each failure goes into exactly one of the two.
    ++(ombrix::KeptAsTheUsers(failure.error) ? counts.kept : counts.failed);
    std::pair<std::string, std::string> said = ombrix::cli::BatchFailureMessage(failure, "convert");
    ombrix::cli::ReportFailure(kProgram, said.first, said.second);
    // Moved away only after it has been printed. Without -k the batch ends at the first failure,
    // which is then still in view, so there is nothing worth repeating.
    if (on_terminal && options.keep_going) failures.push_back(std::move(said));
  };
  try {
    // The walk hands the batch each relief as it finds it.
    ombrix::ReliefWalk walk(reliefs, list_options);
    // Refusals of single files arrive through on_failure during this call; what it throws ends the
    // whole batch and is handled below.
    const ombrix::BatchOutcome outcome = ombrix::RunBatch(walk, options);
    if (on_terminal) {
      progress.Erase();
      // outcome.converted includes the bitmaps that were left alone, so they are taken out to keep
      // the counts from overlapping: 10 converted with 4 left alone is shown as 6 and 4.
      counts.converted = outcome.converted - outcome.left_alone;
      counts.left_alone = outcome.left_alone;
      ombrix::Print(stderr, "%s\n", ombrix::cli::CountsLine(counts).c_str());
      // Repeats the failures in the order in which they were first reported, below the counts,
      // where they are not scrolled away by a long run.
      for (const auto& [message, plain_words] : failures)
        ombrix::cli::ReportFailure(kProgram, message, plain_words);
    }
    // Holds with and without -k: going on after a failure does not turn the status back to 0.
    return outcome.failure ? kExitFailure : 0;
  } catch (const std::exception& error) {
    // The exception skipped the erasing after RunBatch, so a progress line may still be standing.
    // The counts are not printed on this path.
    progress.Erase();
    // Not a refusal of one file (memory, threads): the batch cannot go on.
    ombrix::cli::ReportFailure(kProgram, error.what());
    return kExitFailure;
  }
}
