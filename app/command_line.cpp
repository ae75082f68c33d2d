#include "app/command_line.h"

#include <string>

#include "cli/usage.h"
#include "platform/file_name.h"

namespace ombrix {

std::optional<int> ReadCommandLine(int argc, char** argv, std::vector<std::string>& files,
                                   ToolkitOptions toolkit) {
  const std::string usage =
      std::string(
          "Usage: ombrix [FILE...]\n"
          "Open Ombrix's window and convert each FILE, a Carvex relief (.rlf), to a grey BMP\n"
          "file beside it, in the order given, as if the files were picked in its Open dialog.\n"
          "A FOLDER stands for the reliefs of its whole tree, taken as 'ombrix-convert -r'\n"
          "takes them.\n"
          "\n"
          "One window serves the desktop session: when it runs already, the files go to it, to\n"
          "be converted after what it has in hand, and this start ends at once.\n"
          "\n"
          "  -h, --help     show this help and exit\n"
          "      --version  show the version and exit\n") +
      toolkit.help;
  std::vector<std::string> operands;
  const std::optional<int> exit =
      cli::ReadArguments("ombrix", usage, argc, argv, operands, [&](int& index) {
        if (toolkit.taken && toolkit.taken(argv[index])) return cli::OptionOutcome::Taken();
        return cli::OptionOutcome::Unknown();
      });
  if (exit) return exit;
  // A relative name is taken from the folder the program was started in: the window and the
  // session's window it may be handed to work in folders of their own.
  for (const std::string& operand : operands) files.push_back(FullPath(operand));
  return std::nullopt;
}

}  // namespace ombrix
