#pragma once

// How every Ombrix program talks on the command line: it answers --help and --version, reports
// wrong usage and failures, all of them alike and with the habits of the system's own tools.

#include <string>
#include <string_view>

namespace ombrix::cli {

// --help, -h, and what the system's own programs take for help (/? on Windows).
bool IsHelpOption(std::string_view argument);

// Writes `text` (the help or the version) on standard output and returns exit status 0, or 1
// with a message on standard error when it could not be written.
int Answer(const char* program, std::string_view text);

// Reports wrong usage as "PROGRAM: COMPLAINT" and where to read more, on standard error, and
// returns exit status 2.
int UsageError(const char* program, const std::string& complaint);

// Reports a failure as one line on standard error: "PROGRAM: MESSAGE." and the failure's plain
// words after it, if it has any. `message` names the file it is about.
void ReportFailure(const char* program, std::string_view message,
                   std::string_view plain_words = {});

}  // namespace ombrix::cli
