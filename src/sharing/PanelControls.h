#pragma once

#include "kit/LXDialogButton.h"
#include "kit/LXTextView.h"
#include "platform/appkit/TextField.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/QVSLocalization.h"

#include <functional>
#include <string>

// What every sharing panel builds its view and its notices from.
namespace sharing::panel {

// The colour of the panels' texts on their dark background.
inline const appkit::Color kTextColor{0.93, 0.93, 0.94, 1};

foundation::UserDefaults& defaults();
// A text of the application's string tables.
using services::localized;
// A text of the service framework's bundle.
std::string frameworkText(const std::string& key);
// Shows `text` as a drop-down notice.
void notify(const std::string& text);

// A label of `text` in Helvetica at `size` points, added to `root`.
appkit::TextField* addLabel(appkit::View& root, const std::string& text, const appkit::Rect& frame,
                            double size = 14,
                            appkit::TextAlignment alignment = appkit::TextAlignment::Right);
// A button titled with the localised `title` that runs `action`, added to `root`.
kit::LXDialogButton* addButton(appkit::View& root, const std::string& title, const char* name,
                               const appkit::Rect& frame, std::function<void()> action);
// A text field for free text named `name`, added to `root`.
kit::LXTextView* addTextField(appkit::View& root, const char* name, const appkit::Rect& frame);

} // namespace sharing::panel
