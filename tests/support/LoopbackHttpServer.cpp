/*
 * Accepts loopback connections and lets a caller's script play the server's part on them. One
 * thread polls the listening socket and starts a thread for each accepted connection, where a
 * LoopbackConnection wraps the descriptor and, with TLS, its SSL object. Reads pass through
 * readSome into buffer_, from which readRequest and readBytes take what they need and leave the
 * rest for the next call. The connection threads share the request log, guarded by mutex_, and the
 * stopping_ flag, which the waiting loops look at so that stop can join the threads soon.
 */
#include "support/LoopbackHttpServer.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace testsupport {

namespace {

// Seconds on the steady clock, so a change of the system's time neither shortens nor stretches a
// deadline.
double now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The sizes must match first, since this form of std::equal reads b for as long as a lasts. The
// casts matter because std::tolower is undefined for a negative char.
bool equalNames(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower((unsigned char)x) == std::tolower((unsigned char)y);
         });
}

// Waits for the descriptor in slices, so that a stopping server is noticed soon.
bool waitFor(int fd, short events, double deadline, const std::atomic<bool>& stopping) {
  while (!stopping.load()) {
    const double left = deadline - now();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    // With 2 s left this waits 51 ms, with 0.4 ms left 1 ms: the added millisecond keeps the last
    // slice from becoming a poll of 0 ms that spins.
    const int r = ::poll(&p, 1, int(std::min(left, 0.05) * 1000) + 1);
    // Hang-ups and errors count as ready too; the caller's next read or write finds out which it
    // was.
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return false;
  }
  return false;
}

// 1 MiB for a request's head and 256 MiB for a body announced by Content-Length. The head's limit
// is tested before each further read, so the buffer may pass it by one chunk.
constexpr size_t kMaxHead = 1 << 20;
constexpr size_t kMaxBody = 256u << 20;

} // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (equalNames(n, name)) return v;
  return std::nullopt;
}

// Connection.

LoopbackConnection::LoopbackConnection(LoopbackHttpServer& server, int fd, int index, SSL* ssl)
    : server_(server), fd_(fd), index_(index), ssl_(ssl) {
  // This runs on the connection's own thread, so a slow TLS client does not hold up accepting.
  // After a failed handshake the script still runs, but its reads and sends fail at once.
  if (ssl_) ok_ = handshake();
}

LoopbackConnection::~LoopbackConnection() {
  close();
}

bool LoopbackConnection::stopping() const {
  return server_.stopping();
}

// The socket is non-blocking, so SSL_accept returns whenever it needs the peer, and is called
// again once the socket is ready. The five seconds cover the whole exchange, not each step.
bool LoopbackConnection::handshake() {
  const double deadline = now() + 5.0;
  for (;;) {
    const int r = SSL_accept(ssl_);
    if (r == 1) return true;
    const int e = SSL_get_error(ssl_, r);
    if (e == SSL_ERROR_WANT_READ) {
      if (!waitFor(fd_, POLLIN, deadline, server_.stopping_)) return false;
    } else if (e == SSL_ERROR_WANT_WRITE) {
      if (!waitFor(fd_, POLLOUT, deadline, server_.stopping_)) return false;
    } else {
      // OpenSSL's error queue belongs to the thread and SSL_get_error consults it, so an entry
      // left here could distort the reading of a later call.
      ERR_clear_error();
      return false;
    }
  }
}

