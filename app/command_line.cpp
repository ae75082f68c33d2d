#include "app/command_line.h"

#include <filesystem>
#include <string_view>
#include <system_error>

#include "cli/shown_name.h"
#include "cli/usage.h"

namespace ombrix {
namespace {

constexpr char kProgram[] = "ombrix";

const char kUsage[] =
    "Usage: ombrix [FILE...]\n"
    "Open Ombrix's window and convert each FILE, a Carvex relief (.rlf), to a grey BMP file\n"
    "beside it, in the order given, as if the files were picked in its Open dialog. A FOLDER\n"
    "stands for the reliefs of its whole tree, taken as 'ombrix-convert -r' takes them.\n"
    "\n"
    "One window serves the desktop session: when it runs already, the files go to it, to\n"
    "be converted after what it has in hand, and this start ends at once.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "Standard Qt options (-style, -platform, ...) are accepted as well.\n";

// A relative path is taken from the folder the program was started in, so that a failure can
// name the file in full; nothing else about it is changed (links are not followed).
std::string FullPath(const char* path) {
  std::error_code error;
  const std::filesystem::path full = std::filesystem::absolute(path, error);
  return error ? std::string(path) : full.string();
}

// The options Qt's application object reads and takes out of the arguments.
bool IsToolkitOption(std::string_view argument) {
  static constexpr std::string_view kNames[] = {"platform",      "platformpluginpath",
                                                "platformtheme", "plugin",
                                                "qmljsdebugger", "qwindowgeometry",
                                                "qwindowicon",   "qwindowtitle",
                                                "reverse",       "session",
                                                "display",       "geometry",
                                                "style",         "stylesheet",
                                                "widgetcount",   "nograb",
                                                "dograb",        "sync",
                                                "name",          "title",
                                                "visual",        "ncols",
                                                "cmap",          "fn",
                                                "font",          "bg",
                                                "background",    "fg",
                                                "foreground",    "btn",
                                                "button",        "im",
                                                "inputstyle"};
  argument.remove_prefix(argument.find_first_not_of('-'));
  argument = argument.substr(0, argument.find('='));
  for (const std::string_view name : kNames) {
    if (argument == name) return true;
  }
  return false;
}

}  // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  CommandLine command_line;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (options_done || argument.empty() || argument[0] != '-' || argument == "-") {
      command_line.files.push_back(FullPath(argv[i]));
    } else if (argument == "--") {
      options_done = true;
    } else if (cli::IsHelpOption(argument)) {
      return {CommandLine::Request::Help, {}, {}, false};
    } else if (argument == "--version") {
      return {CommandLine::Request::Version, {}, {}, false};
    } else if (IsToolkitOption(argument)) {
      // Still wrong if the toolkit leaves it there; what follows may say more.
      if (command_line.request == CommandLine::Request::Window) {
        command_line.request = CommandLine::Request::Wrong;
        command_line.complaint = "unknown option " + cli::QuotedArgument(argument);
        command_line.toolkit_option = true;
      }
    } else {
      command_line.request = CommandLine::Request::Wrong;
      command_line.complaint = "unknown option " + cli::QuotedArgument(argument);
      command_line.toolkit_option = false;
      return command_line;
    }
  }
  return command_line;
}

int Answer(const CommandLine& command_line) {
  switch (command_line.request) {
    case CommandLine::Request::Help:
      return cli::Answer(kProgram, kUsage);
    case CommandLine::Request::Version:
      return cli::Answer(kProgram, std::string(kProgram) + " " + OMBRIX_VERSION + "\n");
    case CommandLine::Request::Wrong:
      return cli::UsageError(kProgram, command_line.complaint);
    case CommandLine::Request::Window:
      break;
  }
  return 0;
}

}  // namespace ombrix
