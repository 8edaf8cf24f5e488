#pragma once

#include "platform/appkit/Layer.h"
#include "platform/appkit/View.h"

#include <memory>

namespace appkit {

// A view that shows a layer tree: its root layer always covers the view's bounds, and the
// tree is painted (with QPainter) whenever anything in it changes or moves.
class LayerHostView : public View, public LayerHost {
public:
  explicit LayerHostView(const Rect& frame = {});
  ~LayerHostView() override;

  const std::shared_ptr<Layer>& layer() const { return root_; }
  // Hosts another tree (a new plain layer when null).
  void setLayer(std::shared_ptr<Layer> root);
  // The frontmost layer at a point of the view, or nullptr.
  Layer* hitTestLayer(Point point) const;

  void drawRect(const Rect& dirtyRect, GraphicsContext& context) override;
  void resizeSubviewsWithOldSize(Size oldSize) override;
  void layerTreeNeedsDisplay() override;

private:
  void fitRootToBounds();

  std::shared_ptr<Layer> root_;
};

} // namespace appkit
