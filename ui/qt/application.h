#pragma once

#include <QApplication>
#include <functional>
#include <string>

// The program's application object: its title and icon, and the one place where an exception
// that leaves an event handler is caught and shown.
class TApplication : public QApplication {
 public:
  TApplication(int& argc, char** argv);

  // Runs one of the program's event handlers. An exception that leaves it ends here, right at
  // the handler, so that it never unwinds through the toolkit's own frames: it is shown in a
  // message box and the program goes on, idle.
  void HandleEvent(const std::function<void()>& handler);

  // Shows a failure's message in the program's message box over `owner` (by default the active
  // window); `details`, when given, go below it in smaller print (which file failed, how far the
  // batch came).
  void ShowFailure(const std::string& message, const std::string& details = {},
                   QWidget* owner = nullptr);
  // The same box for news that is no failure (a batch the user cancelled), with its own icon.
  void ShowNotice(const std::string& message, const std::string& details, QWidget* owner);

 private:
  void ShowBox(bool failure, const std::string& message, const std::string& details,
               QWidget* owner);
};

// The running application object, or nullptr when there is none.
TApplication* Application();
