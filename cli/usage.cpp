#include "cli/usage.h"

#include "cli/standard_output.h"
#include "platform/command_line.h"
#include "platform/in_out_error.h"

namespace ombrix::cli {

bool IsHelpOption(std::string_view argument) {
  return argument == "--help" || argument == "-h" || IsSystemHelpOption(argument);
}

int Answer(const char* program, std::string_view text) {
  Print(stdout, "%.*s", static_cast<int>(text.size()), text.data());
  return FinishStandardOutput(program, 0);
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

}  // namespace ombrix::cli
