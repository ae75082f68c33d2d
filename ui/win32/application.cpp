#include "ui/win32/application.h"

#include <exception>

#include "platform/in_out_error.h"
#include "platform/wide_text_win32.h"

namespace {
TApplication* running = nullptr;
}

TApplication::TApplication(HINSTANCE instance) : instance_(instance) {
  running = this;
}

TApplication::~TApplication() {
  if (running == this) running = nullptr;
}

void TApplication::HandleEvent(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    ShowFailure(error.what());
  } catch (...) {
    ShowFailure("Unknown error");
  }
}

int TApplication::Run() {
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    // A window of the program that holds controls (the progress window) takes Tab, Enter and
    // Esc as a dialog does.
    HWND root = GetAncestor(message.hwnd, GA_ROOT);
    if (root && root != MainWindow && (GetWindowLongW(root, GWL_EXSTYLE) & WS_EX_CONTROLPARENT) &&
        IsDialogMessageW(root, &message))
      continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}

void TApplication::ShowFailure(const std::string& message, const std::string& details) {
  ShowBox(MB_ICONERROR, message, details);
}

void TApplication::ShowNotice(const std::string& message, const std::string& details) {
  ShowBox(MB_ICONINFORMATION, message, details);
}

void TApplication::ShowBox(UINT icon, const std::string& message, const std::string& details) {
  std::string text = ombrix::ShownMessage(message);
  if (!details.empty()) text += "\n\n" + details;
  // Modal to the whole program: with no main window, every window of this thread waits.
  const bool owned = MainWindow && IsWindow(MainWindow);
  MessageBoxW(owned ? MainWindow : nullptr, ombrix::ShownWide(text).c_str(), kTitle,
              MB_OK | icon | (owned ? MB_APPLMODAL : MB_TASKMODAL));
}

TApplication* Application() {
  return running;
}
