/*
 * Takes one photo through one effect and picks the cheapest way to the output file. The photo is
 * opened first, perhaps already on another thread, with its pixels possibly still undecoded; the
 * effect is then found and given its settings. Without a mask or transparency to keep, the photo
 * is either copied row by row, when nothing would change, or rendered straight into the file.
 * Otherwise the pixels are decoded in full, rendered in memory and written at the end.
 */
#include "RenderJob.h"

#include "AdjustmentSettings.h"
#include "EffectRenderer.h"
#include "ImageFiles.h"
#include "ManagerRender.h"

#include "engine/PostProcess.h"
#include "engine/PostProcessesManager.h"
#include "kernels/RandomStreams.h"
#include "platform/foundation/Utf8.h"
#include "platform/imageio/TypeIdentifiers.h"

#include <iostream>

// The path is copied into the task, so the thread does not read `options` while it runs. Being
// made by std::async, the future waits for the task when it is destroyed, even if run is not
// reached.
RenderJob::Opening RenderJob::startOpening(const RenderOptions& options) {
  return std::async(std::launch::async,
                    [input = options.input] { return ImageFiles::openPhoto(input); });
}

std::optional<Failure> RenderJob::run() {
  const std::optional<std::string> outputType = ImageFiles::typeForPath(options_.output);
  if (!outputType)
    return Failure{kExitCannotWrite, "cannot write " + options_.output +
                                         ": its extension names no writable image type "
                                         "(jpg, png, tif, jp2, bmp, exr)"};

  // A job built without an Opening holds an invalid future and opens the photo here. get() waits
  // for the thread and may be called once, as it leaves the future invalid.
  auto opened = opening_.valid() ? opening_.get() : ImageFiles::openPhoto(options_.input);
  if (auto* failure = std::get_if<Failure>(&opened)) return *failure;
  OpenedPhoto& openedPhoto = std::get<OpenedPhoto>(opened);

  PostProcess* effect = nullptr;
  if (auto failure = findEffect(&effect)) return failure;
  const EffectSettings settings{options_.param1, options_.param2, options_.centerX,
                                options_.centerY, options_.preview};
  // Settings go in before the shortcuts below, since leavesPhotoAsIs judges the effect by its
  // current values.
  if (auto failure = EffectRenderer::apply(*effect, settings, std::cerr)) return failure;

  graphics::ImageRef mask;
  if (options_.maskFile) {
    auto loadedMask = ImageFiles::read(*options_.maskFile);
    if (auto* failure = std::get_if<Failure>(&loadedMask)) return *failure;
    mask = std::get<LoadedPhoto>(loadedMask).image;
  }

  // The render sees the photo flattened onto white; an output that holds transparency gets
  // the photo's back, over the picture rendered whole.
  std::optional<TransparencyPlane> transparency =
      ImageFiles::transparencyFor(openedPhoto.stream->transparency(), options_.input, *outputType);
  if (options_.seed) reseedRandomStreamsForTesting(*options_.seed);
  // Tried before renderInto because it skips the effect altogether. Both shortcuts hand the opened
  // photo over, so nothing after them may use it.
  if (!mask && !transparency && leavesPhotoAsIs(*effect, *openedPhoto.stream->image()))
    return ImageFiles::writeWhileReading(std::move(openedPhoto), options_.output, *outputType);
  // Previews stay out because renderInto works at full size.
  if (!mask && !transparency && !options_.preview)
    return ImageFiles::renderInto(*effect, std::move(openedPhoto), options_.output, *outputType);
  // From here on the whole bitmap is needed, so the rows not yet decoded are read now.
  if (auto failure = ImageFiles::finishReading(openedPhoto)) return failure;
  graphics::ImageRef& photo = openedPhoto.stream->image();
  // The mask path borrows the photo, while the plain path gives its reference away, so `photo`
  // must not be used after this call. The properties written below live beside the stream and are
  // unaffected.
  auto rendered = mask ? ManagerRender::render(manager_, *effect, photo, mask, options_.preview)
                       : EffectRenderer::render(*effect, std::move(photo), options_.preview);
  if (auto* failure = std::get_if<Failure>(&rendered)) return *failure;
  graphics::ImageRef result = std::move(std::get<graphics::ImageRef>(rendered));
  if (transparency)
    result = ImageFiles::withTransparency(std::move(result), *transparency, options_.input);
  return ImageFiles::write(options_.output, *outputType, std::move(result), openedPhoto.properties,
                           options_.input);
}

bool RenderJob::leavesPhotoAsIs(const PostProcess& effect, const graphics::Image& photo) const {
  // The render would hold the photo's 8 bits per sample in the working image, unchanged
  // where the adjustments change nothing; a preview is smaller, and other layouts lose
  // precision or alpha on the way in.
  using graphics::PixelLayout;
  const PixelLayout layout = photo.layout();
  const bool keptExactly =
      layout == PixelLayout::RGBX8 || layout == PixelLayout::XRGB8 || layout == PixelLayout::BGRX8;
  // The adjustments test comes first, so changesNothing is asked only about the adjustments
  // effect.
  return options_.adjustments && !options_.preview && keptExactly &&
         AdjustmentSettings::changesNothing(effect);
}

// Looks at adjustments, then index, then name. RenderOptionsParser lets a render through with
// exactly one of them set, which is why the last branch reads effectName without a test.
std::optional<Failure> RenderJob::findEffect(PostProcess** effect) const {
  const std::vector<PostProcess*>& entries = manager_.postProcesses();
  if (options_.adjustments) {
    std::string problem;
    // The parser already accepted this text; it kept only the string, so it is parsed again here
    // for the effect itself.
    const auto settings = AdjustmentSettings::parse(*options_.adjustments, &problem);
    if (!settings) return Failure{kExitBadUsage, problem};
    *effect = &settings->effect(entries.size());
    return std::nullopt;
  }
  if (options_.effectIndex) {
    const long long index = *options_.effectIndex;
    // The sign is tested while the index is still signed. With 40 entries, 39 passes, while 40 and
    // -1 are refused.
    if (index < 0 || index >= (long long)entries.size())
      return Failure{kExitUnknownEffect, "no catalogue entry " + std::to_string(index) +
                                             " (entries are 0 to " +
                                             std::to_string(entries.size() - 1) + ")"};
    *effect = entries[size_t(index)];
  } else {
    *effect = manager_.postProcessWithName(*options_.effectName);
    if (!*effect)
      return Failure{kExitUnknownEffect, "no effect named \"" +
                                             foundation::printableExcerpt(*options_.effectName) +
                                             "\""};
  }
  return std::nullopt;
}
