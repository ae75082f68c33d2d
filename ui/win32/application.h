#pragma once

#include <windows.h>

#include <functional>
#include <string>

// The program's application object: its title, the message loop, and the one place where an
// exception that leaves an event handler is caught and shown.
class TApplication {
 public:
  static constexpr wchar_t kTitle[] = L"Ombrix";

  explicit TApplication(HINSTANCE instance);
  ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  HINSTANCE Instance() const { return instance_; }

  // Runs one of the program's event handlers. An exception that leaves it ends here, right at
  // the handler, so that it never unwinds through the system's own frames: it is shown in a
  // message box and the program goes on, idle.
  void HandleEvent(const std::function<void()>& handler);

  // Dispatches messages until the main window is gone; returns the program's exit code.
  int Run();

  // Shows a failure's message in the program's message box; `details`, when given, go below it
  // (which file failed, how far the batch came).
  void ShowFailure(const std::string& message, const std::string& details = {});
  // The same box for news that is no failure (a batch the user cancelled), with its own icon.
  void ShowNotice(const std::string& message, const std::string& details);

  // The window that owns failure boxes and whose end ends the program.
  HWND MainWindow = nullptr;

 private:
  void ShowBox(UINT icon, const std::string& message, const std::string& details);

  HINSTANCE instance_;
};

// The running application object, or nullptr when there is none.
TApplication* Application();
