/*
 * Runs one HTTP exchange as a state machine driven by socket signals. open either sends at once on
 * a ready connection or goes through connecting, an optional proxy tunnel and an optional TLS
 * handshake before startSending. From there onBytesWritten keeps the request body flowing while
 * onReadyRead feeds the parser, whose output gathers in body_ until the client calls read. finish
 * and failWith both move to Done, after which late data and errors are ignored, and both report
 * through notify.
 */
#include "web/http/HttpReadStream.h"

#include "web/ASIInputStream.h"
#include "web/http/HttpNetworkThread.h"
#include "web/http/HttpTlsConfiguration.h"

#include <QSslSocket>

#include <algorithm>
#include <cstring>

namespace web {

namespace {
constexpr int64_t kBodyChunk = 64 * 1024;
// A refill threshold, not a hard cap: with 255 KiB waiting, feedBody may still add a 64 KiB chunk
// and reach 319 KiB.
constexpr int64_t kMaxQueuedForSocket = 256 * 1024;
} // namespace

std::shared_ptr<HttpReadStream> HttpReadStream::create(HttpRequestMessage message,
                                                       std::shared_ptr<ASIInputStream> body,
                                                       int64_t bodyLength) {
  // The deleter posts the teardown instead of deleting in place, because the last owner may let go
  // on another thread or inside one of the stream's own handlers.
  std::shared_ptr<HttpReadStream> stream(
      new HttpReadStream(std::move(message), std::move(body), bodyLength), [](HttpReadStream* s) {
        HttpNetworkThread::shared().post([s] {
          s->close();
          s->deleteLater();
        });
      });
  // Weak, so the stream does not keep itself alive; notify needs it to post events that can
  // outlive the stream.
  stream->self_ = stream;
  return stream;
}

HttpReadStream::HttpReadStream(HttpRequestMessage message, std::shared_ptr<ASIInputStream> body,
                               int64_t bodyLength)
    : message_(std::move(message)), bodyStream_(std::move(body)), bodyLength_(bodyLength) {}

HttpReadStream::~HttpReadStream() = default;

void HttpReadStream::setClient(Client client) {
  std::lock_guard lock(clientMutex_);
  client_ = std::move(client);
}

void HttpReadStream::open(std::shared_ptr<HttpConnection> connection) {
  connection_ = std::move(connection);
  if (connection_->isReadyForRequest()) {
    attachSocket();
    startSending();
    return;
  }
  QSslSocket* socket = connection_->freshSocket();
  // Connected before connectToHost, so that no signal of the new attempt is missed.
  attachSocket();
  phase_ = Phase::Connecting;
  const HttpRoute& route = connection_->route();
  // Names resolve in the background; the thread never waits for them.
  if (route.viaHttpProxy()) {
    socket->connectToHost(route.proxy->hostName(), route.proxy->port());
  } else {
    // A SOCKS5 proxy is spoken by the socket itself, which passes the name on unresolved.
    if (route.proxy) socket->setProxy(*route.proxy);
    socket->connectToHost(route.host, quint16(route.port));
  }
}

void HttpReadStream::attachSocket() {
  QSslSocket* socket = connection_->socket();
  connect(socket, &QSslSocket::connected, this, &HttpReadStream::onConnected);
  connect(socket, &QSslSocket::encrypted, this, &HttpReadStream::onEncrypted);
  connect(socket, &QSslSocket::readyRead, this, &HttpReadStream::onReadyRead);
  connect(socket, &QSslSocket::bytesWritten, this, &HttpReadStream::onBytesWritten);
  connect(socket, &QSslSocket::errorOccurred, this, &HttpReadStream::onSocketError);
  connect(socket, &QSslSocket::disconnected, this, [this] { endOfStream(); });
}

// An https URL through an HTTP proxy asks for a tunnel first; https without one goes straight to
// the handshake; plain http is ready to send, whether the peer is the server or a proxy.
void HttpReadStream::onConnected() {
  const HttpRoute& route = connection_->route();
  if (route.viaHttpProxy() && route.tls) {
    phase_ = Phase::Tunnel;
    // The second flag tells the parser that this answers a CONNECT, so a 2xx reply is complete at
    // its blank line and has no body.
    parser_ = std::make_unique<HttpResponseParser>(false, true);
    connection_->socket()->write(message_.connectHead());
  } else if (route.tls) {
    beginTls();
  } else {
    connection_->markEstablished();
    startSending();
  }
}

void HttpReadStream::beginTls() {
  phase_ = Phase::Handshake;
  QSslSocket* socket = connection_->socket();
  socket->setSslConfiguration(HttpTlsConfiguration::configuration());
  // Through a tunnel the socket was connected to the proxy's name, so the certificate has to be
  // checked against the server's name explicitly.
  socket->setPeerVerifyName(connection_->route().host);
  socket->startClientEncryption();
}

void HttpReadStream::onEncrypted() {
  connection_->markEstablished();
  startSending();
}

void HttpReadStream::startSending() {
  phase_ = Phase::Exchange;
  // A fresh parser drops the state left by a tunnel answer, so the real response starts from its
  // status line.
  parser_ = std::make_unique<HttpResponseParser>(message_.isHead(), false);
  const HttpRoute& route = connection_->route();
  const QByteArray head = message_.serializedHead(route.viaHttpProxy() && !route.tls);
  headLength_ = head.size();
  // Counting starts with this head, so the bytes of an earlier CONNECT request do not pass for
  // body bytes.
  socketBytesWritten_ = 0;
  if (bodyStream_ && !bodyStream_->open()) {
    failWith(ErrorKind::Failure, "the request body cannot be read");
    return;
  }
  connection_->socket()->write(head);
  bodyQueued_ = !bodyStream_;
  notify(Event::OpenCompleted);
  feedBody();
}

void HttpReadStream::feedBody() {
  QSslSocket* socket = connection_ ? connection_->socket() : nullptr;
  if (!socket || bodyQueued_ || phase_ != Phase::Exchange) return;
  QByteArray chunk;
  // Stops once enough is waiting; onBytesWritten calls again as the socket drains, so a large body
  // is not held in memory whole.
  while (!bodyQueued_ && socket->bytesToWrite() < kMaxQueuedForSocket) {
    chunk.resize(kBodyChunk);
    const int64_t n = bodyStream_->read(chunk.data(), kBodyChunk);
    if (n < 0) {
      failWith(ErrorKind::Failure, "the request body cannot be read");
      return;
    }
    if (n == 0) {
      bodyQueued_ = true;
      break;
    }
    socket->write(chunk.constData(), n);
  }
}

void HttpReadStream::onBytesWritten(qint64 bytes) {
  if (phase_ != Phase::Exchange) return;
  socketBytesWritten_ += bytes;
  // The head goes out first and is taken off the count: with a 200-byte head, 150 bytes written
  // gives 0 and 1200 gives 1000.
  bodyBytesWritten_.store(std::clamp<int64_t>(socketBytesWritten_ - headLength_, 0, bodyLength_));
  feedBody();
}

void HttpReadStream::onReadyRead() {
  QSslSocket* socket = connection_->socket();
  if (!socket) return;
  const QByteArray data = socket->readAll();
  if (phase_ == Phase::Done || data.isEmpty()) return;
  if (phase_ == Phase::Tunnel) {
    parser_->feed(data.constData(), data.size(), body_);
    if (parser_->failed()) return failWith(ErrorKind::Failure, "the proxy's answer is malformed");
    // The answer may arrive in pieces; the parser keeps what it has until the next read.
    if (!parser_->headComplete()) return;
    const int status = parser_->head().statusCode;
    if (status >= 200 && status < 300) {
      // These bytes have already been taken out of the socket, so the TLS handshake could not see
      // them.
      if (parser_->surplusBytes() > 0)
        return failWith(ErrorKind::Failure, "the proxy sent bytes before the tunnel was up");
      beginTls();
      return;
    }
    // The proxy refused the tunnel: its answer (407 and the like) is this request's response.
    tunnelRefused_ = true;
    phase_ = Phase::Exchange;
    bodyQueued_ = true;
    // The bytes were parsed above, and any body is already in body_. The empty call just runs the
    // checks that announce the head and, if the answer is whole, finish.
    takeResponseBytes({});
    return;
  }
  if (phase_ == Phase::Exchange) takeResponseBytes(data);
}

void HttpReadStream::takeResponseBytes(const QByteArray& data) {
  const qsizetype before = body_.size();
  if (!data.isEmpty()) parser_->feed(data.constData(), data.size(), body_);
  if (parser_->failed()) {
    failWith(parser_->tooLarge() ? ErrorKind::TooLarge : ErrorKind::Failure,
             QString::fromStdString(parser_->failure()));
    return;
  }
  // The head is announced once, even when no body came with it; after that an event is sent when a
  // read added body bytes. A head and body arriving together give one event.
  if (parser_->headComplete() && !headNotified_) {
    headNotified_ = true;
    notify(Event::HasBytesAvailable);
  } else if (body_.size() > before) {
    notify(Event::HasBytesAvailable);
  }
  if (parser_->complete()) finish();
}

void HttpReadStream::endOfStream() {
  if (phase_ == Phase::Done) return;
  if (phase_ == Phase::Exchange) {
    // Whatever the socket still holds belongs to the response.
    if (QSslSocket* socket = connection_->socket(); socket && socket->bytesAvailable() > 0) {
      takeResponseBytes(socket->readAll());
      if (phase_ == Phase::Done) return;
    }
    // A body framed by the close ends normally here; a counted or chunked one that is cut short
    // does not.
    if (parser_->finishAtEndOfStream()) {
      finish();
      return;
    }
    if (!parser_->sawAnyByte() && !tunnelRefused_)
      return failWith(ErrorKind::Stale, "the server closed the connection before replying");
    return failWith(parser_->tooLarge() ? ErrorKind::TooLarge : ErrorKind::Failure,
                    QString::fromStdString(parser_->failure()));
  }
  if (phase_ == Phase::Handshake)
    return failWith(ErrorKind::Tls, "the server closed the connection during the TLS handshake");
  failWith(ErrorKind::Failure, "the connection closed while it was being set up");
}

void HttpReadStream::onSocketError(QAbstractSocket::SocketError error) {
  if (phase_ == Phase::Done) return;
  QSslSocket* socket = connection_->socket();
  const QString text = socket ? socket->errorString() : QString("socket error");
  switch (error) {
  case QAbstractSocket::RemoteHostClosedError:
    // The server ended or reset the connection (EOF, ECONNRESET, EPIPE alike).
    if (phase_ == Phase::Exchange && !parser_->sawAnyByte() && !tunnelRefused_ &&
        !(socket && socket->bytesAvailable() > 0))
      return failWith(ErrorKind::Stale, text);
    // An answer already begun, or bytes still in the socket, may make this a regular end, so
    // endOfStream decides.
    return endOfStream();
  case QAbstractSocket::SslHandshakeFailedError:
  case QAbstractSocket::SslInternalError:
  case QAbstractSocket::SslInvalidUserDataError:
    return failWith(ErrorKind::Tls, text);
  default:
    if (phase_ == Phase::Handshake) return failWith(ErrorKind::Tls, text);
    return failWith(ErrorKind::Failure, text);
  }
}

void HttpReadStream::finish() {
  phase_ = Phase::Done;
  // Set before transportAllowsReuse is asked, as it refuses a stream that has not ended.
  ended_ = true;
  // Disconnected first, so closing the connection below cannot come back into this stream as an
  // end or an error.
  if (QSslSocket* socket = connection_->socket()) socket->disconnect(this);
  if (!transportAllowsReuse()) connection_->close();
  notify(Event::EndEncountered);
}

bool HttpReadStream::transportAllowsReuse() const {
  if (!ended_ || tunnelRefused_ || !parser_ || !parser_->complete()) return false;
  if (parser_->framing() == HttpResponseParser::Framing::UntilClose || parser_->surplusBytes() > 0)
    return false;
  // A server may reply before the whole body has left; the rest would then run into the next
  // request on the connection.
  if (!bodyQueued_ || bodyBytesWritten_.load() < bodyLength_) return false;
  const HttpResponseHead& head = parser_->head();
  const std::string connection = head.fields.value("Connection").value_or("");
  QString lowered = QString::fromStdString(connection).toLower();
  if (lowered.contains("close")) return false;
  // HTTP/1.0 closes unless the server says keep-alive; later versions stay open unless it says
  // close.
  if (head.isHttp10() && !lowered.contains("keep-alive")) return false;
  return true;
}

void HttpReadStream::failWith(ErrorKind kind, QString text) {
  if (phase_ == Phase::Done) return;
  // Set before the connection is closed, so signals raised by the closing find the stream done and
  // the first error stands.
  phase_ = Phase::Done;
  errorKind_ = kind;
  errorText_ = std::move(text);
  if (connection_) connection_->close();
  notify(Event::ErrorOccurred);
}

void HttpReadStream::close() {
  if (connection_) {
    if (QSslSocket* socket = connection_->socket()) socket->disconnect(this);
    // A finished exchange leaves its connection as finish left it, possibly open for another
    // request; one under way cannot be resumed by anyone else.
    if (phase_ != Phase::Done && phase_ != Phase::Idle) connection_->close();
  }
  if (phase_ != Phase::Idle) phase_ = Phase::Done;
  setClient({});
}

int64_t HttpReadStream::read(char* buffer, int64_t maxLength) {
  const int64_t count = std::min<int64_t>(maxLength, body_.size() - readOffset_);
  // Zero means nothing is buffered now, not that the response has ended; atEnd tells that.
  if (count <= 0) return 0;
  std::memcpy(buffer, body_.constData() + readOffset_, size_t(count));
  readOffset_ += count;
  // Reading moves an offset rather than shifting the buffer, and the space is given up once all of
  // it has been read.
  if (readOffset_ == body_.size()) {
    body_.clear();
    readOffset_ = 0;
  }
  return count;
}

void HttpReadStream::notify(Event event) {
  // A queued event must not prolong the stream's life; if the stream is gone by then, the event is
  // dropped.
  std::weak_ptr<HttpReadStream> weak = self_;
  HttpNetworkThread::shared().post([weak, event] {
    if (auto stream = weak.lock()) stream->deliver(event);
  });
}

void HttpReadStream::deliver(Event event) {
  Client client;
  {
    std::lock_guard lock(clientMutex_);
    // Called from a copy outside the lock, so the handler can replace the client or close the
    // stream without deadlock and without destroying the function it is running in.
    client = client_;
  }
  if (client) client(event);
}

} // namespace web
