/*
 * Computes a child's new frame when its parent changes size, treating x and y separately with the
 * same rule. Each axis consists of a minimum margin, a length and a maximum margin, and the change
 * in the parent's size is shared among the flexible parts.
 */
#include "platform/appkit/Autoresizing.h"

namespace appkit {
namespace {

struct Span {
  double position;
  double length;
};

Span resizeAxis(Span span, double oldTotal, double newTotal, bool minFlexible, bool lengthFlexible,
                bool maxFlexible) {
  const double delta = newTotal - oldTotal;
  const int flexibleParts = int(minFlexible) + int(lengthFlexible) + int(maxFlexible);
  if (flexibleParts == 0 || delta == 0) return span;

  const double minMargin = span.position;
  const double maxMargin = oldTotal - span.position - span.length;
  // Proportions make sense only when no part is negative; a child sticking out of its parent gets
  // equal shares instead.
  const bool proportional = minMargin >= 0 && maxMargin >= 0 && span.length >= 0;
  const double sum = (minFlexible ? minMargin : 0) + (lengthFlexible ? span.length : 0) +
                     (maxFlexible ? maxMargin : 0);
  auto share = [&](bool flexible, double part) {
    if (!flexible) return 0.0;
    // With position 10, length 30 and a parent growing from 100 to 160, flexible length and
    // maximum margin (30 and 60) split the 60 into 20 and 40, so the length becomes 50.
    if (proportional && sum > 0) return delta * part / sum;
    return delta / flexibleParts;
  };
  // The maximum margin is not returned: it is whatever remains of the new total.
  return {span.position + share(minFlexible, minMargin),
          span.length + share(lengthFlexible, span.length)};
}

} // namespace

Rect autoresizedFrame(const Rect& frame, Size oldParentSize, Size newParentSize, unsigned mask) {
  if (mask == ViewNotSizable) return frame;
  const Span x =
      resizeAxis({frame.origin.x, frame.size.width}, oldParentSize.width, newParentSize.width,
                 mask & ViewMinXMargin, mask & ViewWidthSizable, mask & ViewMaxXMargin);
  const Span y =
      resizeAxis({frame.origin.y, frame.size.height}, oldParentSize.height, newParentSize.height,
                 mask & ViewMinYMargin, mask & ViewHeightSizable, mask & ViewMaxYMargin);
  return {x.position, y.position, x.length, y.length};
}

} // namespace appkit
