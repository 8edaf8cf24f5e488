#include "web/http/HttpResponseParser.h"

#include <gtest/gtest.h>

using web::HttpResponseParser;

namespace {

struct Outcome {
  bool complete = false;
  bool failed = false;
  bool tooLarge = false;
  std::string body;
  int status = 0;
};

// Feeds the reply in pieces of `step` bytes, then ends the stream when asked.
Outcome parse(const std::string& reply, size_t step, bool endStream, bool head = false) {
  HttpResponseParser parser(head, false);
  QByteArray body;
  for (size_t i = 0; i < reply.size() && !parser.failed(); i += step)
    parser.feed(reply.data() + i, int64_t(std::min(step, reply.size() - i)), body);
  if (endStream && !parser.failed()) parser.finishAtEndOfStream();
  return {parser.complete(), parser.failed(), parser.tooLarge(), body.toStdString(),
          parser.headComplete() ? parser.head().statusCode : 0};
}

TEST(HttpResponseParserTest, FramesBodiesWhicheverWayTheBytesArrive) {
  struct Case {
    const char* name;
    std::string reply;
    bool endStream;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"length", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc", false, "abc"},
      {"bare LF lines", "HTTP/1.1 200 OK\nContent-Length: 3\n\nabc", false, "abc"},
      {"chunked with extension and trailer",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, "
       "chunked\r\n\r\n2;a=b\r\nab\r\n1\r\nc\r\n0\r\nX: y\r\n\r\n",
       false, "abc"},
      {"chunked wins over length",
       "HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: "
       "chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
       false, "abc"},
      {"until close", "HTTP/1.1 200 OK\r\n\r\nabc", true, "abc"},
      {"length that is no number reads until close",
       "HTTP/1.1 200 OK\r\nContent-Length: x\r\n\r\nabc", true, "abc"},
      {"304 has no body", "HTTP/1.1 304 Not Modified\r\nContent-Length: 10\r\n\r\n", false, ""},
      {"folded header", "HTTP/1.1 200 OK\r\nX: a\r\n b\r\nContent-Length: 1\r\n\r\nz", false, "z"},
  };
  for (const Case& c : cases) {
    for (size_t step : {size_t(1), size_t(7), c.reply.size()}) {
      SCOPED_TRACE(std::string(c.name) + " in pieces of " + std::to_string(step));
      const Outcome o = parse(c.reply, step, c.endStream);
      EXPECT_TRUE(o.complete);
      EXPECT_EQ(o.body, c.body);
      EXPECT_EQ(o.status / 100, c.reply[9] - '0');
    }
  }
}

TEST(HttpResponseParserTest, RefusesMalformedAndOversizedReplies) {
  struct Case {
    const char* name;
    std::string reply;
    bool tooLarge;
  };
  std::string manyHeaders = "HTTP/1.1 200 OK\r\n";
  while (manyHeaders.size() < 70 * 1024)
    manyHeaders += "X-Filler: 0123456789abcdef\r\n";
  const std::vector<Case> cases = {
      {"not HTTP", "SSH-2.0-OpenSSH\r\n\r\n", false},
      {"bad status", "HTTP/1.1 2x0 OK\r\n\r\n", false},
      {"header without colon", "HTTP/1.1 200 OK\r\nNoColon\r\n\r\n", false},
      {"space in a header name", "HTTP/1.1 200 OK\r\nBad Name: x\r\n\r\n", false},
      {"conflicting lengths",
       "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd", false},
      {"chunk size not hex", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false},
      {"chunk without its line end",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nab\r\n", false},
      {"header block over 64 KiB", manyHeaders, true},
      {"announced body over 32 MiB", "HTTP/1.1 200 OK\r\nContent-Length: 33554433\r\n\r\n", true},
      {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\nabc", false},
      {"length beyond 64 bits",
       "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\nabc", true},
      {"chunk size line over 1 KiB",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1;" + std::string(1100, 'x') +
           "\r\na\r\n0\r\n\r\n",
       false},
      {"chunk over 32 MiB", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2000001\r\n",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = parse(c.reply, 5, false);
    EXPECT_TRUE(o.failed);
    EXPECT_EQ(o.tooLarge, c.tooLarge);
  }
}

TEST(HttpResponseParserTest, ABodyCutShortFailsAtTheEndOfTheStream) {
  EXPECT_TRUE(parse("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", 4, true).failed);
  EXPECT_TRUE(parse("HTTP/1.1 200 OK\r\nContent-Le", 4, true).failed);
  EXPECT_TRUE(parse("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n", 4, true, true).complete)
      << "the answer to HEAD has no body";
}

} // namespace
