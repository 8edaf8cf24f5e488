#pragma once

#include "web/http/HttpConnection.h"
#include "web/http/HttpRequestMessage.h"
#include "web/http/HttpResponseParser.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace web {

class ASIInputStream;

// One request and its response over a connection: writes the message and streams the
// body, reads and frames the response, and tells its client what happened through four
// events, always from a fresh turn of the network thread's loop (never from inside a
// socket signal), so the client may close or drop the stream in its handler. Lives on
// the network thread; only setClient may be called elsewhere.
class HttpReadStream : public QObject {
public:
  enum class Event { OpenCompleted, HasBytesAvailable, ErrorOccurred, EndEncountered };
  enum class ErrorKind {
    None,
    // The server ended or reset the connection before any reply byte: a reused
    // connection it had already given up, worth one retry on a fresh one.
    Stale,
    Tls,
    TooLarge,
    Failure,
  };
  using Client = std::function<void(Event)>;

  // A stream whose last owner may be on any thread: it is deleted on the network thread.
  static std::shared_ptr<HttpReadStream>
  create(HttpRequestMessage message, std::shared_ptr<ASIInputStream> body, int64_t bodyLength);
  ~HttpReadStream() override;

  // Thread-safe. Once it returns with an empty client, no later event reaches the old one.
  void setClient(Client client);

  // Starts the exchange on the connection, reconnecting it first when it is not ready.
  void open(std::shared_ptr<HttpConnection> connection);
  // Stops the exchange; an unfinished one closes its connection.
  void close();

  const std::shared_ptr<HttpConnection>& connection() const { return connection_; }
  bool headComplete() const { return parser_ && parser_->headComplete() && !inTunnelSetUp(); }
  const HttpResponseHead& responseHead() const { return parser_->head(); }
  int64_t read(char* buffer, int64_t maxLength);
  bool hasBytesAvailable() const { return readOffset_ < body_.size(); }
  bool atEnd() const { return ended_; }
  // Body bytes the socket has handed to the system so far.
  int64_t bodyBytesWritten() const { return bodyBytesWritten_.load(); }
  ErrorKind errorKind() const { return errorKind_; }
  const QString& errorText() const { return errorText_; }
  // Whether the transport can carry another request on this connection: the response
  // was framed, nothing stray followed, the whole body left and neither side asked to close.
  bool transportAllowsReuse() const;

private:
  enum class Phase { Idle, Connecting, Tunnel, Handshake, Exchange, Done };

  HttpReadStream(HttpRequestMessage message, std::shared_ptr<ASIInputStream> body,
                 int64_t bodyLength);
  bool inTunnelSetUp() const { return phase_ == Phase::Tunnel && !tunnelRefused_; }
  void attachSocket();
  void onConnected();
  void onEncrypted();
  void onReadyRead();
  void onBytesWritten(qint64 bytes);
  void onSocketError(QAbstractSocket::SocketError error);
  void beginTls();
  void startSending();
  void feedBody();
  void takeResponseBytes(const QByteArray& data);
  void endOfStream();
  void finish();
  void failWith(ErrorKind kind, QString text);
  void notify(Event event);
  void deliver(Event event);

  HttpRequestMessage message_;
  std::shared_ptr<ASIInputStream> bodyStream_;
  int64_t bodyLength_;
  std::shared_ptr<HttpConnection> connection_;
  std::weak_ptr<HttpReadStream> self_;

  std::mutex clientMutex_;
  Client client_;

  Phase phase_ = Phase::Idle;
  std::unique_ptr<HttpResponseParser> parser_;
  bool tunnelRefused_ = false;
  QByteArray body_;
  qsizetype readOffset_ = 0;
  int64_t headLength_ = 0;
  int64_t socketBytesWritten_ = 0;
  std::atomic<int64_t> bodyBytesWritten_{0};
  bool bodyQueued_ = false;
  bool headNotified_ = false;
  bool ended_ = false;
  ErrorKind errorKind_ = ErrorKind::None;
  QString errorText_;
};

} // namespace web
