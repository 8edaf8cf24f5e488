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

void emitMessage(j_common_ptr cinfo, int level) {
  // Level -1 is a warning; the end-of-file warning means the data is cut short.
  if (level == -1 && cinfo->err->msg_code == JWRN_JPEG_EOF) exitWithMessage(cinfo);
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