// Returns the number of bytes read, 0 when the peer has ended the connection (a reset or a TLS
// failure counts as that), and -1 on timeout, stop, an unusable connection or another socket
// error. waitForPeerClose depends on 0 and -1 staying distinct.
long LoopbackConnection::readSome(char* buffer, size_t size, double deadline) {
  if (fd_ < 0 || !ok_) return -1;
  if (slowChunk_ > 0) {
    size = std::min(size, slowChunk_);
    // The pause comes before each read and never outlasts the deadline. With a chunk of 1000 bytes
    // and a pause of 0.1 s, the peer is drained at no more than about 10000 bytes a second.
    const double until = std::min(deadline, now() + slowPause_);
    while (!stopping() && now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (;;) {
    if (ssl_) {
      // Reading comes before waiting because OpenSSL may already hold decrypted bytes, which poll
      // on the descriptor would not show.
      const int r = SSL_read(ssl_, buffer, int(size));
      if (r > 0) return r;
      const int e = SSL_get_error(ssl_, r);
      if (e == SSL_ERROR_ZERO_RETURN) return 0;
      if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
        ERR_clear_error();
        return 0;
      }
      if (!waitFor(fd_, e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline, server_.stopping_))
        return -1;
    } else {
      const ssize_t r = ::recv(fd_, buffer, size, 0);
      if (r >= 0) return long(r);
      if (errno == ECONNRESET) return 0;
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
      if (!waitFor(fd_, POLLIN, deadline, server_.stopping_)) return -1;
    }
  }
}

// False stands for a closed peer as well as for a timeout; callers that must tell them apart use
// readSome.
bool LoopbackConnection::fill(double deadline) {
  char chunk[65536];
  const long n = readSome(chunk, sizeof chunk, deadline);
  if (n <= 0) return false;
  buffer_.append(chunk, size_t(n));
  return true;
}

std::optional<RecordedRequest> LoopbackConnection::readRequest(double timeoutSeconds) {
  const double deadline = now() + timeoutSeconds;
  size_t headEnd;
  // The buffer is searched before anything is read, since an earlier read may already have brought
  // in this whole request.
  while ((headEnd = buffer_.find("\r\n\r\n")) == std::string::npos) {
    if (buffer_.size() > kMaxHead || !fill(deadline)) return std::nullopt;
  }
  RecordedRequest request;
  request.connection = index_;
  const std::string head = buffer_.substr(0, headEnd);
  buffer_.erase(0, headEnd + 4);
  size_t lineEnd = head.find("\r\n");
  const std::string requestLine = head.substr(0, lineEnd);
  const size_t s1 = requestLine.find(' ');
  // Searching from the end keeps spaces inside the target: "GET /a b HTTP/1.1" gives the target
  // "/a b". A line with a single space has s1 equal to s2 and is refused.
  const size_t s2 = requestLine.rfind(' ');
  if (s1 == std::string::npos || s2 == s1) return std::nullopt;
  request.method = requestLine.substr(0, s1);
  request.target = requestLine.substr(s1 + 1, s2 - s1 - 1);
  request.version = requestLine.substr(s2 + 1);
  // The head was cut before its final CRLF pair, so the last header line has no line end and
  // lineEnd becomes npos, which ends the loop.
  while (lineEnd != std::string::npos && lineEnd < head.size()) {
    const size_t start = lineEnd + 2;
    lineEnd = head.find("\r\n", start);
    const std::string line =
        head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    // For a value that is blank or empty the search gives npos, and erase then clears the whole
    // string.
    value.erase(0, value.find_first_not_of(' '));
    request.headers.emplace_back(line.substr(0, colon), value);
  }
  if (auto te = request.header("Transfer-Encoding");
      te && te->find("chunked") != std::string::npos) {
    // Each round takes a hexadecimal size line, the data and the CRLF after it. For "5", "hello",
    // "0" and an empty line, the first round adds five bytes and the second adds none, removes the
    // closing CRLF and leaves the loop.
    for (;;) {
      size_t eol;
      while ((eol = buffer_.find("\r\n")) == std::string::npos)
        if (!fill(deadline)) return std::nullopt;
      const size_t size = std::stoul(buffer_.substr(0, eol), nullptr, 16);
      buffer_.erase(0, eol + 2);
      while (buffer_.size() < size + 2)
        if (!fill(deadline)) return std::nullopt;
      request.body += buffer_.substr(0, size);
      buffer_.erase(0, size + 2);
      if (size == 0) break;
    }
  } else if (auto length = request.header("Content-Length")) {
    const size_t size = std::stoul(*length);
    if (size > kMaxBody) return std::nullopt;
    while (buffer_.size() < size)
      if (!fill(deadline)) return std::nullopt;
    request.body = buffer_.substr(0, size);
    buffer_.erase(0, size);
  }
  // Recorded only when complete and before the script can answer it, so a client that has received
  // the answer finds its request in requests().
  server_.record(request);
  return request;
}

std::optional<std::string> LoopbackConnection::readBytes(size_t count, double timeoutSeconds) {
  const double deadline = now() + timeoutSeconds;
  // On a timeout the bytes that did arrive stay in buffer_ for a later call.
  while (buffer_.size() < count)
    if (!fill(deadline)) return std::nullopt;
  std::string bytes = buffer_.substr(0, count);
  buffer_.erase(0, count);
  return bytes;
}

// Ten seconds cover the whole of `bytes`. False may come after a part has already gone out.
bool LoopbackConnection::send(std::string_view bytes) {
  if (fd_ < 0 || !ok_) return false;
  const double deadline = now() + 10.0;
  size_t sent = 0;
  while (sent < bytes.size()) {
    if (ssl_) {
      // The length is capped at 1 MiB because SSL_write takes an int. A write that has to wait is
      // repeated with the same pointer and length, as OpenSSL requires, since `sent` has not
      // moved.
      const int r =
          SSL_write(ssl_, bytes.data() + sent, int(std::min<size_t>(bytes.size() - sent, 1 << 20)));
      if (r > 0) {
        sent += size_t(r);
        continue;
      }
      const int e = SSL_get_error(ssl_, r);
      if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
        ERR_clear_error();
        return false;
      }
      if (!waitFor(fd_, e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline, server_.stopping_))
        return false;
    } else {
      // Without MSG_NOSIGNAL, writing to a peer that has gone would raise SIGPIPE and end the test
      // process; this way it is an ordinary error.
      const ssize_t r = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (r > 0) {
        sent += size_t(r);
        continue;
      }
      if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
      if (!waitFor(fd_, POLLOUT, deadline, server_.stopping_)) return false;
    }
  }
  return true;
}

