#pragma once

#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

class QImage;

namespace graphics {

// How images are resampled when drawn at another size or angle.
enum class InterpolationQuality {
  Default, // as High
  None,    // nearest pixel
  Low,     // bilinear
  Medium,  // smooth: area-averaged when shrinking, bilinear otherwise
  High     // as Medium
};

enum class BlendMode {
  Normal, // source over
  Copy    // the source replaces what it covers
};

// A drawing surface over a bitmap in one of the pixel layouts.
//
// User space is y-up: with the identity transform (0, 0) is the bottom-left corner of the
// bottom-left pixel and one unit is one pixel, while rows in memory still run top to bottom.
// Layouts without alpha (XRGB8, RGBX8, BGRX8, Gray8) are opaque: every pixel drawn gets 255
// in its skip byte and what is drawn over it shows as over black.
class BitmapContext {
public:
  enum class Failure { None, InvalidSize, OutOfMemory };

  // A context over a new zero-filled buffer of rows `width × bytesPerPixel` long, owned by
  // the context. Null when the size is out of bounds or the memory cannot be had; `failure`
  // then says which.
  static std::unique_ptr<BitmapContext> create(int width, int height, PixelLayout layout,
                                               Failure* failure = nullptr);
  // A context over the caller's buffer, which must outlive it and hold `height` rows of
  // `bytesPerRow` bytes. Null when the sizes are unsound or `data` is null.
  static std::unique_ptr<BitmapContext> createWithData(uint8_t* data, int width, int height,
                                                       size_t bytesPerRow, PixelLayout layout);

  ~BitmapContext();
  BitmapContext(const BitmapContext&) = delete;
  BitmapContext& operator=(const BitmapContext&) = delete;

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  int width() const { return width_; }
  int height() const { return height_; }
  size_t bytesPerRow() const { return bytesPerRow_; }
  PixelLayout layout() const { return layout_; }
  bool ownsData() const { return ownedData_ != nullptr; }
  Rect bounds() const { return {0, 0, double(width_), double(height_)}; }

  // ---- graphics state --------------------------------------------------------------------
  void saveGState();
  // Ignored when nothing was saved.
  void restoreGState();

  // The current transform from user space to the y-up pixel space of the bitmap.
  const AffineTransform& CTM() const { return state_.ctm; }
  // `transform` acts first, then the current transform.
  void concatCTM(const AffineTransform& transform);
  void translateCTM(double tx, double ty);
  void scaleCTM(double sx, double sy);
  void rotateCTM(double radians);

  void setInterpolationQuality(InterpolationQuality quality) { state_.interpolation = quality; }

  const Color& fillColor() const { return state_.fill; }
  void setFillColor(const Color& color) { state_.fill = color; }
  const Color& strokeColor() const { return state_.stroke; }
  void setStrokeColor(const Color& color) { state_.stroke = color; }
  double lineWidth() const { return state_.lineWidth; }
  void setLineWidth(double width) { state_.lineWidth = width; }

  // Opacity applied to everything drawn, 0 to 1.
  double alpha() const { return state_.alpha; }
  void setAlpha(double alpha);

  BlendMode blendMode() const { return state_.blend; }
  void setBlendMode(BlendMode mode) { state_.blend = mode; }

  // Narrows the clip to the bounding box of `rect` under the current transform.
  void clipToRect(const Rect& rect);
  // The clip in user space (the bounding box of the device clip under the inverse transform).
  Rect clipBoundingBox() const;

  // Restricts drawing to memory rows [first, end) (row 0 at the top) without changing what
  // any pixel in them receives, unlike a clip: a drawing split into bands of rows, each drawn
  // through its own context over the same bitmap, comes out byte for byte as drawn whole.
  // Each band then draws on its calling thread alone.
  void setRowBand(int first, int end);

  // ---- drawing ---------------------------------------------------------------------------
  // Draws the image stretched over `rect` (its top row at the rectangle's top edge).
  void drawImage(const Rect& rect, const Image& image);
  void drawImage(const Rect& rect, const ImageRef& image);
  void fillRect(const Rect& rect);
  // A frame of the line width centred on the rectangle's edges, in the stroke colour.
  void strokeRect(const Rect& rect);
  // Transparent pixels (opaque black in a layout without alpha) over the bounding box of
  // `rect`, within the clip.
  void clearRect(const Rect& rect);

  // A copy of the pixels as they are now; null when the memory cannot be had.
  ImageRef makeImage() const;

private:
  struct FreeDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  struct State {
    AffineTransform ctm;
    InterpolationQuality interpolation = InterpolationQuality::Default;
    Color fill = Color::black();
    Color stroke = Color::black();
    double lineWidth = 1;
    double alpha = 1;
    BlendMode blend = BlendMode::Normal;
    Rect clip; // device space, y-up
  };
  // Half-open box of pixels in memory coordinates (rows from the top).
  struct PixelBox {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool isEmpty() const { return x1 <= x0 || y1 <= y0; }
  };

  BitmapContext(uint8_t* data, std::unique_ptr<uint8_t, FreeDeleter> owned, int width, int height,
                size_t bytesPerRow, PixelLayout layout);

  uint8_t* pixelAt(int x, int y) {
    return data_ + size_t(y) * bytesPerRow_ + size_t(x) * size_t(bytesPerPixel(layout_));
  }
  // Maps y-up device space to memory space (y down from the top row).
  AffineTransform deviceToMemory() const;
  // Pixels whose centres lie inside a device rectangle, within the clip and the bitmap.
  PixelBox coveredPixels(const Rect& deviceRect) const;
  // Pixels a device rectangle touches at all, within the clip and the bitmap.
  PixelBox touchedPixels(const Rect& deviceRect) const;
  // The rows of `box` inside the row band.
  PixelBox inRowBand(PixelBox box) const;
  // Runs body over [0, rows) in parallel bands, or at once on this thread inside a row band.
  void forEachRows(int rows, int64_t workPerRow, const std::function<void(int, int)>& body) const;

  bool drawImageDirectly(const AffineTransform& imageToMemory, const Image& image);
  void drawImagePainted(const AffineTransform& imageToMemory, const Image& image);
  // `image` resampled smoothly to width × height, from the shared cache when it was lately.
  static QImage shrunk(const Image& image, int width, int height);
  void paintRect(const Rect& rect, bool stroke);
  // Blends a premultiplied layer covering `box` onto the bitmap; pixels the layer leaves
  // fully transparent stay as they are.
  void compositeLayer(const uint8_t* layer, size_t layerBytesPerRow, PixelLayout layerLayout,
                      const PixelBox& box);
  void fillPixels(const PixelBox& box, const Color& color, bool copy);
  void clearPixels(const PixelBox& box);

  uint8_t* data_;
  std::unique_ptr<uint8_t, FreeDeleter> ownedData_;
  int width_;
  int height_;
  size_t bytesPerRow_;
  PixelLayout layout_;
  State state_;
  std::vector<State> savedStates_;
  int bandFirst_ = 0;
  int bandEnd_;
  bool banded_ = false;
};

} // namespace graphics
