#include "effects/PP_OV_Frame.h"

#include "effects/caches/CanvasBufferPool.h"

#include "engine/CatalogueTable.h"
#include "engine/ResourceNames.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/ParallelRows.h"
#include "platform/foundation/Thread.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/NSImage.h"
#include "platform/imageio/ImageSource.h"
#include "platform/services/VAZozuvadAzazi.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

using graphics::BitmapContext;
using graphics::ImageRef;
using graphics::PixelLayout;
using graphics::Rect;

namespace {

ImageRef decodeFile(const std::string& path) {
  foundation::Error error;
  auto source = imageio::ImageSource::createWithPath(path, &error);
  ImageRef image = source ? source->imageAtIndex(0, &error) : nullptr;
  if (!image)
    std::fprintf(stderr, "frame piece %s cannot be read: %s\n", path.c_str(),
                 error.message.c_str());
  return image;
}

// Memory rows [y0, y1) and columns [x0, x1) of the canvas; empty when x1 <= x0 or y1 <= y0.
struct CanvasBox {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The canvas: a white XRGB8 bitmap whose buffer becomes the result image without a copy.
// The white leaves out `covered`, where an opaque drawing will put every pixel.
class Canvas {
public:
  Canvas(int width, int height, const CanvasBox& covered)
      : width_(width), height_(height),
        buffer_(CanvasBufferPool::shared().take(bytes()), PoolDeleter{bytes()}) {
    const size_t bytesPerRow = size_t(width) * 4;
    if (!buffer_) {
      std::fputs("Memory not allocated!", stderr);
      return;
    }
    // Bands also spread the first touch of the fresh pages.
    foundation::runInRowBands(height, 16, width,
                              [&](int first, int end) { whiten(first, end, covered); });
    context_ = BitmapContext::createWithData(buffer_.get(), width, height, bytesPerRow,
                                             PixelLayout::XRGB8);
  }
  explicit operator bool() const { return context_ != nullptr; }
  bool isLarge() const { return int64_t(width_) * height_ >= kLargeCanvasPixels; }
  // Runs `draw` over interleaved bands of rows on all threads, each band through a context of
  // its own restricted to its rows: the same bytes as one drawing of the whole canvas. A first
  // run that draws nothing lets everything the drawing makes once be made beforehand.
  void drawInRowBands(const std::function<void(BitmapContext&)>& draw) {
    if (auto none = bandContext(0, 0)) draw(*none);
    const int threads = std::max(1, foundation::parallelThreadCount());
    foundation::runInRowBands(threads, 1, int64_t(width_) * height_, [&](int first, int end) {
      for (int thread = first; thread < end; ++thread)
        for (int band = thread; band < kBands; band += threads) {
          auto context = bandContext(int(int64_t(height_) * band / kBands),
                                     int(int64_t(height_) * (band + 1) / kBands));
          if (context) draw(*context);
        }
    });
  }
  BitmapContext* operator->() { return context_.get(); }
  BitmapContext& operator*() { return *context_; }
  // The drawn pixels as an image; the canvas is spent.
  ImageRef takeImage() {
    context_.reset();
    const PoolDeleter giveBack = buffer_.get_deleter();
    return graphics::Image::adopt(width_, height_, PixelLayout::XRGB8, size_t(width_) * 4,
                                  buffer_.release(), giveBack);
  }

private:
  static constexpr int64_t kLargeCanvasPixels = 1 << 20;
  // Many more bands than threads, dealt out in turn: the border's rows bunch at the top and
  // the bottom.
  static constexpr int kBands = 64;

