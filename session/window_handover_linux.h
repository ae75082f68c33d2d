#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <functional>
#include <string>
#include <vector>

// One window per desktop session: a start with files hands them to the window already running
// for the same user and display, which queues them. The window listens on a local socket in a
// folder only its user may enter ($XDG_RUNTIME_DIR, or a folder of the user's own in the
// temporary folder), named after the display.
class TWindowHandover : public QObject {
 public:
  TWindowHandover();

  // Hands `paths` to the window already running and returns true once it has taken them: this
  // start's work is done. Otherwise (no window runs, or it did not take them) this program
  // becomes the window that later starts hand theirs to, and converts `paths` itself.
  bool HandOver(const std::vector<std::string>& paths);

  // Where the lists handed over go, on the window's thread.
  void OnReceive(std::function<void(std::vector<std::string>)> receive) {
    receive_ = std::move(receive);
  }

  // The socket's path, or "" where no private folder could be found for it.
  const QString& Address() const { return address_; }

 private:
  bool Send(const std::vector<std::string>& paths) const;
  void Accept();

  QString address_;
  QLocalServer server_;
  std::function<void(std::vector<std::string>)> receive_;
};
