#pragma once

#include <windows.h>

// Windows 10 knows a density per screen; Windows 7 and 8 one for all, the system's. The newer
// services are looked up when the program runs, so that it still starts on the older systems.

// The dots per inch of the screen `window` is on.
UINT DpiOf(HWND window);

// The window rectangle around `client` at `dpi`, with a menu bar when `menu` is set.
RECT FrameFor(RECT client, DWORD style, bool menu, DWORD ex_style, UINT dpi);
