#pragma once

#include "ExitStatus.h"

#include "engine/PostProcessesManagerDelegate.h"
#include "platform/graphics/Image.h"

#include <variant>

// Renders one effect the way the editor does: the source becomes the effect manager's
// original image, the mask its mask, and the render runs on the manager's worker and
// arrives through the delegate; the calling (main) thread waits for it.
class ManagerRender : public PostProcessesManagerDelegate {
public:
  // `mask` is a grey picture, white where the effect shows; it is scaled to the result's
  // width as the manager scales it.
  static std::variant<graphics::ImageRef, Failure>
  render(PostProcessesManager& manager, PostProcess& effect, const graphics::ImageRef& source,
         const graphics::ImageRef& mask, bool preview);

  void postProcessesManagerFinishPostProcess(PostProcessesManager& manager, PostProcess* effect,
                                             ImagePtr result, ImagePtr beforeFrameResult,
                                             bool isPreview) override;
  void postProcessesManagerDidFailRender(PostProcessesManager& manager, bool isPreview) override;
  PostProcess* currentFrameEffect() override { return nullptr; }
  double frameParametr() override { return 100.0; }

private:
  bool ended_ = false;
  ImagePtr result_;
};
