#pragma once

#include <QNetworkProxy>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QSslSocket;

namespace web {

// Where a connection goes: the origin, whether it speaks TLS, and the proxy it passes
// through: an HTTP proxy (a tunnel opened with CONNECT for TLS, absolute-form requests
// otherwise) or a SOCKS5 proxy (which Qt's socket speaks itself).
struct HttpRoute {
  QString host;
  int port = 0;
  bool tls = false;
  std::optional<QNetworkProxy> proxy;

  bool operator==(const HttpRoute& other) const;
  bool viaHttpProxy() const { return proxy && proxy->type() == QNetworkProxy::HttpProxy; }
};

// One socket to a server (or through a proxy to it) that successive requests may use,
// one at a time. Lives on the network thread and is only touched there; its owners may
// let it go from any thread (see makeShared).
class HttpConnection : public QObject {
public:
  explicit HttpConnection(HttpRoute route);
  ~HttpConnection() override;

  // A connection whose last owner may be on any thread: it is deleted on the network thread.
  static std::shared_ptr<HttpConnection> makeShared(HttpRoute route);

  const HttpRoute& route() const { return route_; }
  // Connected, tunnelled and encrypted as the route needs, not closed by the server and
  // with no stray bytes waiting: a request can be written at once.
  bool isReadyForRequest() const;
  // Drops any old socket and makes a new, unconnected one.
  QSslSocket* freshSocket();
  QSslSocket* socket() const { return socket_; }
  void markEstablished() { established_ = true; }
  void close();

private:
  HttpRoute route_;
  QSslSocket* socket_ = nullptr;
  bool established_ = false;
};

} // namespace web
