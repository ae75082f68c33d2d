#pragma once

#include <string>
#include <vector>

// The files named on a command line, as full paths: everything after the program's own name.
// A relative name is taken from the current folder. This is also how Explorer's "Open with"
// and "Send to" hand files over.
std::vector<std::wstring> CommandLineFiles(const wchar_t* command_line);
