#pragma once

// What a command-line program needs from its system: its arguments as UTF-8, and a way to show
// UTF-8 text that reads correctly wherever the output goes.

#include <cstdio>

namespace ombrix {

// Replaces argc and argv, as main received them, by the program's arguments in UTF-8. The
// strings live as long as the program.
void UseUtf8Arguments(int& argc, char**& argv);

// Writes the text that `format` and the arguments make (UTF-8) to `stream`, stdout or stderr.
[[gnu::format(printf, 2, 3)]] void Print(std::FILE* stream, const char* format, ...);

}  // namespace ombrix
