// The command line over POSIX: names are bytes and the terminal takes them as they are.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>

#include "platform/command_line.h"

namespace ombrix {

void OpenStandardStreams() {
  // Each number is the lowest one free when its turn comes, so open() hands it back.
  for (const int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    // Without the null device nothing could be said safely: end before touching any file.
    if (opened != descriptor) ::_exit(1);
  }
}

bool IsSystemHelpOption(std::string_view) {
  return false;
}

void UseUtf8Arguments(int&, char**&) {}

void Print(std::FILE* stream, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stream, format, arguments);
  va_end(arguments);
}

}  // namespace ombrix
