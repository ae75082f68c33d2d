#include "session/window_handover_linux.h"

#include <QByteArray>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QLockFile>
#include <QtGlobal>
#include <memory>

#include "platform/private_folder.h"

namespace {

// How long a start waits for the running window: it answers from its event loop, which a
// failure box or a busy moment may hold up for a while.
constexpr int kConnectMs = 2000;
constexpr int kAnswerMs = 10000;
// What the window answers once it has queued a list.
constexpr char kTaken = 'k';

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

}  // namespace

TWindowHandover::TWindowHandover() {
  if (const QString folder = PrivateFolder(); !folder.isEmpty())
    address_ = folder + "/ombrix-window-" + DisplayName();
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&server_, &QLocalServer::newConnection, this, [this] { Accept(); });
}

bool TWindowHandover::HandOver(const std::vector<std::string>& paths) {
  if (address_.isEmpty()) return false;
  if (!paths.empty() && Send(paths)) return true;
  // Two starts at once must not both take the address, nor one remove the other's: the lock
  // makes looking and listening one step.
  QLockFile lock(address_ + ".lock");
  if (!lock.tryLock(kAnswerMs)) return false;
  if (!paths.empty() && Send(paths)) return true;
  QLocalSocket probe;
  probe.connectToServer(address_);
  if (probe.waitForConnected(kConnectMs)) return false;  // a window runs; it takes no empty list
  QLocalServer::removeServer(address_);  // left by a window that ended without closing it
  server_.listen(address_);
  return false;
}

bool TWindowHandover::Send(const std::vector<std::string>& paths) const {
  QLocalSocket socket;
  socket.connectToServer(address_);
  if (!socket.waitForConnected(kConnectMs)) return false;
  QByteArray message;
  QDataStream stream(&message, QIODevice::WriteOnly);
  stream << static_cast<quint32>(paths.size());
  for (const std::string& path : paths) stream << QByteArray::fromStdString(path);
  socket.write(message);
  if (!socket.waitForBytesWritten(kAnswerMs)) return false;
  char answer = 0;
  while (socket.bytesAvailable() == 0) {
    if (!socket.waitForReadyRead(kAnswerMs)) return false;
  }
  return socket.getChar(&answer) && answer == kTaken;
}

void TWindowHandover::Accept() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      QDataStream stream(socket);
      stream.startTransaction();
      quint32 count = 0;
      stream >> count;
      std::vector<std::string> paths;
      for (quint32 k = 0; k < count && stream.status() == QDataStream::Ok; ++k) {
        QByteArray path;
        stream >> path;
        paths.push_back(path.toStdString());
      }
      if (!stream.commitTransaction()) return;  // the rest is still on its way
      if (receive_) receive_(std::move(paths));
      socket->putChar(kTaken);
      socket->disconnectFromServer();
    });
  }
}
