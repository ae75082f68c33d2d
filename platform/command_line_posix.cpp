// The command line over POSIX: names are bytes and the terminal takes them as they are.

#include <cstdarg>

#include "platform/command_line.h"

namespace ombrix {

void UseUtf8Arguments(int&, char**&) {}

void Print(std::FILE* stream, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stream, format, arguments);
  va_end(arguments);
}

}  // namespace ombrix
