// Ombrix on Windows: the application object, its main window and the message loop. Files named
// on the command line are converted as soon as the window shows.

#include <windows.h>

#include "platform/command_line.h"
#include "ui/win32/application.h"
#include "ui/win32/command_line_files.h"
#include "ui/win32/main_window.h"
#include "ui/win32/window_handover.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show_command) {
  ombrix::OpenStandardStreams();
  TApplication application(instance);
  std::vector<std::wstring> files = CommandLineFiles(GetCommandLineW());
  // One window per desktop session: the one running takes the files, and this start is done.
  TWindowHandover handover;
  if (handover.HandOver(files)) return 0;
  TMainForm MainForm;
  MainForm.Show(show_command);
  handover.Register(MainForm.Handle);
  MainForm.ConvertFiles(std::move(files));
  return application.Run();
}
