#pragma once

#include <windows.h>

#include <functional>
#include <stdexcept>
#include <string>

// A failure that carries plain words to show under its message: which file, how far the batch
// got.
class EBatchError : public std::runtime_error {
 public:
  EBatchError(const std::string& message, std::string details)
      : std::runtime_error(message), Details(std::move(details)) {}

  const std::string Details;
};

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

  // The window that owns failure boxes and whose end ends the program.
  HWND MainWindow = nullptr;

 private:
  void ShowException(const std::string& message, const std::string& details);

  HINSTANCE instance_;
};

// The running application object, or nullptr when there is none.
TApplication* Application();
