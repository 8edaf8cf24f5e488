#pragma once

#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"

// Names shared by the whole AppKit-like layer. Geometry is y-up: a rectangle's origin
// is its bottom-left corner unless a view says it is flipped.
namespace appkit {

using graphics::AffineTransform;
using graphics::Color;
using graphics::Point;
using graphics::Rect;
using graphics::Size;

// Which parts of a view (or layer) stretch when its superview changes size.
enum AutoresizingMask : unsigned {
  ViewNotSizable = 0,
  ViewMinXMargin = 1,
  ViewWidthSizable = 2,
  ViewMaxXMargin = 4,
  ViewMinYMargin = 8, // the bottom margin in y-up space
  ViewHeightSizable = 16,
  ViewMaxYMargin = 32
};

// How drawn pixels combine with what is already there (Porter-Duff and blend modes).
enum class CompositingOperation {
  Clear,
  Copy,
  SourceOver,
  SourceIn,
  SourceOut,
  SourceAtop,
  DestinationOver,
  DestinationIn,
  DestinationOut,
  DestinationAtop,
  Xor,
  PlusLighter,
  Multiply,
  Screen,
  Overlay,
  Darken,
  Lighten
};

enum class TextAlignment { Left, Right, Center, Justified, Natural };

enum class LineCap { Butt, Round, Square };
enum class LineJoin { Miter, Round, Bevel };

} // namespace appkit
