/*
 * Carries one address from a newly started copy of the program to the copy already running. The
 * sender checks that the socket belongs to the same user, writes the address as one line and waits
 * for an answer line; the receiver accepts connections as Qt signals arrive, answers, then passes
 * the address to the registry. The two meet only through socketPath(), so both must compute the
 * same path. The guarded server pointer becomes null when the server is deleted, which the tests
 * of server_ rely on.
 */
#include "sharing/URLEventForwarder.h"

#include "sharing/URLEventRegistry.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace sharing {

namespace {

constexpr const char* kSocketName = "lumiscope-url-events";
constexpr int kIdleConnectionMilliseconds = 5000;

bool isOwnDirectory(const char* path) {
  struct stat info {};
  return path && *path && ::stat(path, &info) == 0 && S_ISDIR(info.st_mode) &&
         info.st_uid == ::getuid();
}

// A socket someone else made could take the address (and its verifier) away.
bool isOwnSocket(const std::string& path) {
  // lstat looks at the entry itself, so a symbolic link is refused even when it leads to a socket
  // of this user.
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_uid == ::getuid();
}

} // namespace

URLEventForwarder& URLEventForwarder::shared() {
  static URLEventForwarder* forwarder = new URLEventForwarder;
  return *forwarder;
}

bool URLEventForwarder::isApplicationURL(const std::string& argument) {
  static const std::string scheme = "lumiscope:";
  if (argument.size() < scheme.size()) return false;
  for (size_t i = 0; i < scheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(argument[i])) != scheme[i]) return false;
  return true;
}

std::string URLEventForwarder::socketPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (isOwnDirectory(runtime)) return std::string(runtime) + "/" + kSocketName;
  // For user 1000 with /tmp as the temporary folder this gives /tmp/lumiscope-url-events-1000.
  return QDir::tempPath().toStdString() + "/" + kSocketName + "-" + std::to_string(::getuid());
}

bool URLEventForwarder::forwardToRunningApplication(const std::string& url,
                                                    int timeoutMilliseconds) {
  if (url.size() > size_t(kMaximumAddressBytes)) return false;
  const std::string path = socketPath();
  if (!isOwnSocket(path)) return false;
  QLocalSocket socket;
  socket.connectToServer(QString::fromStdString(path));
  if (!socket.waitForConnected(timeoutMilliseconds)) return false;
  socket.write(QByteArray::fromStdString(url + "\n"));
  if (!socket.waitForBytesWritten(timeoutMilliseconds)) return false;
  QByteArray answer;
  // The answer may come in pieces. Each wait gets the full timeout, so the whole call can last
  // longer than timeoutMilliseconds.
  while (!answer.contains('\n') && socket.waitForReadyRead(timeoutMilliseconds))
    answer += socket.readAll();
  return answer.startsWith("ok\n");
}

bool URLEventForwarder::listen() {
  // Set before anything can fail, so that a later claim() tries again after a failed attempt.
  enabled_ = true;
  if (server_) {
    server_->close();
    delete server_.data();
  }
  const QString path = QString::fromStdString(socketPath());
  // A socket left by an ended copy, or by a copy that listened earlier, makes way.
  QLocalServer::removeServer(path);
  auto* server = new QLocalServer(this);
  server->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server->listen(path)) {
    std::fprintf(stderr, "Lumiscope Pro: cannot receive sign-in callbacks: %s\n",
                 server->errorString().toLocal8Bit().constData());
    delete server;
    return false;
  }
  server_ = server;
  connect(server, &QLocalServer::newConnection, this, [this] { acceptConnections(); });
  return true;
}

void URLEventForwarder::claim() {
  if (enabled_) listen();
}

void URLEventForwarder::close() {
  enabled_ = false;
  if (!server_) return;
  server_->close();
  delete server_.data();
}

bool URLEventForwarder::isListening() const {
  return server_ && server_->isListening();
}

void URLEventForwarder::acceptConnections() {
  // server_ is tested on each round because readFrom() can run a handler that closes or replaces
  // the server.
  while (server_ && server_->hasPendingConnections()) {
    QLocalSocket* socket = server_->nextPendingConnection();
    QPointer<QLocalSocket> guarded(socket);
    connect(socket, &QLocalSocket::readyRead, this, [this, guarded] {
      if (guarded) readFrom(guarded);
    });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(kIdleConnectionMilliseconds, socket, [guarded] {
      if (guarded) guarded->abort();
    });
    // Bytes that came before readyRead was connected may raise no further signal.
    if (socket->bytesAvailable() > 0) readFrom(socket);
  }
}

void URLEventForwarder::readFrom(QLocalSocket* socket) {
  if (!socket->canReadLine()) {
    // One address per connection, of bounded length.
    if (socket->bytesAvailable() > kMaximumAddressBytes) socket->abort();
    return;
  }
  // Leaves room for the newline: an address of 8192 bytes makes a line of 8193.
  const std::string url = socket->readLine(kMaximumAddressBytes + 1).trimmed().toStdString();
  // The answer confirms receipt only. It goes out before delivery, so the sender need not wait for
  // the handler, and socket is not touched after delivery, when the handler may have deleted it
  // along with the server.
  socket->write("ok\n");
  socket->flush();
  socket->disconnectFromServer();
  if (isApplicationURL(url)) URLEventRegistry::shared().deliver(url);
}

} // namespace sharing