bool LoopbackConnection::respond(int status, std::string_view body, std::string_view extraHeaders) {
  return send(LoopbackHttpServer::response(status, body, extraHeaders));
}

void LoopbackConnection::stall(double seconds) {
  const double until = now() + seconds;
  while (!stopping() && now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Takes effect in readSome, so bytes already in buffer_ are handed out without delay. A chunk of 0
// restores full speed.
void LoopbackConnection::readSlowly(size_t chunk, double pauseSeconds) {
  slowChunk_ = chunk;
  slowPause_ = pauseSeconds;
}

bool LoopbackConnection::waitForPeerClose(double timeoutSeconds) {
  const double deadline = now() + timeoutSeconds;
  char scratch[4096];
  for (;;) {
    // Whatever the peer still sends is thrown away, bypassing buffer_.
    const long n = readSome(scratch, sizeof scratch, deadline);
    if (n == 0) return true;
    if (n < 0) return false;
  }
}

void LoopbackConnection::close() {
  if (fd_ < 0) return;
  if (ssl_) {
    // The TLS closing alert has to leave before the socket's write side is shut. SSL_free does not
    // close the descriptor, which is why it is closed separately below; fd_ = -1 then makes later
    // calls, the destructor's included, do nothing.
    SSL_shutdown(ssl_);
    SSL_free(ssl_);
    ssl_ = nullptr;
  }
  ::shutdown(fd_, SHUT_WR);
  ::close(fd_);
  fd_ = -1;
}

void LoopbackConnection::reset() {
  if (fd_ < 0) return;
  // Lingering switched on with a time of zero makes close drop unsent data and send a reset.
  // SSL_shutdown is left out below so that no closing alert precedes it.
  linger option{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &option, sizeof option);
  if (ssl_) {
    SSL_free(ssl_);
    ssl_ = nullptr;
  }
  ::close(fd_);
  fd_ = -1;
}

void LoopbackConnection::tunnelTo(uint16_t port, double maxSeconds) {
  const int upstream = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(upstream, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(upstream);
    return;
  }
  // Bytes the client sent right behind its proxy request may already have been read into buffer_;
  // they must reach the other end before anything newer.
  if (!buffer_.empty()) ::send(upstream, buffer_.data(), buffer_.size(), MSG_NOSIGNAL);
  buffer_.clear();
  const double deadline = now() + maxSeconds;
  char chunk[65536];
  while (!stopping() && now() < deadline) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {upstream, POLLIN, 0}};
    if (::poll(fds, 2, 50) <= 0) continue;
    bool closed = false;
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      // The upstream socket is a blocking one, so MSG_DONTWAIT keeps a false wake-up from halting
      // both directions.
      const ssize_t n = ::recv(fds[i].fd, chunk, sizeof chunk, MSG_DONTWAIT);
      if (n <= 0) {
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        closed = true;
        break;
      }
      const int to = i == 0 ? upstream : fd_;
      size_t sent = 0;
      while (sent < size_t(n)) {
        const ssize_t w = ::send(to, chunk + sent, size_t(n) - sent, MSG_NOSIGNAL);
        if (w > 0)
          sent += size_t(w);
        else if (w < 0 && errno != EAGAIN && errno != EINTR) {
          closed = true;
          break;
        } else {
          pollfd out{to, POLLOUT, 0};
          ::poll(&out, 1, 50);
        }
      }
    }
    if (closed) break;
  }
  ::close(upstream);
}

