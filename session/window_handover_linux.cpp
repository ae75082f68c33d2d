#include "session/window_handover_linux.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QLockFile>
#include <QTimer>
#include <QtGlobal>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/private_folder.h"
#include "session/handover_message.h"

namespace {

// What the window answers once it has queued a list.
constexpr char kTaken = 'k';
// How much of a message the window reads at a time.
constexpr qint64 kReadChunk = 64 * 1024;

// $XDG_RUNTIME_DIR where it is the user's own, private folder (as it should be), else a folder
// of the user's own in the temporary folder.
QString PrivateFolder() {
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && ombrix::MakePrivateFolder(runtime.toStdString()))
    return QFile::decodeName(runtime);
  const QString own = QDir::tempPath() + "/ombrix-" + qEnvironmentVariable("USER", "user");
  return ombrix::MakePrivateFolder(QFile::encodeName(own).toStdString()) ? own : QString();
}

// The display this window shows on: one window per display of the user.
QString DisplayName() {
  QString display = qEnvironmentVariable("WAYLAND_DISPLAY");
  if (display.isEmpty()) display = qEnvironmentVariable("DISPLAY");
  if (display.isEmpty()) display = "none";
  return display.replace('/', '_');
}

// What a failed connection says about the window: no one listens at the address (a window that
// ended left its socket behind, or none ever ran), or one may, too busy to take the connection.
bool NoOneListens(QLocalSocket::LocalSocketError error) {
  return error == QLocalSocket::ServerNotFoundError ||
         error == QLocalSocket::ConnectionRefusedError;
}

}  // namespace

TWindowHandover::TWindowHandover(Patience patience) : patience_(patience) {
  if (const QString folder = PrivateFolder(); !folder.isEmpty())
    address_ = folder + "/ombrix-window-" + DisplayName();
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&server_, &QLocalServer::newConnection, this, [this] { Accept(); });
}

TWindowHandover::TWindowHandover() : TWindowHandover(Patience{}) {}

TWindowHandover::~TWindowHandover() = default;

bool TWindowHandover::HandOver(const std::vector<std::string>& paths) {
  if (address_.isEmpty()) return false;
  const std::optional<std::string> message = ombrix::HandoverMessage(paths);
  // Two starts at once must not both take the address, nor one remove the other's: the lock
  // makes looking and listening one step. It is never held while a window is asked.
  QLockFile lock(address_ + ".lock");
  const QDeadlineTimer deadline(patience_.turn);
  bool send = message.has_value();
  for (;;) {
    if (send) {
      switch (Send(*message)) {
        case Sent::kTaken:
          return true;
        case Sent::kNotTaken:
          // A window runs but did not answer in time: the files are converted here, and the
          // session's window stays the other.
          return false;
        case Sent::kClosed:
          // It is closing (or refused the list): one more look says whether it is gone.
          send = false;
          break;
        case Sent::kNoWindow:
        case Sent::kBusy:
          break;
      }
    }
    if (!lock.tryLock(deadline.remainingTime())) return false;
    const Sent look = Probe();
    if (look == Sent::kNoWindow) {
      QLocalServer::removeServer(address_);  // left by a window that ended without closing it
      server_.listen(address_);
      return false;
    }
    lock.unlock();
    if (!send || deadline.hasExpired()) return false;
  }
}

TWindowHandover::Sent TWindowHandover::Probe() const {
  QLocalSocket probe;
  probe.connectToServer(address_);
  if (probe.waitForConnected(patience_.connect)) return Sent::kTaken;
  return NoOneListens(probe.error()) ? Sent::kNoWindow : Sent::kBusy;
}

TWindowHandover::Sent TWindowHandover::Send(const std::string& message) const {
  QLocalSocket socket;
  socket.connectToServer(address_);
  if (!socket.waitForConnected(patience_.connect))
    return NoOneListens(socket.error()) ? Sent::kNoWindow : Sent::kBusy;
  socket.write(message.data(), static_cast<qint64>(message.size()));
  const QDeadlineTimer answer(patience_.answer);
  const auto closed = [&socket] { return socket.state() != QLocalSocket::ConnectedState; };
  while (socket.bytesToWrite() > 0) {
    if (!socket.waitForBytesWritten(answer.remainingTime()))
      return closed() ? Sent::kClosed : Sent::kNotTaken;
  }
  while (socket.bytesAvailable() == 0) {
    if (!socket.waitForReadyRead(answer.remainingTime()))
      return closed() ? Sent::kClosed : Sent::kNotTaken;
  }
  char reply = 0;
  return socket.getChar(&reply) && reply == kTaken ? Sent::kTaken : Sent::kClosed;
}

void TWindowHandover::Accept() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // A start sends its whole list at once: a connection that has not brought a message in
    // this time is dropped, whatever it still sends.
    QTimer::singleShot(patience_.connection, socket, [socket] {
      socket->abort();
      socket->deleteLater();
    });
    const auto reader = std::make_shared<ombrix::THandoverReader>();
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, reader] {
      using State = ombrix::THandoverReader::State;
      while (reader->state() == State::kReading && socket->bytesAvailable() > 0) {
        const QByteArray bytes = socket->read(kReadChunk);
        reader->Read(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
      }
      if (reader->state() == State::kReading) return;  // the rest is still on its way
      // Nothing more is read from it, also while the list is handled.
      disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
      if (reader->state() == State::kRefused) {
        socket->abort();
        socket->deleteLater();
        return;
      }
      if (receive_) receive_(reader->TakeNames());
      socket->putChar(kTaken);
      socket->disconnectFromServer();
    });
  }
}
