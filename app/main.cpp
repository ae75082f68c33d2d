// Ombrix: the application object, its main window and the message loop.

#include <QTimer>

#include "app/command_line.h"
#include "platform/command_line.h"
#include "platform/interrupt_cleanup.h"
#include "session/window_handover_linux.h"
#include "ui/qt/application.h"
#include "ui/qt/main_window.h"

using ombrix::CommandLine;

int main(int argc, char** argv) {
  ombrix::OpenStandardStreams();
  // Help, the version and wrong usage are answered before a display is needed. An option of
  // the toolkit's own is judged only after the application object has taken those out of argv.
  if (const CommandLine first = ombrix::ParseCommandLine(argc, argv);
      first.request != CommandLine::Request::Window && !first.toolkit_option)
    return ombrix::Answer(first);

  TApplication application(argc, argv);
  const CommandLine command_line = ombrix::ParseCommandLine(argc, argv);
  if (command_line.request != CommandLine::Request::Window) return ombrix::Answer(command_line);

  // One window per desktop session: the one running takes the files, and this start is done.
  TWindowHandover handover;
  if (handover.HandOver(command_line.files)) return 0;

  // Before any batch can start: a signal that ends the program mid-batch (a logout, kill)
  // removes the temporary files in flight first.
  ombrix::InstallInterruptCleanup();

  TMainForm MainForm;
  MainForm.show();
  handover.OnReceive([&](std::vector<std::string> paths) {
    MainForm.ConvertFiles(std::move(paths));
    MainForm.raise();
    MainForm.activateWindow();
  });
  // The files from the command line (or "Open with") are converted once the window is up, just
  // as if they had been picked in the dialog.
  if (!command_line.files.empty())
    QTimer::singleShot(0, &MainForm, [&] { MainForm.ConvertFiles(command_line.files); });
  return application.exec();
}
