#pragma once

#include "web/http/HttpResponseHead.h"

#include <QByteArray>

#include <cstdint>
#include <string>

namespace web {

// Reads one HTTP/1.x response as its bytes arrive: the status line and header fields
// (interim 1xx answers skipped), then the body framed by chunked transfer coding,
// Content-Length or the end of the connection. Replies are untrusted: the header block
// and the body are capped, and anything over a cap or malformed fails the parse.
class HttpResponseParser {
public:
  static constexpr int64_t kMaxHeaderBytes = 64 * 1024;
  // The most of a body any caller receives, whether it came plain or compressed.
  static constexpr int64_t kMaxBodyBytes = 32 * 1024 * 1024;
  static constexpr const char* kTooLargeReason = "the reply is larger than 32 MB";

  enum class Framing { None, Length, Chunked, UntilClose };

  // `headRequest`: the answer to HEAD has no body; `connectRequest`: a 2xx answer to
  // CONNECT ends at its header.
  HttpResponseParser(bool headRequest, bool connectRequest);

  // Consumes `size` bytes; decoded body bytes are appended to `body`. Returns false once
  // the parse has failed. Bytes after the end of the response are counted as surplus.
  bool feed(const char* data, int64_t size, QByteArray& body);
  // The connection ended: completes a body that runs until the close; any other
  // unfinished response fails.
  bool finishAtEndOfStream();

  bool sawAnyByte() const { return sawAnyByte_; }
  bool headComplete() const { return state_ > State::Head; }
  bool complete() const { return state_ == State::Complete; }
  bool failed() const { return state_ == State::Failed; }
  const std::string& failure() const { return failure_; }
  bool tooLarge() const { return tooLarge_; }
  const HttpResponseHead& head() const { return head_; }
  Framing framing() const { return framing_; }
  int64_t surplusBytes() const { return surplus_; }

private:
  enum class State { Head, Body, ChunkSize, ChunkData, ChunkDataEnd, Trailers, Complete, Failed };

  bool fail(std::string why, bool overCap = false);
  bool takeLine(const char*& p, const char* end, std::string& line, bool& haveLine);
  bool acceptHeadLine(const std::string& line);
  bool parseStatusLine(const std::string& line);
  bool parseFieldLine(const std::string& line);
  bool finishHead();
  bool chooseFraming();
  bool appendBody(const char* data, int64_t size, QByteArray& body);

  bool headRequest_;
  bool connectRequest_;
  State state_ = State::Head;
  Framing framing_ = Framing::None;
  HttpResponseHead head_;
  bool haveStatusLine_ = false;
  std::string partialLine_;
  int64_t headBytes_ = 0;
  int64_t remaining_ = 0;
  int64_t bodyBytes_ = 0;
  int64_t surplus_ = 0;
  bool sawAnyByte_ = false;
  bool tooLarge_ = false;
  std::string failure_;
};

} // namespace web
