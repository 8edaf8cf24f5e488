#pragma once

#include "platform/appkit/View.h"

// One builder per sample panel of the gallery. Each returns a panel of `frame` (in its
// superview's y-up coordinates) with a title and its sample laid out inside.
namespace gallery {

appkit::View* geometryPanel(const appkit::Rect& frame);
appkit::View* threePartPanel(const appkit::Rect& frame);
appkit::View* ninePartPanel(const appkit::Rect& frame);
appkit::View* pathsPanel(const appkit::Rect& frame);
appkit::View* fillsPanel(const appkit::Rect& frame);
// Starts its animations at the clock's present moment.
appkit::View* layersPanel(const appkit::Rect& frame);
appkit::View* cursorsPanel(const appkit::Rect& frame);
// Starts an alpha animation at the clock's present moment.
appkit::View* imageViewsPanel(const appkit::Rect& frame);
// Starts a text colour animation at the clock's present moment.
appkit::View* textPanel(const appkit::Rect& frame);

} // namespace gallery
