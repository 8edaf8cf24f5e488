#pragma once

#include "platform/appkit/AppKitTypes.h"
#include "platform/appkit/Font.h"
#include "platform/appkit/Shadow.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/NSImage.h"

#include <QPainterPath>
#include <QTransform>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QPainter;

namespace appkit {

class BezierPath;

// Drawing in y-up space over a QPainter: (0, 0) is the bottom-left corner of the surface
// and y grows upwards, unless the context is flipped (then y grows downwards, as in Qt).
// Every state change is undone when the context goes away. Main thread only.
class GraphicsContext {
public:
  // `height` is the height of the surface in the painter's current units.
  GraphicsContext(QPainter& painter, double height, bool flipped = false);
  ~GraphicsContext();
  GraphicsContext(const GraphicsContext&) = delete;
  GraphicsContext& operator=(const GraphicsContext&) = delete;

  QPainter& painter() { return painter_; }
  bool isFlipped() const { return flipped_; }

  // ---- state -----------------------------------------------------------------------------
  void saveGState();
  // Ignored when nothing was saved.
  void restoreGState();

  void translate(double dx, double dy);
  void scale(double sx, double sy);
  // Counter-clockwise in y-up space.
  void rotate(double radians);
  // `transform` acts first, then the current transform.
  void concat(const AffineTransform& transform);
  // User space to the context's base space (y-up, or y-down when flipped).
  AffineTransform ctm() const;

  const Color& fillColor() const { return state_.fill; }
  void setFillColor(const Color& color) { state_.fill = color; }
  const Color& strokeColor() const { return state_.stroke; }
  void setStrokeColor(const Color& color) { state_.stroke = color; }
  // Sets both colours, as setting a colour does in the drawing model.
  void setColor(const Color& color) { state_.fill = state_.stroke = color; }
  double lineWidth() const { return state_.lineWidth; }
  void setLineWidth(double width) { state_.lineWidth = width; }
  LineCap lineCap() const { return state_.cap; }
  void setLineCap(LineCap cap) { state_.cap = cap; }
  LineJoin lineJoin() const { return state_.join; }
  // Lengths in user units (on, off, on, ...); an empty pattern draws solid lines.
  void setLineDash(std::vector<double> pattern, double phase);

  void setCompositingOperation(CompositingOperation operation);
  // Opacity of everything drawn, 0 to 1, on top of the opacity the surface was given.
  double alpha() const { return state_.alpha; }
  void setAlpha(double alpha);
  const std::optional<Shadow>& shadow() const { return state_.shadow; }
  void setShadow(std::optional<Shadow> shadow) { state_.shadow = std::move(shadow); }
  void setShouldAntialias(bool antialias);
  // Nearest-pixel sampling of images when false.
  void setImageInterpolation(bool smooth);

  // ---- drawing ---------------------------------------------------------------------------
  void fillRect(const Rect& rect);
  // A frame of the line width centred on the rectangle's edges.
  void strokeRect(const Rect& rect);
  // Transparent pixels over `rect`, whatever the compositing operation.
  void clearRect(const Rect& rect);
  // Paths carry their own line width, cap, join and dash; colours come from the context.
  void fillPath(const BezierPath& path);
  void strokePath(const BezierPath& path);
  void fillEllipse(const Rect& rect);
  void strokeEllipse(const Rect& rect);
  void strokeLine(Point from, Point to);

  void clipToRect(const Rect& rect);
  void clipToPath(const BezierPath& path);
  // The clip in user space; the whole surface when nothing clips.
  Rect clipBoundingBox() const;

  // Tiles `pattern` (upright, one tile starting at `phase`) across `rect`.
  void fillRectWithPattern(const Rect& rect, const graphics::NSImage& pattern, Point phase = {});

  // Draws the part `source` of the picture (its points, y-up; empty means all of it) into
  // `destination` with `operation`, at opacity `fraction`. The picture is upright in y-up
  // user space; in a flipped context it shows upside down unless `respectFlipped` is set.
  void drawImage(const graphics::NSImage& image, const Rect& destination, const Rect& source = {},
                 CompositingOperation operation = CompositingOperation::SourceOver,
                 double fraction = 1.0, bool respectFlipped = false);
  // A bitmap stretched over `destination`, upright in y-up user space.
  void drawImage(const graphics::Image& image, const Rect& destination);

  // Text laid out from the top of `rect`, wrapped at its width when `wraps`.
  void drawString(const std::string& text, const Rect& rect, const Font& font, const Color& color,
                  TextAlignment alignment = TextAlignment::Left, bool wraps = true);
  // One line whose box has its origin at `origin` (bottom-left in y-up space).
  void drawStringAtPoint(const std::string& text, Point origin, const Font& font,
                         const Color& color);

  // Runs `draw` on the painter, with the shadow cast first when one is set. `draw` may
  // change the painter's state freely: it is saved and restored around the call.
  void paint(const std::function<void(QPainter&)>& draw);

private:
  struct State {
    Color fill = Color::black();
    Color stroke = Color::black();
    double lineWidth = 1;
    LineCap cap = LineCap::Butt;
    LineJoin join = LineJoin::Miter;
    std::vector<double> dash;
    double dashPhase = 0;
    CompositingOperation operation = CompositingOperation::SourceOver;
    double alpha = 1;
    std::optional<Shadow> shadow;
  };

  void strokeQtPath(const QPainterPath& path, double width, LineCap cap, LineJoin join,
                    const std::vector<double>& dash, double phase);
  void fillQtPath(const QPainterPath& path);
  void castShadow(const std::function<void(QPainter&)>& draw);
  // Maps a rectangle so that what is drawn into it shows upright on the surface.
  void flipLocally(QPainter& painter, const Rect& rect) const;

  QPainter& painter_;
  bool flipped_;
  double baseOpacity_;
  State state_;
  std::vector<State> saved_;
  QTransform baseTransform_;
};

} // namespace appkit
