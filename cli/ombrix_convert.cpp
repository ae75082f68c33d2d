// ombrix-convert: the batch conversion from the command line.

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "convert/batch_conversion.h"
#include "platform/command_line.h"
#include "platform/in_out_error.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

const char kUsage[] =
    "Usage: ombrix-convert [-k|--keep-going] [--] RELIEF...\n"
    "Write the preview picture of each Carvex relief file (.rlf) as a 120 x 120 grey BMP file\n"
    "beside it: the path's last three characters are replaced by \"bmp\", and an existing file\n"
    "of that name is replaced.\n"
    "\n"
    "  -k, --keep-going  after a failing file, go on with the next one\n"
    "      --help        show this help and exit\n"
    "      --version     show the version and exit\n"
    "\n"
    "Success is silent. A failure is reported as 'ombrix-convert: RELIEF: MESSAGE'; without -k\n"
    "it ends the batch. Exit status: 0 all converted, 1 a file failed, 2 wrong usage.\n";

int UsageError(const char* complaint) {
  ombrix::Print(stderr, "ombrix-convert: %s\n%s", complaint, kUsage);
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  ombrix::UseUtf8Arguments(argc, argv);
  bool keep_going = false;
  std::vector<std::string> reliefs;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (options_done || argument[0] != '-' || std::strcmp(argument, "-") == 0) {
      reliefs.emplace_back(argument);
    } else if (std::strcmp(argument, "--") == 0) {
      options_done = true;
    } else if (std::strcmp(argument, "-k") == 0 || std::strcmp(argument, "--keep-going") == 0) {
      keep_going = true;
    } else if (std::strcmp(argument, "--help") == 0) {
      ombrix::Print(stdout, "%s", kUsage);
      return 0;
    } else if (std::strcmp(argument, "--version") == 0) {
      ombrix::Print(stdout, "ombrix-convert %s\n", OMBRIX_VERSION);
      return 0;
    } else {
      return UsageError((std::string("unknown option '") + argument + "'").c_str());
    }
  }
  if (reliefs.empty()) return UsageError("no relief file given");

  int status = 0;
  for (const std::string& relief : reliefs) {
    try {
      ombrix::ConvertReliefs({&relief, 1});
    } catch (const std::exception& error) {
      ombrix::Print(stderr, "ombrix-convert: %s: %s\n", relief.c_str(),
                    ombrix::ShownMessage(error.what()).c_str());
      status = kExitFailure;
      if (!keep_going) break;
    }
  }
  return status;
}
