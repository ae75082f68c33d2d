/*
 * Writes each finding to the given stream as soon as it is reported and remembers a single fact,
 * whether a stop was among them, so the verdict has to be asked for last.
 */
#include "cli/thumbnail_check_report.h"

#include "platform/command_line.h"

namespace ombrix::cli {

void CheckReport::Fine(const std::string& condition, const std::string& words) {
  // The marks are padded to seven characters so that the conditions line up.
  Line("ok     ", condition, words);
}

void CheckReport::Stops(const std::string& condition, const std::string& words) {
  Line("STOPS  ", condition, words);
  stopped_ = true;
}

void CheckReport::Note(const std::string& condition, const std::string& words) {
  Line("note   ", condition, words);
}

bool CheckReport::Verdict() {
  Print(out_, "%s\n",
        stopped_ ? "Verdict: something above (STOPS) keeps the thumbnail from showing."
                 : "Verdict: the thumbnail should appear.");
  return !stopped_;
}

void CheckReport::Line(const char* mark, const std::string& condition, const std::string& words) {
  Print(out_, "%s%s: %s\n", mark, condition.c_str(), words.c_str());
}

}  // namespace ombrix::cli
