#pragma once

#include "platform/appkit/AppKitTypes.h"
#include "platform/graphics/NSImage.h"

#include <functional>
#include <memory>
#include <string>

namespace appkit {

class GraphicsContext;

// Pictures by name: those registered with setImageForName, else the bundle resource of
// that name (with its extension, or tried as .png, .jpg, .jpeg, .tiff, .tif, .bmp). The same
// name answers the same picture object each time; nullptr when there is none. Main thread.
std::shared_ptr<graphics::NSImage> imageNamed(const std::string& name);
// Registers (or with nullptr forgets) a picture under a name, ahead of the bundle.
void setImageForName(const std::string& name, std::shared_ptr<graphics::NSImage> image);

// A picture of `size` points drawn now by `draw` (into a transparent surface, y-up unless
// `flipped`). Nullptr for an empty or absurd size.
std::shared_ptr<graphics::NSImage> imageWithSize(Size size, bool flipped,
                                                 const std::function<void(GraphicsContext&)>& draw);

// A picture of one plain colour, handy for placeholders and tests.
std::shared_ptr<graphics::NSImage> imageWithColor(Size size, const Color& color);

} // namespace appkit
