/*
 * Compares routes and manages the one socket a connection owns. freshSocket() discards the old
 * socket and hands out an unconnected one, markEstablished() records that its setup is done, and
 * close() undoes both. isReadyForRequest() combines that flag with the live state of the socket.
 */
#include "web/http/HttpConnection.h"

#include "web/http/HttpNetworkThread.h"

#include <QSslSocket>

namespace web {

bool HttpRoute::operator==(const HttpRoute& other) const {
  auto sameProxy = [](const std::optional<QNetworkProxy>& a,
                      const std::optional<QNetworkProxy>& b) {
    if (a.has_value() != b.has_value()) return false;
    // User and password count too: the same proxy under another user is another route.
    return !a ||
           (a->type() == b->type() && a->hostName() == b->hostName() && a->port() == b->port() &&
            a->user() == b->user() && a->password() == b->password());
  };
  return host.compare(other.host, Qt::CaseInsensitive) == 0 && port == other.port &&
         tls == other.tls && sameProxy(proxy, other.proxy);
}

HttpConnection::HttpConnection(HttpRoute route) : route_(std::move(route)) {}

HttpConnection::~HttpConnection() {
  close();
}

std::shared_ptr<HttpConnection> HttpConnection::makeShared(HttpRoute route) {
  return std::shared_ptr<HttpConnection>(
      new HttpConnection(std::move(route)), [](HttpConnection* connection) {
        HttpNetworkThread::shared().post([connection] { connection->deleteLater(); });
      });
}

bool HttpConnection::isReadyForRequest() const {
  // Bytes left unread would be taken for the start of the next response.
  return socket_ && established_ && socket_->state() == QAbstractSocket::ConnectedState &&
         socket_->bytesAvailable() == 0 && socket_->bytesToWrite() == 0;
}

QSslSocket* HttpConnection::freshSocket() {
  close();
  socket_ = new QSslSocket(this);
  // Proxies are our own business (absolute-form requests, CONNECT): Qt must not add one.
  socket_->setProxy(QNetworkProxy::NoProxy);
  return socket_;
}

void HttpConnection::close() {
  established_ = false;
  if (!socket_) return;
  QSslSocket* old = socket_;
  socket_ = nullptr;
  // Signals are cut before abort(), so its state changes reach no slot. deleteLater() allows a
  // call from one of the socket's own slots.
  old->disconnect();
  old->abort();
  old->deleteLater();
}

} // namespace web
