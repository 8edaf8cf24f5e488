/*
 * Runs a web request from a test and logs what it reports. runToEnd installs one RecordingDelegate
 * for callbacks and upload progress, starts the request and waits on the main thread until
 * requestFinished or requestFailed has raised a counter. The request gets the delegate's plain
 * address, so the delegate must outlive its callbacks. Further helpers compress test bodies, read
 * error codes and clear proxy variables.
 */
#pragma once

#include "platform/foundation/MainThread.h"
#include "web/ASIHTTPRequest.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace webtest {

// Records every callback a request makes, in order.
struct RecordingDelegate : web::ASIHTTPRequestDelegate, web::ASIProgressDelegate {
  std::vector<std::string> calls;
  int finished = 0;
  int failed = 0;
  int callsAfterEnd = 0;
  std::vector<int64_t> sentAmounts;
  int64_t uploadSize = 0;
  // Still -1 if no progress value has come in.
  double lastValue = -1.0;
  std::function<void(web::ASIHTTPRequest&)> onStarted;
  std::function<void(web::ASIHTTPRequest&)> onHeaders;

  bool ended() const { return finished + failed > 0; }
  void note(const std::string& call) {
    // Checked before the caller raises its counter, so the first "finished" or "failed" is not
    // counted as late, but a second one is.
    if (ended()) ++callsAfterEnd;
    calls.push_back(call);
  }
  void requestStarted(web::ASIHTTPRequest& r) override {
    note("started");
    if (onStarted) onStarted(r);
  }
  void requestReceivedResponseHeaders(web::ASIHTTPRequest& r) override {
    note("headers");
    if (onHeaders) onHeaders(r);
  }
  void requestFinished(web::ASIHTTPRequest&) override {
    note("finished");
    ++finished;
  }
  void requestFailed(web::ASIHTTPRequest&) override {
    note("failed");
    ++failed;
  }
  void requestDidSendBytes(web::ASIHTTPRequest&, int64_t bytes) override {
    // Bypasses note(): byte reports stay out of `calls`, yet late ones still count.
    if (ended()) ++callsAfterEnd;
    sentAmounts.push_back(bytes);
  }
  void requestIncrementUploadSizeBy(web::ASIHTTPRequest&, int64_t bytes) override {
    uploadSize += bytes;
  }
  void setDoubleValue(double value) override { lastValue = value; }
  int64_t totalSent() const {
    int64_t sum = 0;
    for (auto a : sentAmounts)
      sum += a;
    return sum;
  }
};

inline bool waitUntil(const std::function<bool()>& predicate, double seconds = 10.0) {
  return foundation::MainThread::runUntil(predicate, seconds);
}

// Starts the request with the delegate (also its upload progress delegate) and waits for its end.
inline void runToEnd(const std::shared_ptr<web::ASIHTTPRequest>& request,
                     RecordingDelegate& delegate, double seconds = 10.0) {
  request->setDelegate(&delegate);
  request->setUploadProgressDelegate(&delegate);
  request->startAsynchronous();
  // On a timeout ASSERT_TRUE leaves only this helper; the calling test carries on with the failure
  // recorded.
  ASSERT_TRUE(waitUntil([&] { return delegate.ended(); }, seconds)) << "the request never ended";
  // Give stray callbacks a moment to show themselves.
  waitUntil([] { return false; }, 0.05);
}

// Deflates `plain` with a gzip (windowBits 31) or zlib (15) wrapper.
inline std::string compress(const std::string& plain, int windowBits) {
  z_stream s{};
  deflateInit2(&s, 9, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY);
  // deflateBound gives the worst case for this stream, so the single Z_FINISH call below has room
  // to complete; resize then cuts the string to the bytes written.
  std::string out(deflateBound(&s, uLong(plain.size())) + 64, '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  s.avail_in = uInt(plain.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = uInt(out.size());
  deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

// No error and an error with code 0 both give 0.
inline int errorCode(web::ASIHTTPRequest& request) {
  auto error = request.error();
  return error ? error->code : 0;
}

// Web tests never go through a proxy unless they set one up themselves.
inline void clearProxyEnvironment() {
  for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTPS_PROXY",
                           "ALL_PROXY", "NO_PROXY", "HTTP_PROXY"})
    unsetenv(name);
}

} // namespace webtest
