#pragma once

// How `ombrix [FILE...]` reads its command line, on both systems: as every Ombrix program reads
// its own (cli/usage.h). Plain C++: help and the version are answered before the window system
// is reached, so they work without a display.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrix {

// The options a window toolkit takes for itself out of the arguments, and what the help says
// of them.
struct ToolkitOptions {
  bool (*taken)(std::string_view argument) = nullptr;
  const char* help = "";
};

// Answers -h/--help (and the system's own help option), --version and wrong usage, and returns
// the exit status then; otherwise adds each FILE to `files` as a full path, in the order given.
// "--" ends the options; "-" alone is a file. The toolkit's options pass here: read again with
// none once the toolkit has taken its own, those still there are wrong.
std::optional<int> ReadCommandLine(int argc, char** argv, std::vector<std::string>& files,
                                   ToolkitOptions toolkit = {});

}  // namespace ombrix
