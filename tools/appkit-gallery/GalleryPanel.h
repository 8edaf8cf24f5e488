#pragma once

#include "platform/appkit/AppKitTypes.h"
#include "platform/appkit/Font.h"

#include <string>

namespace appkit {
class View;
class TextField;
} // namespace appkit

// Shared pieces of the gallery's panels.
namespace gallery {

inline constexpr double kTitleHeight = 24;

// A rounded white card with a bold title along its top; samples go below the title.
appkit::View* makePanel(const appkit::Rect& frame, const std::string& title);
// The area under the title, in the panel's coordinates.
appkit::Rect contentArea(const appkit::View& panel);
// A small caption label added to `parent` at `frame`.
appkit::TextField* addCaption(appkit::View& parent, const appkit::Rect& frame,
                              const std::string& text, double size = 10,
                              appkit::Color color = {0.25, 0.25, 0.3, 1});

} // namespace gallery
