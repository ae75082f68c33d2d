// The command line over POSIX: names are bytes and the terminal takes them as they are.

#include <fcntl.h>
#include <sys/ioctl.h>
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

int StandardErrorTerminalWidth() {
  if (::isatty(STDERR_FILENO) != 1) return 0;
  winsize size = {};
  // A terminal that does not say how wide it is: as wide as terminals have always been.
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
  return size.ws_col;
}

void Print(std::FILE* stream, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stream, format, arguments);
  va_end(arguments);
}

}  // namespace ombrix
