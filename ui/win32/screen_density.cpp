/*
 * Answers density questions with the per-window functions of user32 where they exist, and with
 * system-wide values otherwise. DpiOf and FrameFor each look their function up once, through
 * Lookup, and keep the pointer in a static. A null pointer selects the fallback.
 */
#include "ui/win32/screen_density.h"

namespace {

template <typename Function>
Function Lookup(const char* name) {
  // Null when user32 does not export `name`. `Function` must match the real signature, as the cast
  // checks nothing.
  return reinterpret_cast<Function>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

UINT SystemDpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : USER_DEFAULT_SCREEN_DPI;
}

}  // namespace

UINT DpiOf(HWND window) {
  using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
  static const auto get_dpi_for_window = Lookup<GetDpiForWindowFunction>("GetDpiForWindow");
  const UINT dpi = get_dpi_for_window ? get_dpi_for_window(window) : 0;
  // Zero stands for a missing function as well as for a window handle it rejected.
  return dpi ? dpi : SystemDpi();
}

RECT FrameFor(RECT client, DWORD style, bool menu, DWORD ex_style, UINT dpi) {
  using AdjustFunction = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
  static const auto adjust_for_dpi = Lookup<AdjustFunction>("AdjustWindowRectExForDpi");
  // The fallback has no use for `dpi`: it measures the frame at the system's density.
  if (adjust_for_dpi)
    adjust_for_dpi(&client, style, menu, ex_style, dpi);
  else
    AdjustWindowRectEx(&client, style, menu, ex_style);
  return client;
}
