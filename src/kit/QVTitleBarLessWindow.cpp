/*
 * Makes a borderless window with a fully transparent background, leaving its views to show.
 */
#include "kit/QVTitleBarLessWindow.h"

namespace kit {

QVTitleBarLessWindow::QVTitleBarLessWindow(const appkit::Rect& contentRect)
    : appkit::Window(contentRect, Borderless) {
  setAttribute(Qt::WA_TranslucentBackground);
  setBackgroundColor(appkit::Color(0, 0, 0, 0));
}

} // namespace kit
