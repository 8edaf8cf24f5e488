/*
 * Lets sharing tests run web traffic against a local HTTP server and see which addresses would
 * have reached the browser. For each request the service parses the head, asks the script for an
 * answer, reads the body and records the request before it responds. Server threads write that
 * record while a test reads it, so one mutex guards it and readers get copies. The browser
 * recorder takes over the workspace handlers for as long as it lives.
 */
#pragma once

#include "SharingTestSupport.h"

#include "app/QVWorkspace.h"
#include "support/LoopbackHttpServer.h"
#include "web/http/HttpCookieJar.h"

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sharingtest {

// One request as a fake service saw it; the body may be cut short when the script closed.
struct ServiceRequest {
  std::string method;
  std::string path; // without the query
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Names compare without regard to case, as HTTP requires; if a header is repeated, the first one
  // sent wins.
  std::optional<std::string> header(const std::string& name) const {
    for (const auto& [key, value] : headers)
      if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
    return std::nullopt;
  }
};

// What the fake answers: a status and body, or a close after reading part of the body.
struct ServiceAnswer {
  int status = 200;
  std::string body;
  std::string contentType = "text/plain";
  bool closeHalfway = false;
};

// A scripted web service on 127.0.0.1: each request is recorded and answered by `answer`,
// which runs on the server's threads. Requests are read by hand so that a script can hang up
// in the middle of a body.
class FakeWebService {
public:
  using Answer = std::function<ServiceAnswer(const ServiceRequest&)>;

  explicit FakeWebService(Answer answer)
      : answer_(std::move(answer)),
        server_([this](testsupport::LoopbackConnection& connection) { serve(connection); }) {}

  std::string root() const { return server_.url("/"); }
  std::vector<ServiceRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // Searches from the newest record back, so a repeated request is returned in its latest form.
  std::optional<ServiceRequest> lastRequestTo(const std::string& path) const {
    std::lock_guard lock(mutex_);
    for (auto it = requests_.rbegin(); it != requests_.rend(); ++it)
      if (it->path == path) return *it;
    return std::nullopt;
  }
  size_t countTo(const std::string& path) const {
    std::lock_guard lock(mutex_);
    size_t count = 0;
    for (const auto& request : requests_)
      count += request.path == path;
    return count;
  }

private:
  // Reads one byte at a time so that nothing after the blank line is consumed and the body is left
  // for serve(). A failed read, or 65536 bytes without a blank line, gives nullopt.
  static std::optional<std::string> readHead(testsupport::LoopbackConnection& connection) {
    std::string head;
    while (head.size() < 65536) {
      std::optional<std::string> byte = connection.readBytes(1, 5.0);
      if (!byte) return std::nullopt;
      head += *byte;
      if (head.size() >= 4 && head.compare(head.size() - 4, 4, "\r\n\r\n") == 0) return head;
    }
    return std::nullopt;
  }

  void serve(testsupport::LoopbackConnection& connection) {
    for (int served = 0; served < 20; ++served) {
      std::optional<std::string> head = readHead(connection);
      if (!head) return;
      ServiceRequest request;
      size_t lineEnd = head->find("\r\n");
      const std::string line = head->substr(0, lineEnd);
      const size_t space = line.find(' ');
      request.method = line.substr(0, space);
      // For "GET /rest?a=b HTTP/1.1" the outer spaces are at 3 and 13, so the target is the 9
      // characters "/rest?a=b" and the path below is "/rest".
      request.target = line.substr(space + 1, line.rfind(' ') - space - 1);
      request.path = request.target.substr(0, request.target.find('?'));
      size_t at = lineEnd + 2;
      size_t length = 0;
      while (at < head->size()) {
        const size_t end = head->find("\r\n", at);
        if (end == at || end == std::string::npos) break;
        const std::string field = head->substr(at, end - at);
        const size_t colon = field.find(':');
        std::string value = field.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        request.headers.emplace_back(field.substr(0, colon), value);
        if (strcasecmp(field.substr(0, colon).c_str(), "Content-Length") == 0)
          length = std::strtoul(value.c_str(), nullptr, 10);
        at = end + 2;
      }
      // The script runs before the body is read, because its answer decides how much to read; it
      // therefore sees an empty body. No lock is held here, so a script may call requests().
      const ServiceAnswer answer = answer_(request);
      // With a Content-Length of 1000, a hang-up reads 950 bytes and leaves 50 unread.
      const size_t wanted = answer.closeHalfway ? length * 95 / 100 : length;
      if (wanted > 0) request.body = connection.readBytes(wanted, 5.0).value_or("");
      {
        // Recorded before the response goes out, so a client that has its answer can already find
        // its request here.
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
      }
      if (answer.closeHalfway) {
        connection.reset();
        return;
      }
      connection.respond(answer.status, answer.body,
                         "Content-Type: " + answer.contentType + "\r\n");
    }
  }

  Answer answer_;
  mutable std::mutex mutex_;
  std::vector<ServiceRequest> requests_;
  // Declared last so that it is built after the members its threads use and destroyed before them.
  testsupport::LoopbackHttpServer server_;
};

// Addresses handed to the browser, recorded instead of opened.
class RecordingBrowser {
public:
  RecordingBrowser() {
    app::QVWorkspace::setHandlers({nullptr, nullptr, [this](const std::string& url) {
                                     opened.push_back(url);
                                     return true;
                                   }});
  }
  // The handler holds this object's address, so it has to be cleared before `opened` goes away.
  ~RecordingBrowser() { app::QVWorkspace::setHandlers({}); }
  std::vector<std::string> opened;
};

inline void clearProxyEnvironment() {
  // A proxy named in the environment could otherwise receive the requests meant for 127.0.0.1.
  for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTPS_PROXY",
                           "ALL_PROXY", "NO_PROXY", "HTTP_PROXY"})
    unsetenv(name);
}

} // namespace sharingtest
