#pragma once

// What a program started from a command line needs from its system: standard streams it can
// rely on, its arguments as UTF-8, and a way to show UTF-8 text that reads correctly wherever the
// output goes.

#include <cstdio>
#include <string_view>

namespace ombrix {

// Opens each of standard input, output and error that the program was started without (a
// launcher may close them) on the null device. Otherwise the next file the program opens would
// take that number, and a message meant for the terminal would end up inside a bitmap. Called
// first in every main, before any file is opened.
void OpenStandardStreams();

// Whether `argument` asks for help the way this system's own programs are asked (/? on
// Windows); --help and -h are asked everywhere.
bool IsSystemHelpOption(std::string_view argument);

// Replaces argc and argv, as main received them, by the program's arguments in UTF-8. The
// strings live as long as the program.
void UseUtf8Arguments(int& argc, char**& argv);

// The width in columns of the terminal that standard error is, or 0 when it is no terminal (a
// file, a pipe, the null device).
int StandardErrorTerminalWidth();

// Writes the text that `format` and the arguments make (UTF-8) to `stream`, stdout or stderr.
[[gnu::format(printf, 2, 3)]] void Print(std::FILE* stream, const char* format, ...);

}  // namespace ombrix
