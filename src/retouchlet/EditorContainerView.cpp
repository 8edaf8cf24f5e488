/*
 * Gives a view a temporary place: embed() remembers its parent, moves it in here and sizes it, and
 * release() undoes that.
 */
#include "retouchlet/EditorContainerView.h"

#include "platform/appkit/View.h"

#include <QResizeEvent>

namespace retouchlet {

EditorContainerView::EditorContainerView(QWidget* parent) : QWidget(parent) {
  setObjectName("containerView");
  setMinimumSize(400, 300);
}

EditorContainerView::~EditorContainerView() {
  release();
}

void EditorContainerView::embed(appkit::View* content, std::function<void()> resized) {
  // Goes first, since it clears resized_ and restores the old parent; embedding the same view
  // again would otherwise record this container as its home.
  release();
  if (!content) return;
  content_ = content;
  home_ = content->parentWidget();
  resized_ = std::move(resized);
  content->setParent(this);
  pinContent();
  content->show();
}

void EditorContainerView::release() {
  resized_ = nullptr;
  // The member is cleared before the view is hidden and moved, so a resize meanwhile no longer
  // touches it.
  appkit::View* content = content_.data();
  content_ = nullptr;
  if (!content) return;
  content->hide();
  content->setParent(home_.data());
}

void EditorContainerView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  pinContent();
}

void EditorContainerView::pinContent() {
  if (!content_) return;
  // Through the view's own frame, so that its subviews follow their autoresizing rules.
  content_->setFrame({0, 0, double(width()), double(height())});
  if (resized_) resized_();
}

} // namespace retouchlet
