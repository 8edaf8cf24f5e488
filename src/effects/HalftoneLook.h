#pragma once

#include "effects/caches/PrecomputedLook.h"
#include "kernels/HalftoneScreens.h"
#include "kernels/RowClaims.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// A look made of the dot halftone of a picture, finished row by row (overlaid on the
// picture, outlined, ...). Previews prepare the whole result as a texture; full-size runs
// draw and finish the dots of a band of rows at a time straight into the result, in
// cache, with the same bytes and no full-size texture.
class HalftoneLook : public PrecomputedLook {
public:
  void prepare_for_process() final;
  pixel_t process_pixel_x(int x, int y, int pass) override;
  void process_ended() override;

protected:
  // The picture the screens are drawn from, of the source's size: the source itself or
  // one the look prepares and keeps until the run ends.
  virtual const uint8_t* prepareScreenSource(const Source& source) = 0;
  // The cell radius of the screens in pixels of the source.
  virtual float screenRadius(const Source& source) = 0;
  // Finishes rows first .. end - 1 of the dots, whose bytes `dots` holds from row first
  // on, on the calling thread.
  virtual void finishRows(const Source& source, uint8_t* dots, int32_t first, int32_t end) = 0;
  // Finishes the `rows` rows of dots of a band starting at full-size grid row `row` and
  // stores them as the result's rows: finishRows, then the rows as renderTexelRow stores them.
  virtual void storeBand(const Source& source, uint8_t* dots, const GridRow& row, int32_t rows);

  void prepareGridRows(int pass) override;
  void renderGridRow(const GridRow& row) override;

private:
  // One thread's room for a band: the screens' scratch and the band's dots.
  struct BandRoom {
    std::unique_ptr<HalftoneScreens::Scratch, void (*)(HalftoneScreens::Scratch*)> scratch;
    std::vector<uint8_t> dots;
  };

  // Draws and finishes the whole picture into the texture.
  void renderTexture();
  void renderBand(const GridRow& row, int32_t rows);
  std::unique_ptr<BandRoom> takeRoom();
  void giveBackRoom(std::unique_ptr<BandRoom> room);

  Source m_source;
  const uint8_t* m_screenSource = nullptr;
  float m_radius = 1.0f;
  // Set in full-size runs, which render their result band by band.
  std::unique_ptr<HalftoneScreens> m_screens;
  RowClaims m_claims;
  std::mutex m_roomsMutex;
  std::vector<std::unique_ptr<BandRoom>> m_rooms;
};
