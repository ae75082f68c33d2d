#pragma once

// How every Ombrix program talks on the command line: it answers --help and --version, reports
// wrong usage and failures, all of them alike and with the habits of the system's own tools.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "convert/batch_conversion.h"

namespace ombrix::cli {

// --help, -h, and what the system's own programs take for help (/? on Windows).
bool IsHelpOption(std::string_view argument);

// Writes `text` (the help or the version) on standard output and returns exit status 0, or 1
// with a message on standard error when it could not be written.
int Answer(const char* program, std::string_view text);

// What a program made of one of its own options.
struct OptionOutcome {
  bool known = true;        // false: not an option of this program
  std::optional<int> exit;  // set: the program ends at once with this status

  static OptionOutcome Taken() { return {true, std::nullopt}; }
  static OptionOutcome Unknown() { return {false, std::nullopt}; }
  static OptionOutcome End(int status) { return {true, status}; }
};

// Reads the arguments as every program here does: "--" ends the options; "-", and anything that
// does not start with "-", is an operand; -h/--help and --version answer and end the program; an
// unknown option is wrong usage. Any other option goes to `option` with the index of its
// argument, which it moves past a value it takes (OptionValue). Returns an exit status when the
// program is to end at once.
std::optional<int> ReadArguments(const char* program, std::string_view usage, int argc, char** argv,
                                 std::vector<std::string>& operands,
                                 const std::function<OptionOutcome(int& index)>& option);

// The value of the option at argv[index] when it is `short_name` ("-sV", "-s V") or `long_name`
// ("--name=V", "--name V"), moving `index` past a value in the next argument; nothing when it is
// another option. A value that is missing (the option ends the arguments) is nullptr.
std::optional<const char*> OptionValue(const char* short_name, const char* long_name, int argc,
                                       char** argv, int& index);

// The number of workers `text` asks for (-j N), or 0 when it is not a whole number from 1 up.
unsigned JobCount(const char* text);

// Reports wrong usage as "PROGRAM: COMPLAINT" and where to read more, on standard error, and
// returns exit status 2.
int UsageError(const char* program, const std::string& complaint);

// Reports a failure as one line on standard error: "PROGRAM: MESSAGE." and the failure's plain
// words after it, if it has any. `message` names the file it is about.
void ReportFailure(const char* program, std::string_view message,
                   std::string_view plain_words = {});

// What to say of one file of a batch that failed: the message naming the file, and its plain
// words. A folder named without -r is told to give -r to `verb` ("convert", "show") the reliefs
// inside.
std::pair<std::string, std::string> BatchFailureMessage(const BatchFailure& failure,
                                                        std::string_view verb);

// Reports one file of a batch that failed, as ReportFailure does, in BatchFailureMessage's words.
void ReportBatchFailure(const char* program, const BatchFailure& failure, std::string_view verb);

}  // namespace ombrix::cli
