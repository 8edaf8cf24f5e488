#pragma once

#include "ExitStatus.h"
#include "ImageFiles.h"
#include "RenderOptions.h"

#include "platform/graphics/Image.h"

#include <future>
#include <memory>
#include <optional>

class PostProcess;
class PostProcessesManager;

// One render from the command line: INPUT through one catalogue entry into OUTPUT.
class RenderJob {
public:
  using Opening = std::future<std::variant<OpenedPhoto, Failure>>;

  RenderJob(const RenderOptions& options, PostProcessesManager& manager)
      : options_(options), manager_(manager) {}
  // The input already being opened (while the catalogue was built).
  RenderJob(const RenderOptions& options, PostProcessesManager& manager, Opening opening)
      : options_(options), manager_(manager), opening_(std::move(opening)) {}

  // Opens the input on a thread of its own.
  static Opening startOpening(const RenderOptions& options);

  // Nothing when the output was written; else why not.
  std::optional<Failure> run();

private:
  std::optional<Failure> findEffect(PostProcess** effect) const;
  // Adjustments at their defaults on a photo the working image holds exactly: saving
  // the photo as it is gives the render's bytes without running it.
  bool leavesPhotoAsIs(const PostProcess& effect, const graphics::Image& photo) const;

  const RenderOptions& options_;
  PostProcessesManager& manager_;
  Opening opening_;
};
