/*
 * Links a layer tree to the view system in both directions. Changes in the tree arrive through
 * layerTreeNeedsDisplay and request a repaint, which drawRect answers by rendering from the root,
 * while a view resize refits the root.
 */
#include "platform/appkit/LayerHostView.h"

#include "platform/appkit/GraphicsContext.h"
#include "platform/appkit/LayerRenderer.h"
#include "platform/appkit/Transaction.h"

namespace appkit {

LayerHostView::LayerHostView(const Rect& frame) : View(frame) {
  setLayer(nullptr);
}

LayerHostView::~LayerHostView() {
  // The root is shared and may outlive the view, so its raw host pointer must be cleared.
  if (root_) root_->setHost(nullptr);
}

void LayerHostView::setLayer(std::shared_ptr<Layer> root) {
  if (root_) root_->setHost(nullptr);
  root_ = root ? std::move(root) : Layer::layer();
  root_->removeFromSuperlayer();
  root_->setHost(this);
  fitRootToBounds();
  update();
}

void LayerHostView::fitRootToBounds() {
  const Rect bounds = this->bounds();
  Transaction::begin();
  // With actions disabled, the root follows the view's size at once instead of animating towards
  // it.
  Transaction::setDisableActions(true);
  root_->setAnchorPoint({0.5, 0.5});
  root_->setBounds(Rect(0, 0, bounds.width(), bounds.height()));
  root_->setPosition({bounds.midX(), bounds.midY()});
  Transaction::commit();
}

void LayerHostView::resizeSubviewsWithOldSize(Size oldSize) {
  View::resizeSubviewsWithOldSize(oldSize);
  if (root_) fitRootToBounds();
}

Layer* LayerHostView::hitTestLayer(Point point) const {
  return root_ ? root_->hitTest(point) : nullptr;
}

void LayerHostView::drawRect(const Rect&, GraphicsContext& context) {
  if (root_) LayerRenderer::render(context.painter(), *root_);
}

void LayerHostView::layerTreeNeedsDisplay() {
  update();
}

} // namespace appkit
