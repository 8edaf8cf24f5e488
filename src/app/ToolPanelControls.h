#pragma once

#include "platform/appkit/AppKitTypes.h"

#include <string>

namespace appkit {
struct Font;
class TextField;
class View;
} // namespace appkit

namespace kit {
class QVButton;
}

// What the rotate and crop panels share: their spacing, text colours and the way their
// labels and buttons are made.
namespace ToolPanelControls {

constexpr double kMargin = 14;
constexpr double kButtonHeight = 26;
constexpr double kGap = 8;
inline const appkit::Color kTitleColor{0.9, 0.9, 0.9, 1};

// A plain label (no border, no background) added to `panel`.
appkit::TextField* addLabel(appkit::View& panel, const std::string& text, const appkit::Rect& frame,
                            const appkit::Font& font, const appkit::Color& color);
// A skinned push button with a title, added to `panel`.
kit::QVButton* addButton(appkit::View& panel, const std::string& title, const appkit::Rect& frame);

} // namespace ToolPanelControls
