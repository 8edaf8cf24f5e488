#pragma once

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace imageio {

// libjpeg reports a fatal error by calling error_exit, which must not return: ours
// keeps the message and jumps back to the setjmp of the call in progress. A file
// that ends early or whose data is damaged is only a warning to libjpeg (it pads
// with grey or zeros); we treat those as fatal so a damaged photo is reported,
// not shown as if whole.
struct JpegErrorManager {
  jpeg_error_mgr pub;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// Installs our handlers and answers the jpeg_error_mgr to store in cinfo.err.
jpeg_error_mgr* installJpegErrorManager(JpegErrorManager& manager);

// Runs `body(cinfo)` on a fresh decompressor whose fatal errors jump back here, and
// destroys the decompressor on every way out. A longjmp skips destructors, so `body` keeps
// only plain C data in its own frame. False when libjpeg failed, else what `body` answered.
template <class Body> bool withJpegDecompressor(Body&& body) {
  jpeg_decompress_struct cinfo;
  JpegErrorManager errors;
  cinfo.err = installJpegErrorManager(errors);
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  const bool answer = body(cinfo);
  jpeg_destroy_decompress(&cinfo);
  return answer;
}

} // namespace imageio
