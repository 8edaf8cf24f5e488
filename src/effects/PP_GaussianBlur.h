#pragma once

#include "effects/lanes/GaussianRowBlocks.h"
#include "engine/PostProcess.h"
#include "kernels/Texture.h"

#include <cstdint>
#include <string>
#include <vector>

// A two-pass Gaussian blur whose radius may change from pixel to pixel. Pass 0 writes the
// vertical blur of the working image into a texture, pass 1 blurs that texture
// horizontally; the row path runs both for blocks of rows in pass 0 (GaussianRowBlocks),
// with the same bytes, and leaves the texture untouched. Types:
//   0 "Blur"        the same radius everywhere
//   1 "Radial Blur" a sharp disc around the centre, the blur growing with the distance
//                   beyond it (power Radius + 1)
//   2 "Tilt-Shift"  a sharp band of rows through the centre, the blur growing with the
//                   square of the distance beyond it
class PP_GaussianBlur : public PostProcess {
public:
  static constexpr uint64_t kMaxRadius = 100;

  ~PP_GaussianBlur() override;

  std::string get_name() const override;
  std::string get_categorie() const override;
  bool isCenterSupported() const override { return m_type == 1 || m_type == 2; }
  uint64_t passes() const override { return 2; }
  // "Amount", 1 .. 25, default 12: the base radius in thousandths of the image width.
  PostProcessParameter* param_1() override;
  // "Radius", 0.01 .. 1, default 0.01 (types 1 and 2): the share of the image kept sharp.
  PostProcessParameter* param_2() override;
  void prepare_for_process() override;
  pixel_t process_pixel_x(int x, int y, int pass) override;
  void process_ended() override;
  // Pass 0 writes only its own texture pixel, pass 1 only reads, and the passes never
  // overlap: the result does not depend on the order of visits.
  bool isOrderIndependent() const override { return true; }
  // Full size, the row blocks keep what the first pass still reads of the rows they overwrite.
  bool rendersOverReadOnceImage() const override { return !m_preview_mode; }

  // The blur radius of pixel (x, y) for the prepared run, 1 .. kMaxRadius; 0 for a pixel
  // of the sharp region.
  uint64_t radiusAt(int x, int y) const;
  // The greatest radius of any pixel of the prepared run.
  uint64_t widestRadius() const;
  uint64_t currentRadius() const { return _currentRadius; }
  uint64_t radiusFromCenter() const { return _radiusFromCenter; }
  uint64_t blurWidth() const { return _blurWidth; }

private:
  void freeTexture();
  uint64_t radialRadius(int x, int y) const;
  uint64_t radiusAtDistance(uint64_t distance) const;
  void buildRadialRadii();
  // The radius of every grid pixel of row y.
  void radiiOfRow(int y, uint8_t* radii) const;
  static void storeSums(const GridRow& row, const uint8_t* sums);
  // Starts the row blocks' run over the working image itself, for a picture nothing reads
  // afterwards.
  void beginInPlaceRun();
  uint64_t tiltShiftRadius(int y) const;
  // The radius truncated into 1 .. kMaxRadius.
  static uint64_t boundedRadius(double radius);

  tex_t* texture = nullptr;
  uint64_t _currentRadius = 1;
  uint64_t _radiusFromCenter = 0;
  uint64_t _blurWidth = 0;
  double m_sharpShare = 0.0; // the Radius value of the run
  double m_centerX = 0.0;
  double m_centerY = 0.0;
  std::vector<uint8_t> m_radialRadii; // the radial blur's radius per whole distance

  GaussianRowBlocks m_rowBlocks;

protected:
  void prepareGridRows(int pass) override;
  void renderGridRow(const GridRow& row) override;
  bool renderPassOverReadOnceImage(int pass, const foundation::Thread* thread) override;
  bool beginReadOnceImageFromTop() override;
  bool renderReadOnceImageThrough(int rows, const std::function<bool(int)>& sourceRows) override;
};
