#pragma once

#include "engine/StreamedPhoto.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Geometry.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class CustomPreset;
class PostProcess;
class PostProcessesManager;

namespace graphics {
class NSImage;
}

// A look or a preset taken from the manager's catalogue with its settings as they stand,
// rendered over any number of images on the caller's thread. Each render builds effect
// objects of its own from the registry (as the catalogue builds its entries) over a
// working image of its own, so renders run side by side with each other and with the
// editor's. Made on the main thread; `render` may then be called from any thread.
class DetachedRender {
public:
  using ImagePtr = std::shared_ptr<const graphics::NSImage>;

  // The look of a catalogue entry with its parameters and centre.
  explicit DetachedRender(PostProcess& effect);
  // The steps of a preset; a step whose look is not in the catalogue is skipped (and logged).
  DetachedRender(PostProcessesManager& manager, const CustomPreset& preset);

  // The image through the look or each step in turn; null when a step rendered nothing.
  // A preset without steps gives `image` back.
  ImagePtr render(ImagePtr image) const;
  // The photo through the look or each step in turn, written to `path` as `type` with
  // `properties`, the photo never whole in memory more than the look needs it (see
  // StreamedPhoto); a preset without steps writes the photo as it is.
  StreamedPhoto::Outcome renderInto(StreamedPhoto& photo, const std::string& path,
                                    const std::string& type, const foundation::Value& properties,
                                    foundation::Error* error) const;

private:
  struct Step {
    int row = 0;
    std::string name;
    std::optional<double> param1;
    std::optional<double> param2;
    graphics::Point center{0.5, 0.5};
    std::optional<foundation::Value> record; // a preset step's record
  };

  // Null with `reason` when the step rendered nothing.
  ImagePtr renderStep(const Step& step, ImagePtr image, std::string& reason) const;
  // The step's look with its settings, or null.
  std::unique_ptr<PostProcess> buildLook(const Step& step) const;
  // Logs that the step rendered nothing, and why; returns the reason as it tells a user of
  // the whole look (a preset's names the step).
  std::string reportNoImage(size_t step, const std::string& reason) const;

  std::string presetName_;
  std::vector<Step> steps_;
};
