#pragma once

#include <cstdint>
#include <memory>

class PostProcess;

// A full-size run of a look that readsOnlyItsOwnPixel over a picture that nothing reads
// afterwards and whose rows may still be arriving: each row is rendered in place when asked
// for, from whichever thread asks (the one-shot renderer renders a row just before the
// encoder takes it). Rows are asked for once each, any of them at the same time.
class OwnPixelRowRender {
public:
  // Starts the run over `pixels` (XRGB8, rows tightly packed), which stay the caller's.
  // Null where the look cannot render so: not its own pixel only, more than one pass, or a
  // whole-image look.
  static std::unique_ptr<OwnPixelRowRender> begin(PostProcess& look, uint8_t* pixels, int width,
                                                  int height);
  // Ends the run; the look lets go of the picture.
  ~OwnPixelRowRender();
  OwnPixelRowRender(const OwnPixelRowRender&) = delete;
  OwnPixelRowRender& operator=(const OwnPixelRowRender&) = delete;

  void renderRow(int y);

private:
  OwnPixelRowRender(PostProcess& look, uint8_t* pixels, int width)
      : look_(look), pixels_(pixels), width_(width) {}

  PostProcess& look_;
  uint8_t* pixels_;
  int width_;
};
