#pragma once

#include "platform/appkit/Animation.h"
#include "platform/appkit/AppKitTypes.h"
#include "platform/appkit/CompletionGroup.h"
#include "platform/appkit/LayerPresentation.h"
#include "platform/graphics/Image.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace appkit {

class GraphicsContext;
class Layer;
struct LayerBacking;

// Draws a layer's contents when it is displayed. Not owned: clear it before it goes.
class LayerDelegate {
public:
  virtual ~LayerDelegate() = default;
  // `context` is y-up over the layer's bounds; its clip bounding box is the bounds.
  virtual void drawLayer(Layer& layer, GraphicsContext& context) = 0;
};

// Whoever shows a layer tree (a LayerHostView), told when something in it changed.
class LayerHost {
public:
  virtual ~LayerHost() = default;
  virtual void layerTreeNeedsDisplay() = 0;
};

// A node of a tree of drawn rectangles with geometry, appearance and animations, in the
// y-up coordinates of its superlayer: `position` is where the anchor point (a unit
// fraction of the bounds) lies, and the transform turns and scales the layer about it.
// Layers are shared: always hold them through std::shared_ptr (use Layer::layer()).
// Changes inside an open Transaction may animate (see Transaction). Main thread only.
class Layer : public std::enable_shared_from_this<Layer> {
public:
  static std::shared_ptr<Layer> layer() { return std::make_shared<Layer>(); }
  Layer();
  virtual ~Layer();
  Layer(const Layer&) = delete;
  Layer& operator=(const Layer&) = delete;

  // ---- geometry ---------------------------------------------------------------------------
  const Rect& bounds() const { return model_.bounds; }
  void setBounds(const Rect& bounds);
  Point position() const { return model_.position; }
  void setPosition(Point position);
  Point anchorPoint() const { return model_.anchorPoint; }
  void setAnchorPoint(Point anchorPoint);
  // The bounding box in the superlayer; setting it sets bounds size and position as if the
  // transform were the identity.
  Rect frame() const { return model_.frame(); }
  void setFrame(const Rect& frame);
  const AffineTransform& affineTransform() const { return model_.transform; }
  void setAffineTransform(const AffineTransform& transform);
  double zPosition() const { return model_.zPosition; }
  void setZPosition(double z);
  // Applied to the frame when the superlayer's bounds change size.
  unsigned autoresizingMask() const { return autoresizingMask_; }
  void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }

  // ---- appearance -------------------------------------------------------------------------
  double opacity() const { return model_.opacity; }
  void setOpacity(double opacity);
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden);
  // A bitmap stretched over the bounds (unless the delegate draws the contents).
  const graphics::ImageRef& contents() const { return contents_; }
  void setContents(graphics::ImageRef contents);
  // Pixels per point of what the delegate draws.
  void setContentsScale(double scale);
  bool masksToBounds() const { return masksToBounds_; }
  void setMasksToBounds(bool masks);
  double cornerRadius() const { return model_.cornerRadius; }
  void setCornerRadius(double radius);
  double borderWidth() const { return borderWidth_; }
  void setBorderWidth(double width);
  const Color& borderColor() const { return borderColor_; }
  void setBorderColor(const Color& color);
  const std::optional<Color>& backgroundColor() const { return model_.backgroundColor; }
  void setBackgroundColor(std::optional<Color> color);
  // A soft shadow of the layer's rounded bounds (drawn when the opacity is above zero).
  const Color& shadowColor() const { return shadowColor_; }
  void setShadowColor(const Color& color);
  double shadowOpacity() const { return shadowOpacity_; }
  void setShadowOpacity(double opacity);
  Size shadowOffset() const { return shadowOffset_; }
  void setShadowOffset(Size offset);
  double shadowRadius() const { return shadowRadius_; }
  void setShadowRadius(double radius);
  const std::string& name() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }

  // ---- drawn contents ---------------------------------------------------------------------
  LayerDelegate* delegate() const { return delegate_; }
  void setDelegate(LayerDelegate* delegate);
  // The delegate redraws the contents before the layer is next shown.
  void setNeedsDisplay();
  bool needsDisplay() const { return needsDisplay_; }
  void displayIfNeeded();
  // Redraws the contents now through drawInContext.
  virtual void display();
  // Asks the delegate to draw; subclasses may draw themselves instead.
  virtual void drawInContext(GraphicsContext& context);
  // What display() drew last (for painting the tree); null when nothing was drawn.
  const LayerBacking* backing() const { return backing_.get(); }

  // ---- tree -------------------------------------------------------------------------------
  Layer* superlayer() const { return superlayer_; }
  // Back to front before z-positions are taken into account.
  const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
  // Each of these first takes the layer out of its old superlayer.
  void addSublayer(std::shared_ptr<Layer> layer);
  void insertSublayerAtIndex(std::shared_ptr<Layer> layer, size_t index);
  // Below (above) `sibling`; on top (at the bottom) when it is not a sublayer here.
  void insertSublayerBelow(std::shared_ptr<Layer> layer, const Layer* sibling);
  void insertSublayerAbove(std::shared_ptr<Layer> layer, const Layer* sibling);
  void replaceSublayer(const Layer* old, std::shared_ptr<Layer> replacement);
  void removeFromSuperlayer();
  Layer* rootLayer();

  // ---- coordinates (model values; nullptr means the root's superlayer space) -------------
  Point convertPointToLayer(Point point, const Layer* layer) const;
  Point convertPointFromLayer(Point point, const Layer* layer) const;
  Rect convertRectToLayer(const Rect& rect, const Layer* layer) const;
  Rect convertRectFromLayer(const Rect& rect, const Layer* layer) const;
  // The frontmost visible descendant (or this layer) containing `point`, given in the
  // superlayer's coordinates; nullptr when none does.
  Layer* hitTest(Point point);
  // `point` in the layer's own coordinates.
  bool containsPoint(Point point) const;

  // ---- animations -------------------------------------------------------------------------
  // Adds a copy, replacing (and stopping) an animation under the same non-empty key. Its
  // missing start values are taken from what is on screen at this moment.
  void addAnimation(const Animation& animation, const std::string& key = {});
  void removeAnimationForKey(const std::string& key);
  void removeAllAnimations();
  std::shared_ptr<const Animation> animationForKey(const std::string& key) const;
  std::vector<std::string> animationKeys() const;
  bool hasRunningAnimations() const;

  // The values as shown now on MainThread's clock.
  LayerPresentation presentationLayer() const;

  // The root's host is told of every change in the tree.
  void setHost(LayerHost* host) { host_ = host; }

  // For the animation driver: finishes what has come due. True while any still runs.
  bool advanceAnimations(double now);

