#pragma once

#include "platform/graphics/Image.h"

#include <string>

class PostProcess;

// One run of a look over one image that nothing reads afterwards, synchronously on the
// calling thread: the render of a file that is then written and forgotten.
class OneShotRender {
public:
  // The rendered image, full size or preview-sized with `preview`; null with `reason` when
  // the look rendered nothing. Lets go of `source` as soon as the look no longer needs it,
  // and of the working image once the result is out, so that a caller that moved its only
  // reference in holds no more than two images at once; a look that reads only its own
  // pixel renders over the source's own pixels.
  static graphics::ImageRef render(PostProcess& look, graphics::ImageRef source, bool preview,
                                   std::string* reason);
};
