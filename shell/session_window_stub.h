#pragma once

// Stand-in for the session window's client until the window's own handover lands.

#include <string>
#include <vector>

// Hands `paths` to the session's window; when none runs, starts `program`. True once the window
// has taken them.
bool HandToSessionWindow(const std::vector<std::wstring>& paths, const std::wstring& program);
