/*
 * Sorts a command line into operands, options and exit statuses, and words failures for standard
 * error. ReadArguments settles what the programs share and hands other options to the caller's
 * callback, which can use OptionValue to take a value and move the same index past it. Batch
 * failures are worded by BatchFailureMessage, then written through ReportFailure.
 */
#include "cli/usage.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/shown_name.h"
#include "cli/standard_output.h"
#include "convert/relief_list.h"
#include "platform/command_line.h"
#include "platform/in_out_error.h"

namespace ombrix::cli {

bool IsHelpOption(std::string_view argument) {
  return argument == "--help" || argument == "-h" || IsSystemHelpOption(argument);
}

int Answer(const char* program, std::string_view text) {
  // The precision bounds the text, since a string_view need not end in a null character.
  Print(stdout, "%.*s", static_cast<int>(text.size()), text.data());
  return FinishStandardOutput(program, 0);
}

std::optional<int> ReadArguments(const char* program, std::string_view usage, int argc, char** argv,
                                 std::vector<std::string>& operands,
                                 const std::function<OptionOutcome(int& index)>& option) {
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (!options_done && IsHelpOption(argument)) return Answer(program, usage);
    // Tested before "--", so a second one is an operand: "-- -h --" gives "-h" and "--".
    if (options_done || argument[0] != '-' || std::strcmp(argument, "-") == 0) {
      operands.emplace_back(argument);
    } else if (std::strcmp(argument, "--") == 0) {
      options_done = true;
    } else if (std::strcmp(argument, "--version") == 0) {
      return Answer(program, std::string(program) + " " + OMBRIX_VERSION + "\n");
    } else {
      // The callback gets the loop's own index, so a value it takes is not read again as an
      // argument.
      const OptionOutcome outcome = option(i);
      if (outcome.exit) return outcome.exit;
      if (!outcome.known) return UsageError(program, "unknown option " + QuotedArgument(argument));
    }
  }
  return std::nullopt;
}

std::optional<const char*> OptionValue(const char* short_name, const char* long_name, int argc,
                                       char** argv, int& index) {
  const char* argument = argv[index];
  const std::size_t short_length = std::strlen(short_name);
  const std::size_t long_length = std::strlen(long_name);
  if (std::strncmp(argument, long_name, long_length) == 0 && argument[long_length] == '=')
    return argument + long_length + 1;
  // A whole match comes before the prefix test below, where "-j" alone would give an empty value
  // instead of the next argument.
  const bool whole =
      std::strcmp(argument, short_name) == 0 || std::strcmp(argument, long_name) == 0;
  if (whole) return index + 1 < argc ? argv[++index] : nullptr;
  // An empty short_name would match any argument that gets here.
  if (std::strncmp(argument, short_name, short_length) == 0) return argument + short_length;
  return std::nullopt;
}

unsigned JobCount(const char* text) {
  // strtoul itself skips blanks and accepts a sign, so " 4" and "+4" are turned away by their
  // first character.
  if (text[0] < '0' || text[0] > '9') return 0;
  char* end = nullptr;
  const unsigned long jobs = std::strtoul(text, &end, 10);
  // "4x" stops at the x; a number too large for strtoul comes back as its maximum, above the
  // limit.
  if (*end != '\0' || jobs > 1'000'000) return 0;
  return static_cast<unsigned>(jobs);
}

int UsageError(const char* program, const std::string& complaint) {
  Print(stderr, "%s: %s\nTry '%s --help' for more information.\n", program, complaint.c_str(),
        program);
  return 2;
}

void ReportFailure(const char* program, std::string_view message, std::string_view plain_words) {
  std::string line = ShownMessage(message);
  if (!plain_words.empty()) line.append(" ").append(plain_words);
  Print(stderr, "%s: %s\n", program, line.c_str());
}

std::pair<std::string, std::string> BatchFailureMessage(const BatchFailure& failure,
                                                        std::string_view verb) {
  const std::string name = ShownName(failure.path);
  // The folder case is recognised by the exact text of the error.
  if (std::strcmp(failure.error.what(), kIsAFolderMessage) == 0)
    return {name + ": Is a folder; give -r to " + std::string(verb) + " the reliefs inside.", {}};
  return {name + ": " + failure.error.what(), std::string(PlainWords(failure.error))};
}

void ReportBatchFailure(const char* program, const BatchFailure& failure, std::string_view verb) {
  const auto [message, plain_words] = BatchFailureMessage(failure, verb);
  ReportFailure(program, message, plain_words);
}

}  // namespace ombrix::cli
