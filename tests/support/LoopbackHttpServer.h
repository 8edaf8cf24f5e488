#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

namespace testsupport {

// One request as the loopback server read it.
struct RecordedRequest {
  std::string method;
  std::string target;
  std::string version;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  int connection = -1; // which accepted connection carried it, counted from 0

  std::optional<std::string> header(std::string_view name) const;
};

class LoopbackHttpServer;

// One accepted connection, handed to the server's script on a thread of its own. Every
// call is bounded in time and returns early once the server stops.
class LoopbackConnection {
public:
  LoopbackConnection(LoopbackHttpServer& server, int fd, int index, SSL* ssl);
  ~LoopbackConnection();

  bool ok() const { return ok_; }
  int index() const { return index_; }

  // Reads one request with its body (Content-Length or chunked); nothing when the peer
  // closed, the time ran out or the bytes are not a request.
  std::optional<RecordedRequest> readRequest(double timeoutSeconds = 5.0);
  // Exactly `count` raw bytes (for proxy handshakes), or nothing.
  std::optional<std::string> readBytes(size_t count, double timeoutSeconds = 5.0);
  bool send(std::string_view bytes);
  // Sends a whole response: status line, the given header lines, Content-Length, body.
  bool respond(int status, std::string_view body, std::string_view extraHeaders = {});
  void stall(double seconds);
  // Slows every later read down to `chunk` bytes each `pauseSeconds`.
  void readSlowly(size_t chunk, double pauseSeconds);
  // Waits until the peer closes; true if it did within the time.
  bool waitForPeerClose(double timeoutSeconds);
  void close();
  // Ends the connection with a TCP reset instead of an orderly close.
  void reset();
  // Turns this plain connection into a tunnel to 127.0.0.1:port until either side closes.
  void tunnelTo(uint16_t port, double maxSeconds = 10.0);

private:
  bool handshake();
  long readSome(char* buffer, size_t size, double deadline);
  bool fill(double deadline);
  bool stopping() const;

  LoopbackHttpServer& server_;
  int fd_;
  int index_;
  SSL* ssl_;
  bool ok_ = true;
  std::string buffer_;
  size_t slowChunk_ = 0;
  double slowPause_ = 0.0;
};

// A scripted HTTP (or HTTPS) server on 127.0.0.1 with a free port, for tests. Each
// accepted connection runs the script on its own thread; the destructor stops accepting,
// tells running scripts to give up, and joins every thread.
class LoopbackHttpServer {
public:
  using Script = std::function<void(LoopbackConnection&)>;
  struct Options {
    std::string certificateFile; // PEM; with keyFile, connections speak TLS
    std::string keyFile;
    int receiveBufferBytes = 0; // small values make slow readers slower still
  };

  explicit LoopbackHttpServer(Script script);
  LoopbackHttpServer(Script script, Options options);
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port><path>" (https with TLS).
  std::string url(const std::string& path = "/") const;
  int connectionCount() const { return connections_.load(); }
  std::vector<RecordedRequest> requests() const;
  void stop();
  bool stopping() const { return stopping_.load(); }

  // A response that any script may send: the status, headers and a body.
  static std::string response(int status, std::string_view body,
                              std::string_view extraHeaders = {});

private:
  friend class LoopbackConnection;
  void acceptLoop();
  void record(const RecordedRequest& request);

  Script script_;
  Options options_;
  int listenFd_ = -1;
  uint16_t port_ = 0;
  SSL_CTX* tls_ = nullptr;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::thread acceptThread_;
  mutable std::mutex mutex_;
  std::vector<std::thread> connectionThreads_;
  std::vector<RecordedRequest> requests_;
};

} // namespace testsupport