// Server.

LoopbackHttpServer::LoopbackHttpServer(Script script)
    : LoopbackHttpServer(std::move(script), Options()) {}

// Throws when the certificate or key cannot be loaded or the port cannot be opened, so a
// constructed server is already listening.
LoopbackHttpServer::LoopbackHttpServer(Script script, Options options)
    : script_(std::move(script)), options_(std::move(options)) {
  if (!options_.certificateFile.empty()) {
    tls_ = SSL_CTX_new(TLS_server_method());
    if (!tls_ || SSL_CTX_use_certificate_chain_file(tls_, options_.certificateFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(tls_, options_.keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
      throw std::runtime_error("loopback server: cannot load the TLS certificate");
  }
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // Set before listen, so that accepted sockets inherit the size and their TCP window is
  // negotiated with it.
  if (options_.receiveBufferBytes > 0)
    ::setsockopt(listenFd_, SOL_SOCKET, SO_RCVBUF, &options_.receiveBufferBytes, sizeof(int));
  // The port stays 0, which lets the system choose a free one; getsockname reads it back below.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listenFd_, 128) != 0)
    throw std::runtime_error("loopback server: cannot listen");
  socklen_t length = sizeof address;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  ::fcntl(listenFd_, F_SETFL, O_NONBLOCK);
  // Started last, because the loop uses the listening socket and the TLS context set up above.
  acceptThread_ = std::thread([this] { acceptLoop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  stop();
  if (tls_) SSL_CTX_free(tls_);
}

// Only the first call does the work. It must not come from a script, whose thread would then have
// to join itself.
void LoopbackHttpServer::stop() {
  if (stopping_.exchange(true)) return;
  // Once the accept thread has ended, nothing can add to connectionThreads_.
  if (acceptThread_.joinable()) acceptThread_.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    // The threads are moved out under the lock but joined without it: a script still finishing a
    // request needs mutex_ in record, and holding it here would block both.
    threads.swap(connectionThreads_);
  }
  for (auto& t : threads)
    t.join();
  if (listenFd_ >= 0) ::close(listenFd_);
  listenFd_ = -1;
}

std::string LoopbackHttpServer::url(const std::string& path) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<RecordedRequest> LoopbackHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void LoopbackHttpServer::record(const RecordedRequest& request) {
  std::lock_guard lock(mutex_);
  requests_.push_back(request);
}

// `extraHeaders` goes in as it is, so each of its lines must end with CRLF. A body of "hi" gives
// Content-Length: 2; the reason phrase is the word Status for every code.
std::string LoopbackHttpServer::response(int status, std::string_view body,
                                         std::string_view extraHeaders) {
  std::string text = "HTTP/1.1 " + std::to_string(status) + " Status\r\n";
  text += extraHeaders;
  text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  text += body;
  return text;
}

void LoopbackHttpServer::acceptLoop() {
  while (!stopping_.load()) {
    pollfd p{listenFd_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    // The listening socket is non-blocking, so a client that vanished between poll and accept
    // cannot block the loop.
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) continue;
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Counted from 0 and before the handshake, so connectionCount includes clients whose TLS setup
    // fails.
    const int index = connections_.fetch_add(1);
    SSL* ssl = nullptr;
    if (tls_) {
      ssl = SSL_new(tls_);
      SSL_set_fd(ssl, fd);
    }
    std::lock_guard lock(mutex_);
    // Finished threads stay in the list until stop joins them.
    connectionThreads_.emplace_back([this, fd, index, ssl] {
      // Owns the descriptor and the SSL object from here on, and closes them when the script
      // returns or throws.
      LoopbackConnection connection(*this, fd, index, ssl);
      // An exception leaving a thread's function would terminate the whole test program, so a
      // script that throws merely ends its own connection.
      try {
        script_(connection);
      } catch (...) {
      }
    });
  }
}

} // namespace testsupport