private:
  struct Running {
    std::string key;
    std::shared_ptr<Animation> animation;
    double begin;
    bool finished;
    std::vector<std::shared_ptr<CompletionGroup>> groups;
  };
  struct Stopped {
    std::shared_ptr<Animation> animation;
    std::vector<std::shared_ptr<CompletionGroup>> groups;
    bool finished;
  };

  // Sets a model value through `assign`, animating it implicitly when a transaction wants.
  template <typename Assign> void change(const char* keyPath, Assign assign);
  void changed();
  void adoptSublayer(const std::shared_ptr<Layer>& layer);
  void resizeSublayers(Size oldSize);
  AffineTransform toRoot() const;
  Stopped takeRunning(std::vector<Running>::iterator it, bool finished);
  static void notifyStopped(std::vector<Stopped>& stopped);

  LayerPresentation model_;
  bool hidden_ = false;
  graphics::ImageRef contents_;
  double contentsScale_ = 1;
  bool masksToBounds_ = false;
  double borderWidth_ = 0;
  Color borderColor_ = Color::black();
  Color shadowColor_ = Color::black();
  double shadowOpacity_ = 0;
  Size shadowOffset_{0, -3};
  double shadowRadius_ = 3;
  unsigned autoresizingMask_ = 0;
  std::string name_;
  LayerDelegate* delegate_ = nullptr;
  bool needsDisplay_ = false;
  std::unique_ptr<LayerBacking> backing_;
  Layer* superlayer_ = nullptr;
  std::vector<std::shared_ptr<Layer>> sublayers_;
  std::vector<Running> running_;
  LayerHost* host_ = nullptr;
};

} // namespace appkit
