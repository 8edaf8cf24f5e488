/*
 * Shows localised text with an optional shadow and, for centred text, a thin grey rule on each
 * side. Text set in code or loaded from the nib passes through applyTextAttributes(), which works
 * once per text, guarded by initialized_. The rules are child views placed by drawSideRules() when
 * the nib has loaded.
 */
#include "kit/QVAttributedTextField.h"

#include "kit/Geometrics.h"
#include "kit/LXView.h"

#include "platform/services/QVSLocalization.h"

#include <cmath>

namespace kit {

namespace {

using services::localized;

} // namespace

QVAttributedTextField::QVAttributedTextField(const appkit::Rect& frame) : appkit::TextField(frame) {
  setWantsLayer(true);
}

void QVAttributedTextField::awakeFromNib() {
  // Must come before the rules, whose lengths depend on the width of the localised text.
  applyTextAttributes();
  drawSideRules();
}

void QVAttributedTextField::setStringValue(const std::string& key) {
  // Without this reset applyTextAttributes() would return early for every text after the first.
  initialized_ = false;
  appkit::TextField::setStringValue(localized(key));
  applyTextAttributes();
}

void QVAttributedTextField::applyTextAttributes() {
  if (initialized_ || stringValue().empty()) return;
  if (noNeedShadow_)
    setShadow(std::nullopt);
  else
    setShadow(appkit::Shadow{appkit::Color(0, 0, 0, 0.5), {1, -1}, 0});
  // The base class setter is named explicitly: this class's own would reset initialized_ and call
  // back here without end.
  appkit::TextField::setStringValue(localized(stringValue()));
  initialized_ = true;
}

void QVAttributedTextField::setTextColor(const appkit::Color& color) {
  appkit::TextField::setTextColor(color);
}

void QVAttributedTextField::mouseUp(const appkit::Event& event) {
  appkit::TextField::mouseUp(event);
  // Testing for exactly two makes a triple click report once, at its second release.
  if (event.clickCount() == 2 && delegate_) delegate_->doubleClickFromTextField(*this);
}

std::optional<std::pair<appkit::Rect, appkit::Rect>>
QVAttributedTextField::sideRuleFrames(appkit::Size fieldSize, double textWidth) {
  // For a field 200 wide and text 100 wide the margin is 48: the rules cover 0 to 48 and 152 to
  // 200, each 2 points clear of the text. At a field width of 104 the margin is 0 and no rules are
  // drawn.
  const double margin = std::round((fieldSize.width - textWidth) / 2) - 2;
  if (margin <= 0) return std::nullopt;
  const double y = std::floor(fieldSize.height / 2);
  return std::make_pair(appkit::Rect(0, y, margin, 1),
                        appkit::Rect(textWidth + margin + 4, y, margin, 1));
}

void QVAttributedTextField::drawSideRules() {
  if (!drawHorizontalLine_ || alignment() != appkit::TextAlignment::Center || stringValue().empty())
    return;
  const appkit::Font& textFont = font();
  const appkit::Size size = frame().size;
  const double textWidth =
      sizeForWidthHeight(stringValue(), &textFont, size.width, size.height).width;
  const auto frames = sideRuleFrames(size, textWidth);
  if (!frames) return;
  // Deleting null does nothing, so this also works on the first call.
  delete leftRule_.data();
  delete rightRule_.data();
  const appkit::Color grey(kRuleGrey, kRuleGrey, kRuleGrey, 1);
  for (auto [rule, ruleFrame] :
       {std::pair{&leftRule_, frames->first}, std::pair{&rightRule_, frames->second}}) {
    auto* line = new LXView(ruleFrame);
    line->setBackgroundColor(grey);
    addSubview(line);
    *rule = line;
  }
}

} // namespace kit
