// Ombrix on Windows: the application object, its main window and the message loop. Files named
// on the command line are converted as soon as the window shows.

#include <windows.h>

#include "platform/command_line.h"
#include "ui/win32/application.h"
#include "ui/win32/command_line_files.h"
#include "ui/win32/main_window.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show_command) {
  ombrix::OpenStandardStreams();
  TApplication application(instance);
  TMainForm MainForm;
  MainForm.Show(show_command);
  MainForm.ConvertFiles(CommandLineFiles(GetCommandLineW()));
  return application.Run();
}
