#pragma once

#include <windows.h>

#include <string>
#include <vector>

// One window per desktop session: a start with files hands them to the window already running
// for the same user in the same session, which queues them. The window is found through a named
// object of the session (the Local\ namespace) that holds its handle; the files go to it in a
// WM_COPYDATA message.
class TWindowHandover {
 public:
  TWindowHandover();
  ~TWindowHandover();
  TWindowHandover(const TWindowHandover&) = delete;
  TWindowHandover& operator=(const TWindowHandover&) = delete;

  // Hands `files` to the window already running and returns true once it has taken them: this
  // start's work is done. Otherwise this start converts them itself, and, when no window was
  // running, its own window becomes the one later starts find (Register).
  bool HandOver(const std::vector<std::wstring>& files);

  // Makes `window` the one later starts of this session hand their files to.
  void Register(HWND window);

  // The files of a WM_COPYDATA message that a later start sent, or nothing when it is not one.
  static std::vector<std::wstring> FilesIn(const COPYDATASTRUCT& data);

 private:
  HANDLE mapping_ = nullptr;
  bool first_ = false;  // no window ran when this start made the named object
};
