/*
 * Parses a response incrementally, from pieces of any size, into a head and plain body bytes. feed
 * walks the input under the current state: lines build the head, chooseFraming then decides how
 * the body ends, and body bytes are appended to the caller's buffer with the chunk framing
 * removed. Input may stop anywhere, since half a line waits in partialLine_ and the rest of a body
 * or chunk is counted in remaining_. Failure is final, and finishAtEndOfStream must be called when
 * the connection closes, because some bodies end just there.
 */
#include "web/http/HttpResponseParser.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>

namespace web {

namespace {

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

// The whole text must be a number in range: "12a", "0x10" in base 16, "-5" and values beyond 64
// bits fail. On failure the value may still have been changed.
bool parseUnsigned(std::string_view text, int base, int64_t& value) {
  if (text.empty()) return false;
  const auto* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
  return ec == std::errc() && ptr == end && value >= 0;
}

bool isDecimal(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Compares whole list items without regard to case: "gzip, Chunked" holds "chunked", "xchunked"
// does not. The token itself must be passed in lower case.
bool containsToken(std::string_view list, std::string_view token) {
  std::string lowered(list);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  size_t start = 0;
  while (start <= lowered.size()) {
    const size_t comma = std::min(lowered.find(',', start), lowered.size());
    if (trimmed(std::string_view(lowered).substr(start, comma - start)) == token) return true;
    start = comma + 1;
  }
  return false;
}

constexpr size_t kMaxChunkLine = 1024;

} // namespace

HttpResponseParser::HttpResponseParser(bool headRequest, bool connectRequest)
    : headRequest_(headRequest), connectRequest_(connectRequest) {}

// Returns false so that a caller can record the failure and leave in one statement.
bool HttpResponseParser::fail(std::string why, bool overCap) {
  state_ = State::Failed;
  failure_ = std::move(why);
  tooLarge_ = overCap;
  return false;
}

// Collects one line ending in LF (a CR before it is dropped). Header and trailer lines
// count toward the header cap; a chunk's own lines are capped one by one, as a long body
// may have any number of them. Either way a line without an end cannot grow without bound.
bool HttpResponseParser::takeLine(const char*& p, const char* end, std::string& line,
                                  bool& haveLine) {
  haveLine = false;
  const char* lf = static_cast<const char*>(memchr(p, '\n', size_t(end - p)));
  const char* stop = lf ? lf : end;
  // The LF is consumed but not stored: from "OK\r\nX" four bytes are taken and "OK\r" is kept,
  // before the CR goes.
  const int64_t taken = (stop - p) + (lf ? 1 : 0);
  if (state_ == State::ChunkSize || state_ == State::ChunkDataEnd) {
    if (partialLine_.size() + size_t(stop - p) > kMaxChunkLine)
      return fail("a chunk size line is too long");
  } else {
    // The count is not reset after an interim answer, so a server cannot get round the cap by
    // sending many of them.
    headBytes_ += taken;
    if (headBytes_ > kMaxHeaderBytes) return fail("the response header is too large", true);
  }
  partialLine_.append(p, size_t(stop - p));
  p += taken;
  // Running out of input is not a failure; the piece stays in partialLine_ and the next feed
  // continues it.
  if (!lf) return true;
  if (!partialLine_.empty() && partialLine_.back() == '\r') partialLine_.pop_back();
  line.swap(partialLine_);
  partialLine_.clear();
  haveLine = true;
  return true;
}

// Returns false once parsing has failed. Body bytes appended before the failure stay in the
// caller's buffer.
bool HttpResponseParser::feed(const char* data, int64_t size, QByteArray& body) {
  if (size > 0) sawAnyByte_ = true;
  const char* p = data;
  const char* end = data + size;
  while (p < end) {
    switch (state_) {
    case State::Failed:
      return false;
    case State::Complete:
      // Bytes past the end are counted but not kept; a connection that delivered them is not fit
      // for another request.
      surplus_ += end - p;
      return true;
    case State::Head:
    case State::Trailers:
    case State::ChunkSize:
    case State::ChunkDataEnd: {
      std::string line;
      bool haveLine = false;
      if (!takeLine(p, end, line, haveLine)) return false;
      if (!haveLine) break;
      if (state_ == State::Head) {
        if (!acceptHeadLine(line)) return false;
      } else if (state_ == State::Trailers) {
        // Trailer fields are read and dropped; the blank line ends the response.
        if (line.empty()) state_ = State::Complete;
      } else if (state_ == State::ChunkDataEnd) {
        // After a chunk's data just its line ending may follow, so this line has to be empty.
        if (!line.empty()) return fail("a chunk does not end where its size says");
        state_ = State::ChunkSize;
      } else {
        // Anything after a semicolon is an extension and is ignored: "1A;x=y" gives 26 bytes.
        const std::string size_text = trimmed(std::string_view(line).substr(0, line.find(';')));
        int64_t chunk = 0;
        if (!parseUnsigned(size_text, 16, chunk)) return fail("a chunk size is not a number");
        if (chunk > kMaxBodyBytes) return fail(kTooLargeReason, true);
        // A zero size carries no data and marks the last chunk.
        if (chunk == 0) {
          state_ = State::Trailers;
        } else {
          remaining_ = chunk;
          state_ = State::ChunkData;
        }
      }
      break;
    }
    case State::Body:
    case State::ChunkData: {
      int64_t take = end - p;
      // Takes no more than the body has left: with 10 bytes due and 25 at hand, 10 are appended
      // and 15 become surplus.
      if (framing_ != Framing::UntilClose) take = std::min(take, remaining_);
      if (!appendBody(p, take, body)) return false;
      p += take;
      if (framing_ != Framing::UntilClose) {
        remaining_ -= take;
        if (remaining_ == 0)
          state_ = state_ == State::ChunkData ? State::ChunkDataEnd : State::Complete;
      }
      break;
    }
    }
  }
  return state_ != State::Failed;
}

bool HttpResponseParser::appendBody(const char* data, int64_t size, QByteArray& body) {
  // The total runs over all chunks, so many small ones meet the same cap as one large body, and
  // the check comes before anything is stored.
  bodyBytes_ += size;
  if (bodyBytes_ > kMaxBodyBytes) return fail(kTooLargeReason, true);
  body.append(data, qsizetype(size));
  return true;
}

bool HttpResponseParser::acceptHeadLine(const std::string& line) {
  if (!haveStatusLine_) {
    // Tolerate blank lines before the status line, as servers sometimes send them.
    if (line.empty()) return true;
    return parseStatusLine(line);
  }
  if (line.empty()) return finishHead();
  return parseFieldLine(line);
}

// The shortest valid line is "HTTP/1.1 200", 12 characters, which is why the fixed positions can
// be read after the size check. A longer line needs a space after the code, so "HTTP/1.1 2000"
// fails, as does a code below 100.
bool HttpResponseParser::parseStatusLine(const std::string& line) {
  // HTTP/x.y SP 3DIGIT [SP reason]
  if (line.size() < 12 || line.compare(0, 5, "HTTP/") != 0 ||
      !std::isdigit((unsigned char)line[5]) || line[6] != '.' ||
      !std::isdigit((unsigned char)line[7]) || line[8] != ' ')
    return fail("the status line is malformed");
  int64_t status = 0;
  if (!parseUnsigned(std::string_view(line).substr(9, 3), 10, status) || status < 100 ||
      (line.size() > 12 && line[12] != ' '))
    return fail("the status code is malformed");
  // Starts from an empty head, so fields of an interim answer do not leak into the final one.
  head_ = HttpResponseHead{};
  head_.versionMajor = line[5] - '0';
  head_.versionMinor = line[7] - '0';
  head_.statusCode = int(status);
  head_.statusLine = line;
  haveStatusLine_ = true;
  return true;
}

bool HttpResponseParser::parseFieldLine(const std::string& line) {
  if (line.front() == ' ' || line.front() == '\t') {
    // An obsolete folded continuation: joins the previous field's value.
    if (head_.fields.fields().empty()) return fail("a header continues nothing");
    auto fields = head_.fields.fields();
    HttpHeaderFields rebuilt;
    for (size_t i = 0; i + 1 < fields.size(); ++i)
      rebuilt.add(fields[i].first, fields[i].second);
    // The list is rebuilt with its last value extended: "a" followed by the line "  b" becomes "a
    // b".
    rebuilt.add(fields.back().first, fields.back().second + " " + trimmed(line));
    head_.fields = std::move(rebuilt);
    return true;
  }
  const auto colon = line.find(':');
  if (colon == std::string::npos) return fail("a header line has no colon");
  std::string name = line.substr(0, colon);
  if (!HttpHeaderFields::isToken(name)) return fail("a header name is malformed");
  std::string value = trimmed(std::string_view(line).substr(colon + 1));
  if (value.find('\0') != std::string::npos) return fail("a header value holds NUL");
  head_.fields.add(std::move(name), std::move(value));
  return true;
}

bool HttpResponseParser::finishHead() {
  // 101 is excluded because no further HTTP answer follows it. For the others the state stays
  // Head, so the next line is read as a status line again.
  if (head_.statusCode < 200 && head_.statusCode != 101) {
    // An interim answer (100 Continue and the like): the real one follows.
    haveStatusLine_ = false;
    return true;
  }
  return chooseFraming();
}

// The order of the checks matters: a response without a body comes first, then chunked, then a
// length, and reading until the close is what remains.
bool HttpResponseParser::chooseFraming() {
  const int status = head_.statusCode;
  // Must come before the lengths: an answer to HEAD may state the length of a body it does not
  // send, and waiting for that would hang.
  const bool noBody = headRequest_ || status == 204 || status == 304 || status == 101 ||
                      (connectRequest_ && status >= 200 && status < 300);
  if (noBody) {
    framing_ = Framing::None;
    state_ = State::Complete;
    return true;
  }
  // Chunked wins over any Content-Length, which is then not even looked at.
  if (auto te = head_.fields.value("Transfer-Encoding"); te && containsToken(*te, "chunked")) {
    framing_ = Framing::Chunked;
    state_ = State::ChunkSize;
    return true;
  }
  const auto lengths = head_.fields.values("Content-Length");
  if (!lengths.empty()) {
    // Minus one means no length has been seen yet. Repeated equal lengths are accepted.
    int64_t length = -1;
    bool valid = true;
    for (const auto& text : lengths) {
      int64_t one = 0;
      const std::string value = trimmed(text);
      if (!parseUnsigned(value, 10, one)) {
        // A number no body can have (negative, or beyond 64 bits) is a broken or hostile
        // server, not a length left out.
        const std::string_view digits =
            std::string_view(value).substr(value.empty() || value[0] != '-' ? 0 : 1);
        // "-5" is reported as negative and a run of twenty nines as too large, while "abc" falls
        // through to the lines below.
        if (isDecimal(digits))
          return value[0] == '-' ? fail("the response's length is negative")
                                 : fail(kTooLargeReason, true);
        valid = false;
        continue;
      }
      // Two lengths that disagree leave no safe way to find where the response ends.
      if (length >= 0 && one != length) return fail("the response has conflicting lengths");
      length = one;
    }
    if (valid) {
      if (length > kMaxBodyBytes) return fail(kTooLargeReason, true);
      framing_ = Framing::Length;
      remaining_ = length;
      // An empty body has to complete here, since the Body state moves on just when bytes arrive.
      state_ = length == 0 ? State::Complete : State::Body;
      return true;
    }
    // A length that is not a number cannot frame the body: read until the close.
  }
  framing_ = Framing::UntilClose;
  state_ = State::Body;
  return true;
}

// A close is a proper end for a body read until the close; in any other unfinished state the
// response was cut off. An earlier failure keeps its own reason.
bool HttpResponseParser::finishAtEndOfStream() {
  if (state_ == State::Complete) return true;
  if (state_ == State::Body && framing_ == Framing::UntilClose) {
    state_ = State::Complete;
    return true;
  }
  if (state_ != State::Failed)
    fail(sawAnyByte_ ? "the connection closed before the response was complete"
                     : "the connection closed before any reply");
  return false;
}

} // namespace web
