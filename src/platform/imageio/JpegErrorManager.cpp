#include "platform/imageio/JpegErrorManager.h"

#include <cstring>

#include <jerror.h>

namespace imageio {
namespace {

void exitWithMessage(j_common_ptr cinfo) {
  auto* manager = reinterpret_cast<JpegErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, manager->message);
  longjmp(manager->jump, 1);
}

// The warnings that mean pixels are missing or made up: libjpeg pads a file that
// ends early with grey and goes on after a damaged segment, so the picture would
// look whole when it is not.
bool reportsDamage(int code) {
  switch (code) {
  case JWRN_JPEG_EOF:
  case JWRN_HIT_MARKER:
  case JWRN_MUST_RESYNC:
  case JWRN_HUFF_BAD_CODE:
  case JWRN_ARITH_BAD_CODE:
  case JWRN_NOT_SEQUENTIAL:
  case JWRN_BOGUS_PROGRESSION:
    return true;
  default:
    return false;
  }
}

void emitMessage(j_common_ptr cinfo, int level) {
  // Level -1 is a warning.
  if (level == -1 && reportsDamage(cinfo->err->msg_code)) exitWithMessage(cinfo);
  if (level == -1) cinfo->err->num_warnings++;
}

void ignoreOutput(j_common_ptr) {}

} // namespace

jpeg_error_mgr* installJpegErrorManager(JpegErrorManager& manager) {
  std::memset(manager.message, 0, sizeof manager.message);
  jpeg_error_mgr* mgr = jpeg_std_error(&manager.pub);
  mgr->error_exit = exitWithMessage;
  mgr->emit_message = emitMessage;
  mgr->output_message = ignoreOutput;
  return mgr;
}

} // namespace imageio
