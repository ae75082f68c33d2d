#pragma once

// The lines a thumbnail check writes, on every system: one per condition, marked "ok", "STOPS"
// or "note", then a verdict.

#include <cstdio>
#include <string>

namespace ombrix::cli {

class CheckReport {
 public:
  explicit CheckReport(std::FILE* out) : out_(out) {}

  // A condition that lets the thumbnail show.
  void Fine(const std::string& condition, const std::string& words);
  // A condition that keeps the thumbnail from showing.
  void Stops(const std::string& condition, const std::string& words);
  // Something worth knowing that decides nothing.
  void Note(const std::string& condition, const std::string& words);

  // Writes the verdict and returns true when nothing reported stops the thumbnail.
  bool Verdict();

 private:
  void Line(const char* mark, const std::string& condition, const std::string& words);

  std::FILE* out_;
  bool stopped_ = false;
};

}  // namespace ombrix::cli
