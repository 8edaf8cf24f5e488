#pragma once

#include "platform/appkit/AppKitTypes.h"

#include <QImage>

namespace appkit {

// What a layer's delegate drew, kept until the layer is displayed again.
struct LayerBacking {
  QImage image;
  Size size; // in points: the bounds size when drawn
};

} // namespace appkit
