// Ombrix on Windows: the application object, its main window and the message loop. Files named
// on the command line are converted as soon as the window shows, or handed to the session's
// window when one runs.

#include <windows.h>

#include <string>
#include <vector>

#include "app/command_line.h"
#include "platform/command_line.h"
#include "session/window_handover_win32.h"
#include "ui/win32/application.h"
#include "ui/win32/main_window.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show_command) {
  ombrix::OpenStandardStreams();
  // Options as every Ombrix program takes them (/? too); the rest are files, as cmd.exe,
  // Explorer's "Open with" and "Send to" name them.
  int argc = 0;
  char** argv = nullptr;
  ombrix::UseUtf8Arguments(argc, argv);
  std::vector<std::string> files;
  if (const auto exit = ombrix::ReadCommandLine(argc, argv, files)) return *exit;
  TApplication application(instance);
  // One window per desktop session: the one running takes the files, and this start is done.
  // Otherwise this window becomes the session's, unless one runs already (a start without files).
  TWindowHandover handover;
  if (handover.HandOver(files)) return 0;
  TMainForm MainForm;
  MainForm.Show(show_command);
  MainForm.TakeHandovers(handover);
  MainForm.ConvertFiles(std::move(files));
  return application.Run();
}