  size_t bytes() const { return size_t(width_) * 4 * size_t(height_); }
  // The buffer goes back to the pool when the canvas or the image made from it is gone.
  struct PoolDeleter {
    size_t bytes = 0;
    void operator()(uint8_t* p) const { CanvasBufferPool::shared().giveBack(p, bytes); }
  };
  using Buffer = std::unique_ptr<uint8_t, PoolDeleter>;
  // White is all-ones bytes.
  void whiten(int first, int end, const CanvasBox& covered) {
    const size_t bytesPerRow = size_t(width_) * 4;
    const int x0 = std::clamp(covered.x0, 0, width_), x1 = std::clamp(covered.x1, x0, width_);
    for (int y = first; y < end; ++y) {
      uint8_t* row = buffer_.get() + size_t(y) * bytesPerRow;
      if (y < covered.y0 || y >= covered.y1 || x1 == x0) {
        std::memset(row, 0xff, bytesPerRow);
        continue;
      }
      std::memset(row, 0xff, size_t(x0) * 4);
      std::memset(row + size_t(x1) * 4, 0xff, size_t(width_ - x1) * 4);
    }
  }
  std::unique_ptr<BitmapContext> bandContext(int first, int end) {
    auto context = BitmapContext::createWithData(buffer_.get(), width_, height_, size_t(width_) * 4,
                                                 PixelLayout::XRGB8);
    if (context) context->setRowBand(first, end);
    return context;
  }

  int width_;
  int height_;
  Buffer buffer_;
  std::unique_ptr<BitmapContext> context_;
};

// A piece file's bytes as the work of decoding it: small sets decode on the calling thread.
int64_t decodeWork(const std::string& path) {
  std::error_code error;
  const auto bytes = path.empty() ? 0 : std::filesystem::file_size(path, error);
  return error ? 0 : int64_t(bytes);
}

// Scales one channel of a premultiplied pixel's fade: see makeGradientedImage.
void fadePixel(uint8_t* argb, int f) {
  const int a = argb[0];
  const int faded = (a * f) >> 8;
  for (int c = 1; c <= 3; ++c) {
    const int straight = a > 0 ? argb[c] * 255 / a : argb[c];
    argb[c] = uint8_t(std::min(255, (straight * faded) >> 8));
  }
  argb[0] = uint8_t((faded * 255) >> 8);
}

// Draws `piece` into `rect` when both exist; a missing piece draws nothing.
void drawPiece(BitmapContext& canvas, const ImageRef& piece, const Rect& rect) {
  if (piece && rect.size.width > 0 && rect.size.height > 0) canvas.drawImage(rect, piece);
}

// Sizes shared by every edge: the scale from piece pixels to canvas pixels, and the border.
struct EdgeScale {
  double border; // B
  double r;      // canvas pixels per piece pixel
};

// The faded strip of a piece of the set (see makeGradientedImage), made once per set.
ImageRef stripOf(const FramePieceCache::Set& set, size_t index, int side, long g, long size) {
  const ImageRef& piece = set.pieces()[index];
  if (!piece || size < 1 || side < 0 || side > 3) return nullptr;
  // Kept as R,G,B,A: the layout the drawing reads without a copy of its own each time.
  return set.strip(index, side, g, size, [&]() -> ImageRef {
    const ImageRef strip = PP_OV_Frame::makeGradientedImage(piece, side, g, size);
    return strip ? strip->converted(PixelLayout::RGBA8) : nullptr;
  });
}

struct StripRequest {
  size_t index;
  int side;
  long g;
  long size;
};

// Where the edges take their faded strips from: the set, or, while `wanted` is given, a
// list of the strips the drawing asks for (and no strip, so that nothing is drawn).
struct Strips {
  const FramePieceCache::Set& set;
  std::vector<StripRequest>* wanted = nullptr;

