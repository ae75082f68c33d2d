#pragma once

#include <windows.h>

#include "ui/win32/application.h"

// What every window class of the program shares: the window procedure that finds the object
// of a window and hands each message to its HandleMessage. The object travels in
// CreateWindowExW's last argument and stays in GWLP_USERDATA until WM_NCDESTROY; a window writes
// only its HandleMessage (friend of this class when private).
template <class Derived>
class BaseWindow {
 public:
  HWND Handle = nullptr;  // until the window is destroyed

 protected:
  BaseWindow() = default;
  ~BaseWindow() = default;

  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      auto* created =
          static_cast<Derived*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
      created->Handle = hwnd;
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
    }
    auto* window = reinterpret_cast<Derived*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!window) return DefWindowProcW(hwnd, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
      window->Handle = nullptr;
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    }
    // Every handler runs through the application object, which shows what escapes it.
    LRESULT result = 0;
    Application()->HandleEvent(
        [&] { result = window->HandleMessage(hwnd, message, wParam, lParam); });
    return result;
  }
};
