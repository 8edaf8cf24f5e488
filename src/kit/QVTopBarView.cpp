#include "kit/QVTopBarView.h"

namespace kit {

namespace {

QVTopBarView::InterfaceBuilder& interfaceBuilder() {
  static QVTopBarView::InterfaceBuilder builder;
  return builder;
}

} // namespace

QVTopBarView::QVTopBarView(const appkit::Rect& frame) : QVBackgroundView(frame) {}

void QVTopBarView::setInterfaceBuilder(InterfaceBuilder builder) {
  interfaceBuilder() = std::move(builder);
}

QVTopBarView* QVTopBarView::topBarViewWithOwner(void* owner) {
  if (!interfaceBuilder()) return nullptr;
  QVTopBarView* found = nullptr;
  for (QObject* object : interfaceBuilder()(owner)) {
    if (!found) {
      if (auto* bar = dynamic_cast<QVTopBarView*>(object)) {
        found = bar;
        continue;
      }
    }
    // Objects owned by a parent go with it; loose top-level ones are not kept.
    if (object && !object->parent()) object->deleteLater();
  }
  return found;
}

} // namespace kit
