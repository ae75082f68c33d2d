// ombrix-thumbnail-check: why Explorer shows a relief's thumbnail, or what stops it. Explorer
// draws the thumbnails itself through ombrix-thumbnails.dll; this program looks at what stands
// between that DLL and a file, as the Linux thumbnailer's --check does for the file managers
// there.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/standard_output.h"
#include "cli/thumbnail_check.h"
#include "cli/usage.h"
#include "platform/command_line.h"

namespace {

constexpr int kExitStopped = 1;
constexpr char kProgram[] = "ombrix-thumbnail-check";

const char kUsage[] =
    "Usage: ombrix-thumbnail-check FILE\n"
    "Tell why Explorer shows the thumbnail of the Carvex relief FILE, or what stops it: the\n"
    "thumbnail handler's registration for you and for the computer, which handler Explorer\n"
    "asks for .rlf files, whether the handler draws FILE, the policies that turn thumbnails\n"
    "off (on network folders too), and \"Always show icons, never thumbnails\"; one line each,\n"
    "then a verdict.\n"
    "\n"
    "  -h, --help    show this help and exit\n"
    "      --version show the version and exit\n"
    "\n"
    "Exit status: 0 the thumbnail should appear, 1 something stops it, 2 wrong usage.\n";

}  // namespace

int main(int argc, char** argv) {
  ombrix::OpenStandardStreams();
  ombrix::UseUtf8Arguments(argc, argv);
  std::vector<std::string> files;
  const auto no_option = [](int&) { return ombrix::cli::OptionOutcome::Unknown(); };
  if (const std::optional<int> exit =
          ombrix::cli::ReadArguments(kProgram, kUsage, argc, argv, files, no_option))
    return *exit;
  if (files.size() != 1) return ombrix::cli::UsageError(kProgram, "give exactly one FILE");
  const bool shows = ombrix::cli::CheckThumbnail(files[0], stdout);
  return ombrix::cli::FinishStandardOutput(kProgram, shows ? 0 : kExitStopped);
}