  ImageRef get(size_t index, int side, long g, long size) const {
    if (!wanted) return stripOf(set, index, side, g, size);
    wanted->push_back({index, side, g, size});
    return nullptr;
  }
};

// Makes the strips side by side, one per thread, before the drawing takes them.
// Those already made, and strips of small pieces, are not worth a thread.
void makeStrips(const FramePieceCache::Set& set, std::vector<StripRequest> wanted) {
  std::erase_if(wanted, [&](const StripRequest& r) {
    return set.hasStrip(r.index, r.side, r.g, r.size) || !set.pieces()[r.index];
  });
  int64_t largest = 0;
  for (const StripRequest& r : wanted) {
    const ImageRef& piece = set.pieces()[r.index];
    largest = std::max(largest, int64_t(piece->width()) * piece->height());
  }
  foundation::runInRowBands(int(wanted.size()), 1, largest, [&](int first, int end) {
    for (int i = first; i < end; ++i) {
      const StripRequest& r = wanted[size_t(i)];
      stripOf(set, r.index, r.side, r.g, r.size);
    }
  });
}

} // namespace

std::unique_ptr<PostProcess> PP_OV_Frame::buildFromCatalogueRow(const CatalogueRow& row) {
  auto frame = std::make_unique<PP_OV_Frame>();
  frame->init(row.index);
  frame->setup_name(row.displayName, row.category, row.frame.galleryIndex, row.frame.frameIndex,
                    row.frame.imageUnderFrame, row.frame.simpleFrame, row.frame.scale);
  return frame;
}

void PP_OV_Frame::setup_name(const std::string& name, const std::string& category,
                             long gallery_index, long frame_index, bool image_under_frame,
                             bool simple_frame, float scale) {
  m_name = name;
  m_category = category;
  m_gal_idx = gallery_index;
  m_frame_idx = frame_index;
  m_image_under_frame = image_under_frame;
  m_simple_frame = simple_frame;
  m_scale = scale;
}

std::string PP_OV_Frame::custom_preview_file() const {
  return ResourceNames::framePreviewName(m_frame_idx, m_gal_idx);
}

bool PP_OV_Frame::has_custom_preview_file() const {
  return foundation::Bundle::mainBundle().pathForResource(custom_preview_file(), "jpg").has_value();
}

PostProcessParameter* PP_OV_Frame::param_1() {
  if (!m_param_1) m_param_1 = std::make_unique<PostProcessParameter>("Width", 50, 200, 100);
  return m_param_1.get();
}

std::optional<std::string> PP_OV_Frame::piecePath(const std::string& piece) const {
  const std::string name = ResourceNames::framePieceName(m_frame_idx, m_gal_idx, piece);
  const auto& bundle = foundation::Bundle::mainBundle();
  auto path = bundle.pathForResource(name, "jpg");
  if (!path) path = bundle.pathForResource(name, "png");
  return path;
}

ImageRef PP_OV_Frame::load_image(const std::string& piece) const {
  const auto path = piecePath(piece);
  if (!path) {
    const std::string name = ResourceNames::framePieceName(m_frame_idx, m_gal_idx, piece);
    std::fprintf(stderr, "frame piece %s is missing: nothing is drawn for it\n", name.c_str());
    return nullptr;
  }
  return decodeFile(*path);
}

PP_OV_Frame::Pieces PP_OV_Frame::loadPieces() const {
  return loadPieceSet()->pieces();
}

std::shared_ptr<const FramePieceCache::Set> PP_OV_Frame::loadPieceSet() const {
  FramePieceCache::PiecePaths paths;
  for (size_t i = 0; i < paths.size(); ++i)
    paths[i] = piecePath(ResourceNames::kFramePieces[i]).value_or("");
  return FramePieceCache::shared().set(paths, [this, &paths] {
    Pieces pieces;
    int64_t largest = 0;
    for (const std::string& path : paths)
      largest = std::max(largest, decodeWork(path));
    // The pieces decode side by side, one file per thread.
    foundation::runInRowBands(int(pieces.size()), 1, largest, [&](int first, int end) {
      for (int i = first; i < end; ++i)
        pieces[size_t(i)] = load_image(ResourceNames::kFramePieces[size_t(i)]);
    });
    return pieces;
  });
}

ImageRef PP_OV_Frame::makeGradientedImage(const ImageRef& piece, int side, long g, long size) {
  if (!piece || size < 1 || side < 0 || side > 3) return nullptr;
  const int wp = piece->width(), hp = piece->height();
  const bool horizontal = side == 0 || side == 1;
  const int width = horizontal ? int(size) : wp;
  const int height = horizontal ? hp : int(size);
  auto bitmap = BitmapContext::create(width, height, PixelLayout::ARGB8);
  if (!bitmap) return nullptr;
  // Where the piece goes, y-up: the strip keeps the left, right, top or bottom part of it.
  double x = 0, y = 0;
  if (side == 1) x = double(size) + 1 - wp;
  if (side == 2) y = double(size) - hp;
  bitmap->drawImage(Rect(x, y, wp, hp), piece);

  const long fade = std::clamp(g, 0L, long(horizontal ? width : height));
  for (long i = 0; i < fade; ++i) {
    const int f = int(side == 0 || side == 2 ? 256 - (i * 256) / g : (i * 256) / g);
    if (horizontal) {
      const int column = side == 0 ? int(width - fade + i) : int(i);
      for (int row = 0; row < height; ++row)
        fadePixel(bitmap->data() + size_t(row) * bitmap->bytesPerRow() + size_t(column) * 4, f);
    } else {
      const int row = side == 2 ? int(height - fade + i) : int(i);
      uint8_t* p = bitmap->data() + size_t(row) * bitmap->bytesPerRow();
      for (int column = 0; column < width; ++column)
        fadePixel(p + size_t(column) * 4, f);
    }
  }
  return bitmap->makeImage();
}

std::vector<double> PP_OV_Frame::tileOrigins(double edgeLength, double step, double overlap) {
  std::vector<double> origins;
  if (!(step > 0) || !std::isfinite(step) || !(edgeLength > 0)) return origins;
  const long n = long(2 * std::ceil((edgeLength / 2 - step / 2) / step) + 1);
  const double first = (edgeLength / 2 - overlap) - double(n) * step / 2;
  for (long i = 0; i < n; ++i)
    origins.push_back(first + double(i) * step);
  return origins;
}

namespace {

// The top and bottom edges: faded tiles of "u" and "d", and (for framed-not-simple sets)
// the pieces' own ends next to the corners.
void drawHorizontalEdges(BitmapContext& canvas, const Strips& strips, const EdgeScale& scale,
                         double cw, double ch, bool endPieces) {
  using F = PP_OV_Frame;
  const FramePieceCache::Set& set = strips.set;
  const ImageRef& u = set.pieces()[F::kTop];
  const ImageRef& d = set.pieces()[F::kBottom];
  const ImageRef& reference = u ? u : d;
  if (!reference) return;
  const double B = scale.border, r = scale.r;
  const float gf = float(reference->width() * 0.5) * 0.5f;
  const long g = long(gf);
  const long length = reference->width();
  const ImageRef top = strips.get(F::kTop, 1, g, length);
  const ImageRef bottom = strips.get(F::kBottom, 1, g, length);
  const double tile = reference->width() * r, gs = gf * r;
  for (double x : PP_OV_Frame::tileOrigins(cw, tile - gs, gs)) {
    drawPiece(canvas, top, Rect(x, ch - B, tile, B));
    drawPiece(canvas, bottom, Rect(x, 0, tile, B));
  }
  if (!endPieces) return;
  const double L = std::min(double(reference->width()), cw - 2 * B);
  const float t = float(L / 3);
  const long gt = long(t * 0.5f), st = long(t);
  for (const auto& [index, y] : {std::pair{F::kTop, ch - B}, std::pair{F::kBottom, 0.0}}) {
    const ImageRef left = strips.get(index, 0, gt, st);
    const ImageRef right = strips.get(index, 1, gt, st);
    if (left) drawPiece(canvas, left, Rect(B, y, left->width() * r, B));
    if (right) drawPiece(canvas, right, Rect(cw - B - t * r, y, right->width() * r, B));
  }
}

// The left and right edges, as the top and bottom ones along the height.
void drawVerticalEdges(BitmapContext& canvas, const Strips& strips, const EdgeScale& scale,
                       double cw, double ch, bool endPieces) {
  using F = PP_OV_Frame;
  const FramePieceCache::Set& set = strips.set;
  const ImageRef& l = set.pieces()[F::kLeft];
  const ImageRef& rt = set.pieces()[F::kRight];
  const ImageRef& reference = l ? l : rt;
  if (!reference) return;
  const double B = scale.border, r = scale.r;
  const float gf = float(reference->height() * 0.5) * 0.5f;
  const long g = long(gf);
  const ImageRef left = strips.get(F::kLeft, 2, g, l ? l->height() : 0);
  const ImageRef right = strips.get(F::kRight, 2, g, rt ? rt->height() : 0);
  const double tile = reference->height() * r, gs = gf * r;
  for (double y : PP_OV_Frame::tileOrigins(ch, tile - gs, gs)) {
    drawPiece(canvas, left, Rect(0, y, B, tile));
    drawPiece(canvas, right, Rect(cw - B, y, B, tile));
  }
  if (!endPieces) return;
  const double L = std::min(double(reference->height()), ch - 2 * B);
  const float t = float(L / 3);
  const long gt = long(t * 0.5f), st = long(t);
  for (const auto& [index, x] : {std::pair{F::kLeft, 0.0}, std::pair{F::kRight, cw - B}}) {
    const ImageRef lower = strips.get(index, 3, gt, st);
    const ImageRef upper = strips.get(index, 2, gt, st);
    if (lower) drawPiece(canvas, lower, Rect(x, B, B, lower->height() * r));
    if (upper) {
      const double h = upper->height() * r;
      drawPiece(canvas, upper, Rect(x, ch - B - h, B, h));
    }
  }
}

// Canvas pixels per piece pixel: the border over the thickness of the top edge (or, when
// that piece is missing, of the first edge that is there).
double pieceScale(const PP_OV_Frame::Pieces& pieces, double border) {
  using F = PP_OV_Frame;
  if (pieces[F::kTop]) return border / pieces[F::kTop]->height();
  if (pieces[F::kBottom]) return border / pieces[F::kBottom]->height();
  if (pieces[F::kLeft]) return border / pieces[F::kLeft]->width();
  if (pieces[F::kRight]) return border / pieces[F::kRight]->width();
  return 0;
}

// Where the photo puts an opaque pixel on every pixel of the canvas: an opaque photo under
// the frame at its own pixel size, or one drawn one pixel larger than itself inside the
// border (a rectangle of whole pixels). Empty when neither holds.
CanvasBox photoBox(const ImageRef& photo, const PP_OV_Frame::Layout& layout, bool smallPreview,
                   double CW, double CH, double Wi, double Hi, double border) {
  if (!photo || photo->hasAlpha() || smallPreview || !(Wi > 0 && Hi > 0)) return {};
  if (layout.imageUnderFrame) {
    const bool ownSize = photo->width() == Wi && photo->height() == Hi && Wi == CW && Hi == CH;
    return ownSize ? CanvasBox{0, 0, int(CW), int(CH)} : CanvasBox{};
  }
  const double top = CH - border - (Hi + 1);
  return {int(border), int(std::max(0.0, top)), int(std::min(CW, border + Wi + 1)),
          int(CH - border)};
}

} // namespace

PostProcess::ImagePtr PP_OV_Frame::renderFramed(const graphics::NSImage& source,
                                                const Pieces& pieces, const Layout& layout,
                                                double widthFactor, bool smallPreview,
                                                double screenScale,
                                                const std::function<bool(int)>& progress) {
  return renderFramed(source, FramePieceCache::Set(pieces), layout, widthFactor, smallPreview,
                      screenScale, progress);
}

PostProcess::ImagePtr PP_OV_Frame::renderFramed(const graphics::NSImage& source,
                                                const FramePieceCache::Set& set,
                                                const Layout& layout, double widthFactor,
                                                bool smallPreview, double screenScale,
                                                const std::function<bool(int)>& progress) {
  const Pieces& pieces = set.pieces();
  auto report = [&](int percent) { return !progress || progress(percent); };
  const ImageRef sourceBitmap = source.CGImage();
  const double s = screenScale;
  const double W = source.size().width, H = source.size().height;
  const double ulWidth = pieces[kUpperLeft] ? pieces[kUpperLeft]->width() : 0;
  const float B0 = float((W + H) * ulWidth * 0.5 * s * layout.scale / 5000);
  // A negative width would shrink the canvas below the image: no border instead.
  float B = std::max(0.0f, float(B0 * widthFactor));
  const float Wp = float(W * s), Hp = float(H * s);
  double CW = layout.imageUnderFrame ? Wp : Wp + 2 * B;
  double CH = layout.imageUnderFrame ? Hp : Hp + 2 * B;
  double z = 1;
  if (smallPreview) {
    z = std::min(kSmallPreviewWidth / CW, kSmallPreviewHeight / CH);
    B = float(std::max(z * B, kSmallPreviewWidth / 15.0));
    CW = kSmallPreviewWidth;
    CH = kSmallPreviewHeight;
  }
  const double border = std::round(B);
  CW = std::round(CW);
  CH = std::round(CH);
  const double Wi = std::ceil(Wp), Hi = std::ceil(Hp);

  if (!report(0)) return nullptr;
  if (!(CW >= 1 && CH >= 1 && CW <= graphics::kMaxImageSide && CH <= graphics::kMaxImageSide))
    return nullptr;
  Canvas canvas{int(CW), int(CH),
                photoBox(sourceBitmap, layout, smallPreview, CW, CH, Wi, Hi, border)};
  if (!canvas) return nullptr;
  if (!report(5)) return nullptr;
  if (sourceBitmap && Wi > 0 && Hi > 0) {
    if (layout.imageUnderFrame || smallPreview) {
      // Cover the canvas, centred.
      if (Wi / Hi > CW / CH) {
        const double w = Wi * CH / Hi;
        canvas->drawImage(Rect((CW - w) / 2, 0, w, CH), sourceBitmap);
      } else {
        const double h = Hi * CW / Wi;
        canvas->drawImage(Rect(0, (CH - h) / 2, CW, h), sourceBitmap);
      }
    } else {
      // One pixel more than the image, under the border.
      canvas->drawImage(Rect(border, border, std::ceil(Wi * z + 1), std::ceil(Hi * z + 1)),
                        sourceBitmap);
    }
  }
  if (!report(10) || !report(20)) return nullptr;

  if (border > 0) {
    const EdgeScale scale{border, pieceScale(pieces, border)};
    const bool endPieces = !layout.simpleFrame;
    auto drawEdges = [&](BitmapContext& context, const Strips& strips) {
      if (scale.r <= 0) return;
      drawHorizontalEdges(context, strips, scale, CW, CH, endPieces);
      drawVerticalEdges(context, strips, scale, CW, CH, endPieces);
    };
    std::vector<StripRequest> wanted;
    drawEdges(*canvas, Strips{set, &wanted});
    makeStrips(set, wanted);
    auto drawCorners = [&](BitmapContext& context) {
      drawPiece(context, pieces[kUpperLeft], Rect(0, CH - border, border, border));
      drawPiece(context, pieces[kUpperRight], Rect(CW - border, CH - border, border, border));
      drawPiece(context, pieces[kLowerLeft], Rect(0, 0, border, border));
      drawPiece(context, pieces[kLowerRight], Rect(CW - border, 0, border, border));
    };
    if (canvas.isLarge()) {
      canvas.drawInRowBands([&](BitmapContext& band) {
        drawEdges(band, Strips{set});
        drawCorners(band);
      });
      if (!report(35)) return nullptr;
    } else {
      drawEdges(*canvas, Strips{set});
      if (!report(35)) return nullptr;
      drawCorners(*canvas);
    }
  } else if (!report(35)) {
    return nullptr;
  }
  if (!report(50) || !report(70)) return nullptr;

  const ImageRef bitmap = canvas.takeImage();
  if (!bitmap) return nullptr;
  auto result = graphics::NSImage::imageWithCGImage(bitmap);
  if (!report(90)) return nullptr;
  return result;
}

PostProcess::ImagePtr PP_OV_Frame::custom_process_function() {
  if (!m_img) return nullptr;
  const std::shared_ptr<const FramePieceCache::Set> pieces = loadPieceSet();
  const double widthFactor = m_small_preview ? 2.0 : param_1()->value() / 100.0;
  auto progress = [this](int percent) {
    if (foundation::Thread::isCurrentCancelled()) return false;
    m_precent = percent;
    call_progress_callback();
    return true;
  };
  return renderFramed(*m_img, *pieces, layout(), widthFactor, m_small_preview,
                      services::VAZozuvadAzazi::backingScaleFactor(), progress);
}

void PP_OV_Frame::setPreviewImage(ImagePtr image) {
  if (image && !has_custom_preview_file() && previewImage()) return;
  PostProcess::setPreviewImage(std::move(image));
}
