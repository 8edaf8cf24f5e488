#pragma once

#include "ExitStatus.h"
#include "RenderOptions.h"

#include "platform/graphics/Image.h"

#include <memory>
#include <optional>

class OwnPixelRowRender;
class PostProcess;
struct OpenedPhoto;
class PostProcessesManager;

// One render from the command line: INPUT through one catalogue entry into OUTPUT.
class RenderJob {
public:
  RenderJob(const RenderOptions& options, PostProcessesManager& manager)
      : options_(options), manager_(manager) {}

  // Nothing when the output was written; else why not.
  std::optional<Failure> run();

private:
  std::optional<Failure> findEffect(PostProcess** effect) const;
  // Adjustments at their defaults on a photo the working image holds exactly: saving
  // the photo as it is gives the render's bytes without running it.
  bool leavesPhotoAsIs(const PostProcess& effect, const graphics::Image& photo) const;
  // A run of a look that reads only its own pixel over the photo's own pixels, row by row
  // as they are decoded, for the encoder to take each just after; null where the look or
  // the photo does not allow it.
  std::unique_ptr<OwnPixelRowRender> rowByRowRender(PostProcess& effect,
                                                    const OpenedPhoto& opened) const;

  const RenderOptions& options_;
  PostProcessesManager& manager_;
};
