#pragma once

class QPainter;

namespace appkit {

class Layer;

// Paints a layer tree as it is shown now (presentation values): for each layer its shadow,
// background, contents (or what its delegate drew), its sublayers in z-order (equal
// z-positions in sublayer order) and its border on top, clipped to its rounded bounds when
// it masks to bounds. The painter's current space is the root layer's superlayer space,
// y-up. Layers needing display are displayed first.
class LayerRenderer {
public:
  static void render(QPainter& painter, Layer& root);

private:
  static void renderLayer(QPainter& painter, Layer& layer, double inheritedOpacity);
};

} // namespace appkit
