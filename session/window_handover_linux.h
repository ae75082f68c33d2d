#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <functional>
#include <string>
#include <vector>

// One window per desktop session: every start hands its files (or, without files, only the
// wish to see the window) to the window already running for the same user and display, which
// queues them and comes to the front. The window listens on a local socket in a folder only its
// user may enter ($XDG_RUNTIME_DIR, or a folder of the user's own in the temporary folder),
// named after the display. What travels is a THandoverMessage (session/handover_message.h).
class TWindowHandover : public QObject {
 public:
  // How long each side waits for the other, in milliseconds.
  struct Patience {
    // For the window to take a connection: the system queues it at once when the window
    // listens, however busy the window is.
    int connect = 5000;
    // For the window's answer once the list is sent: a window starting on a busy machine answers
    // once it reaches its event loop; a window showing a failure box answers from the box's.
    int answer = 30000;
    // For the turn to look and listen: it is held only for that, never while waiting for an
    // answer, so that many starts at once all get it in time.
    int turn = 60000;
    // How long the window keeps a connection open for a message: a start sends its whole list
    // at once.
    int connection = 60000;
  };

  TWindowHandover();
  explicit TWindowHandover(Patience patience);
  ~TWindowHandover() override;

  // Hands `paths` (full paths; none: the window only comes to the front) to the window already
  // running and returns true once it has taken them: this start's work is done. Otherwise this
  // start shows a window of its own and converts `paths` there: when no window runs, it becomes
  // the session's window, which later starts hand theirs to; when one runs but did not take them
  // in time (or they cannot be sent: see HandoverMessage), the session's window stays the other.
  bool HandOver(const std::vector<std::string>& paths);

  // Where the lists handed over go, on the window's thread; an empty list asks the window to
  // come to the front.
  void OnReceive(std::function<void(std::vector<std::string>)> receive) {
    receive_ = std::move(receive);
  }

  // The socket's path, or "" where no private folder could be found for it.
  const QString& Address() const { return address_; }

  // Whether this start listens as the session's window.
  bool Listening() const { return server_.isListening(); }

 private:
  // What became of a list sent (Probe: kTaken when a window listens).
  enum class Sent { kTaken, kNotTaken, kClosed, kNoWindow, kBusy };
  Sent Send(const std::string& message) const;
  Sent Probe() const;
  void Accept();

  Patience patience_;
  QString address_;
  QLocalServer server_;
  std::function<void(std::vector<std::string>)> receive_;
};
