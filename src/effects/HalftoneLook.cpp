/*
 * Draws a dot halftone either into a texture prepared up front or straight into the result, band
 * by band. prepare_for_process chooses: a full-size run keeps m_screens set, and renderGridRow
 * then draws, finishes and stores each band its caller claims; otherwise grid rows are read from
 * the finished texture. process_ended drops the screens, the rooms and the source pointers, so
 * another run has to begin with prepare_for_process.
 */
#include "effects/HalftoneLook.h"

#include "effects/TextureRows.h"
#include "kernels/Halftone.h"

void HalftoneLook::prepare_for_process() {
  m_screens.reset();
  m_source = workingSource();
  const int32_t w = m_source.width(), h = m_source.height();
  // Without a picture m_screens stays null, so rows take the texture path and no band is drawn
  // from a null source.
  if (w <= 0 || h <= 0 || m_source.data() == nullptr) {
    replaceTexture(w, h);
    return;
  }
  m_screenSource = prepareScreenSource(m_source);
  m_radius = screenRadius(m_source);
  if (!m_preview_mode && step_x == 1 && step_y == 1) {
    freeTexture();
    m_screens = std::make_unique<HalftoneScreens>(w, h, m_radius);
    return;
  }
  renderTexture();
}

void HalftoneLook::renderTexture() {
  const int32_t w = m_source.width(), h = m_source.height();
  replaceTexture(w, h);
  color_halftone(m_screenSource, mp_tex->data, w, h, m_radius, [&](int32_t first, int32_t end) {
    finishRows(m_source, mp_tex->data + size_t(first) * size_t(w) * 4, first, end);
  });
}

// The row-by-row path of a full-size run has no texture yet: it is made at the first pixel.
pixel_t HalftoneLook::process_pixel_x(int x, int y, int pass) {
  if (!mp_tex && m_screens) renderTexture();
  return PrecomputedLook::process_pixel_x(x, y, pass);
}

void HalftoneLook::process_ended() {
  m_screens.reset();
  m_rooms.clear();
  m_screenSource = nullptr;
  m_source = Source();
  PrecomputedLook::process_ended();
}

void HalftoneLook::prepareGridRows(int) {
  if (m_screens) m_claims.reset(m_screens->height());
}

void HalftoneLook::renderGridRow(const GridRow& row) {
  // Full-size grids are the whole picture, pixel by pixel.
  if (!m_screens) {
    renderTextureRow(mp_tex, m_width, m_height, row);
    return;
  }
  // A claim of 0 leaves nothing to do for this row; otherwise this call owns rows row.y to row.y +
  // rows - 1.
  const int32_t rows = m_claims.claim(row.y, m_screens->bandRows());
  if (rows > 0) renderBand(row, rows);
}

void HalftoneLook::renderBand(const GridRow& row, int32_t rows) {
  std::unique_ptr<BandRoom> room = takeRoom();
  const size_t rowBytes = size_t(m_screens->width()) * 4;
  // The buffer only grows, so a short last band reuses the room of a longer one.
  room->dots.resize(std::max(room->dots.size(), size_t(rows) * rowBytes));
  m_screens->drawRows(m_screenSource, row.y, row.y + rows, room->dots.data(), *room->scratch);
  storeBand(m_source, room->dots.data(), row, rows);
  giveBackRoom(std::move(room));
}

void HalftoneLook::storeBand(const Source& source, uint8_t* dots, const GridRow& row,
                             int32_t rows) {
  finishRows(source, dots, row.y, row.y + rows);
  const size_t rowBytes = size_t(source.width()) * 4;
  for (int32_t i = 0; i < rows; ++i)
    renderTexelRow(dots + size_t(i) * rowBytes, row.below(i));
}

std::unique_ptr<HalftoneLook::BandRoom> HalftoneLook::takeRoom() {
  {
    std::lock_guard guard(m_roomsMutex);
    if (!m_rooms.empty()) {
      std::unique_ptr<BandRoom> room = std::move(m_rooms.back());
      m_rooms.pop_back();
      return room;
    }
  }
  // Made outside the lock, so other threads need not wait while the scratch is built.
  return std::make_unique<BandRoom>(BandRoom{m_screens->makeScratch(), {}});
}

void HalftoneLook::giveBackRoom(std::unique_ptr<BandRoom> room) {
  std::lock_guard guard(m_roomsMutex);
  m_rooms.push_back(std::move(room));
}
