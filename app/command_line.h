#pragma once

// What `ombrix [FILE...]` asks for. Plain C++: help and the version are answered before the
// window system is reached, so they work without a display.

#include <string>
#include <vector>

namespace ombrix {

struct CommandLine {
  enum class Request { Window, Help, Version, Wrong };
  Request request = Request::Window;
  // The reliefs to convert once the window is up, as full paths, in the order given.
  std::vector<std::string> files;
  // What is wrong with it, for a usage error.
  std::string complaint;
  // The option that made it wrong is one the window toolkit takes for itself (-style,
  // -platform, ...): it is only wrong if it is still there once the toolkit has had its look.
  bool toolkit_option = false;
};

// Reads the arguments after the program's name. "--" ends the options; "-" alone is a file.
CommandLine ParseCommandLine(int argc, const char* const* argv);

// Prints the answer to a Help, Version or Wrong request and returns the exit status.
int Answer(const CommandLine& command_line);

}  // namespace ombrix
