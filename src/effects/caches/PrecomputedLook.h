#pragma once

#include "engine/PostProcess.h"
#include "kernels/Texture.h"

#include <cstdint>
#include <vector>

// A look that renders its whole result into a texture of its own before the pixel pass
// and only reads it back per pixel. The texture may be smaller than the working image
// (preview runs work at the preview size): pixel (x, y) of a run reads the texture pixel
// its coordinates map to, (x × texture width ÷ m_width, y × texture height ÷ m_height).
class PrecomputedLook : public PostProcess {
public:
  PrecomputedLook() = default;
  ~PrecomputedLook() override;

  pixel_t process_pixel_x(int x, int y, int pass) override;
  // Frees the texture.
  void process_ended() override;
  bool isOrderIndependent() const override { return true; }
  bool this_filter_is_simply_color_modify() const override { return true; }

  // The prepared result; null outside a run.
  const tex_t* texture() const { return mp_tex; }

protected:
  // The picture the kernels of a run work on: the working image itself, or in preview
  // runs a nearest-neighbour copy of it at the preview size (bytes 1..3 copied, byte 0
  // left 0). `scale` is the working width ÷ the full width, for sizes given in pixels.
  class Source {
  public:
    const uint8_t* data() const { return m_copy.empty() ? m_shared : m_copy.data(); }
    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    float scale() const { return m_scale; }

  private:
    friend class PrecomputedLook;
    const uint8_t* m_shared = nullptr;
    std::vector<uint8_t> m_copy;
    int32_t m_width = 0;
    int32_t m_height = 0;
    float m_scale = 1.0f;
  };

  // The working image, or its preview-size copy in preview mode.
  Source workingSource() const;
  // Frees the texture, then makes a new one of width × height with every byte 0.
  void replaceTexture(int32_t width, int32_t height);
  void freeTexture();

  tex_t* mp_tex = nullptr;

protected:
  void renderGridRow(const GridRow& row) override;
};
