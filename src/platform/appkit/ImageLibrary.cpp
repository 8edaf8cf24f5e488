/*
 * Finds pictures by name and makes new ones by drawing. A lookup tries the registered pictures,
 * then those loaded before, then the bundle, and keeps what it loads in a map that lives as long
 * as the program. Drawn pictures are rendered at once into a transparent surface through a
 * GraphicsContext and are not entered under any name.
 */
#include "platform/appkit/ImageLibrary.h"

#include "platform/appkit/GraphicsContext.h"
#include "platform/appkit/QtBridge.h"
#include "platform/foundation/Bundle.h"

#include <QImage>
#include <QPainter>

#include <cmath>
#include <map>

namespace appkit {
namespace {

std::map<std::string, std::shared_ptr<graphics::NSImage>>& registeredImages() {
  static std::map<std::string, std::shared_ptr<graphics::NSImage>> images;
  return images;
}

std::map<std::string, std::shared_ptr<graphics::NSImage>>& loadedImages() {
  static std::map<std::string, std::shared_ptr<graphics::NSImage>> images;
  return images;
}

std::shared_ptr<graphics::NSImage> loadFromBundle(const std::string& name) {
  const foundation::Bundle& bundle = foundation::Bundle::mainBundle();
  std::optional<std::string> path = bundle.pathForResource(name);
  // A name without a dot goes by the extensions alone, in this order, and the first hit wins. A
  // dotted name such as "a.b" is tried as it stands first, then as "a.b.png" and so on.
  if (!path || name.find('.') == std::string::npos) {
    for (const char* type : {"png", "jpg", "jpeg", "tiff", "tif", "bmp"}) {
      path = bundle.pathForResource(name, type);
      if (path) break;
    }
  }
  if (!path) return nullptr;
  QImage loaded(QString::fromStdString(*path));
  if (loaded.isNull()) return nullptr;
  return graphics::NSImage::imageWithCGImage(fromQImage(loaded));
}

} // namespace

std::shared_ptr<graphics::NSImage> imageNamed(const std::string& name) {
  if (name.empty()) return nullptr;
  if (auto it = registeredImages().find(name); it != registeredImages().end()) return it->second;
  auto& loaded = loadedImages();
  if (auto it = loaded.find(name); it != loaded.end()) return it->second;
  auto image = loadFromBundle(name);
  // Only successes are kept, so a missing name is searched for again on the next call.
  if (image) loaded[name] = image;
  return image;
}

void setImageForName(const std::string& name, std::shared_ptr<graphics::NSImage> image) {
  if (image)
    registeredImages()[name] = std::move(image);
  else
    registeredImages().erase(name);
}

std::shared_ptr<graphics::NSImage>
imageWithSize(Size size, bool flipped, const std::function<void(GraphicsContext&)>& draw) {
  // The negated test also turns away NaN, and the upper limit is checked before the sizes become
  // ints.
  if (!(size.width > 0 && size.height > 0) || size.width > graphics::kMaxImageSide ||
      size.height > graphics::kMaxImageSide)
    return nullptr;
  // Fractions round up to whole pixels: 10.5 by 4 points gets 11 by 4 pixels, while the picture
  // keeps its size of 10.5.
  QImage surface(int(std::ceil(size.width)), int(std::ceil(size.height)),
                 QImage::Format_ARGB32_Premultiplied);
  if (surface.isNull()) return nullptr;
  surface.fill(Qt::transparent);
  {
    // The context is destroyed before the painter, restoring it, and both are gone before the
    // surface is read.
    QPainter painter(&surface);
    GraphicsContext context(painter, surface.height(), flipped);
    if (draw) draw(context);
  }
  return graphics::NSImage::imageWithCGImage(fromQImage(surface), size);
}

std::shared_ptr<graphics::NSImage> imageWithColor(Size size, const Color& color) {
  return imageWithSize(size, false, [&](GraphicsContext& context) {
    context.setFillColor(color);
    // Copy writes the colour with its alpha instead of blending it.
    context.setCompositingOperation(CompositingOperation::Copy);
    context.fillRect(Rect(0, 0, size.width, size.height));
  });
}

} // namespace appkit
