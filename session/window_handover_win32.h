#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

// One window per desktop session. A start with files hands them to the window already running
// for the same user in the same session, which queues them, and the start is done. The session's
// window is found through two named objects in the session's own namespace (Local\), named after
// the user's SID: a mutex that makes "find the window, else become it" one step, and a small
// shared memory that holds the window's handle. The files travel to the window in a WM_COPYDATA
// message: full paths, each ended by a NUL.
//
// This part links without the window (Explorer's command uses HandToSessionWindow), so it needs
// nothing but the system and the core's names.

// Hands `paths` to the session's window; when none runs (or it is out of reach, see HandOver),
// starts `program` (ombrix.exe, no arguments, with this process's rights), waits until its
// window is registered (or the process ends / a timeout), and hands them over then. True once
// the window has taken them (and for an empty list).
bool HandToSessionWindow(const std::vector<std::wstring>& paths, const std::wstring& program);

// ombrix.exe's own side: a start hands its files over or takes the session's place.
class TWindowHandover {
 public:
  // Opens the session's objects, or makes them. A start that can do neither (a name taken by
  // something else) hands nothing over and keeps its own window, unregistered.
  TWindowHandover();
  // Lets the next start take its turn, if this one still holds it.
  ~TWindowHandover();
  TWindowHandover(const TWindowHandover&) = delete;
  TWindowHandover& operator=(const TWindowHandover&) = delete;

  // Waits for this start's turn, then hands `files` (full paths, UTF-8) to the session's window
  // and returns true once the window has taken them: this start's work is done. Otherwise (no
  // window runs, it is closing or out of reach, or `files` is empty) this start keeps the turn
  // until its own window is made and given to Register, so that no other start becomes the
  // window meanwhile. A window is out of reach when it has not answered the system for a while
  // (hung) or runs with more rights than this start (elevated: Windows keeps the messages of a
  // start from it); this start's window then takes its place. A list that cannot be sent (a
  // name that is not well-formed UTF-8) is converted in this start's own window.
  bool HandOver(const std::vector<std::string>& files);

  // Makes `window` the session's window when none runs, and ends this start's turn.
  void Register(HWND window);

  // `window` is closing: later starts no longer find it. A window registered after it stays.
  void Unregister(HWND window);

  // The name of the session's shared handle, "Local\Ombrix-window-" and the user's SID; the
  // mutex's name adds "-turn". Empty when the system does not tell who the user is.
  static std::wstring ObjectName();

  // Marks a WM_COPYDATA message as a list of files from another start.
  static constexpr ULONG_PTR kFilesTag = 0x4F4D4258;  // "OMBX"

  // The files of a WM_COPYDATA message that another start sent, or nothing when the message is
  // not such a list: another tag, a size that is not whole characters, a list not ended by a
  // NUL, or a name that is not a full path.
  static std::vector<std::wstring> FilesIn(const COPYDATASTRUCT& data);

  // The session's named objects (in the source).
  class Session;

 private:
  std::unique_ptr<Session> session_;
  bool window_runs_ = false;  // found by HandOver: this start's window is not registered
};
