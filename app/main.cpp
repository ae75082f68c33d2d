// Ombrix: the application object, its main window and the message loop.

#include <QTimer>
#include <string_view>

#include "app/command_line.h"
#include "platform/command_line.h"
#include "platform/interrupt_cleanup.h"
#include "session/window_handover_linux.h"
#include "ui/qt/application.h"
#include "ui/qt/main_window.h"

namespace {

// The options Qt's application object reads and takes out of the arguments.
bool IsQtOption(std::string_view argument) {
  static constexpr std::string_view kNames[] = {"platform",      "platformpluginpath",
                                                "platformtheme", "plugin",
                                                "qmljsdebugger", "qwindowgeometry",
                                                "qwindowicon",   "qwindowtitle",
                                                "reverse",       "session",
                                                "display",       "geometry",
                                                "style",         "stylesheet",
                                                "widgetcount",   "nograb",
                                                "dograb",        "sync",
                                                "name",          "title",
                                                "visual",        "ncols",
                                                "cmap",          "fn",
                                                "font",          "bg",
                                                "background",    "fg",
                                                "foreground",    "btn",
                                                "button",        "im",
                                                "inputstyle"};
  argument.remove_prefix(argument.find_first_not_of('-'));
  argument = argument.substr(0, argument.find('='));
  for (const std::string_view name : kNames) {
    if (argument == name) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  ombrix::OpenStandardStreams();
  // Help, the version and wrong usage are answered before a display is needed. An option of
  // the toolkit's own is judged only after the application object has taken those out of argv.
  std::vector<std::string> files;
  if (const auto exit = ombrix::ReadCommandLine(
          argc, argv, files,
          {IsQtOption, "\nStandard Qt options (-style, -platform, ...) are accepted as well.\n"}))
    return *exit;
  TApplication application(argc, argv);
  files.clear();
  if (const auto exit = ombrix::ReadCommandLine(argc, argv, files)) return *exit;

  // One window per desktop session: the one running takes the files (or, without any, comes to
  // the front), and this start is done.
  TWindowHandover handover;
  if (handover.HandOver(files)) return 0;

  // Before any batch can start: a signal that ends the program mid-batch (a logout, kill)
  // removes the temporary files in flight first.
  ombrix::InstallInterruptCleanup();

  TMainForm MainForm;
  MainForm.show();
  handover.OnReceive([&](std::vector<std::string> paths) {
    if (!paths.empty()) MainForm.ConvertFiles(std::move(paths));
    if (MainForm.isMinimized()) MainForm.showNormal();
    MainForm.raise();
    MainForm.activateWindow();
  });
  // The files from the command line (or "Open with") are converted once the window is up, just
  // as if they had been picked in the dialog.
  if (!files.empty()) QTimer::singleShot(0, &MainForm, [&] { MainForm.ConvertFiles(files); });
  return application.exec();
}
