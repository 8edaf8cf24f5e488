/*
 * Reads and writes the filter record's rectangles in either of two coordinate widths, so callers
 * deal only in 32-bit values. Each accessor asks bigDocument() afresh, and a null answer sends it
 * to the 16-bit fields; a read therefore sees an earlier write only while the flag and the
 * structure stay as they were.
 */
#include "plugins/filter/RectAccess.h"

#include "plugins/filter/PluginGlobals.h"

namespace quorvel {

namespace {

FilterBigDocument* bigDocument() {
  FilterBigDocument* big = globals().record->bigDocumentData;
  return big && big->PluginUsing32BitCoordinates ? big : nullptr;
}

FilterRect32 widened(const FilterRect16& r) {
  return {r.top, r.left, r.bottom, r.right};
}

// The casts keep the low 16 bits, so coordinates must lie within -32768 to 32767: 30000 passes
// intact, 40000 becomes -25536.
FilterRect16 narrowed(int32_t top, int32_t left, int32_t bottom, int32_t right) {
  return {int16_t(top), int16_t(left), int16_t(bottom), int16_t(right)};
}

} // namespace

FilterRect32 GetFilterRect() {
  FilterBigDocument* big = bigDocument();
  return big ? big->filterRect32 : widened(globals().record->filterRect);
}

FilterRect32 GetInRect() {
  FilterBigDocument* big = bigDocument();
  return big ? big->inRect32 : widened(globals().record->inRect);
}

FilterRect32 GetOutRect() {
  FilterBigDocument* big = bigDocument();
  return big ? big->outRect32 : widened(globals().record->outRect);
}

void SetInRect(int32_t top, int32_t left, int32_t bottom, int32_t right) {
  if (FilterBigDocument* big = bigDocument())
    big->inRect32 = {top, left, bottom, right};
  else
    globals().record->inRect = narrowed(top, left, bottom, right);
}

void SetOutRect(int32_t top, int32_t left, int32_t bottom, int32_t right) {
  if (FilterBigDocument* big = bigDocument())
    big->outRect32 = {top, left, bottom, right};
  else
    globals().record->outRect = narrowed(top, left, bottom, right);
}

void SetMaskRect(int32_t top, int32_t left, int32_t bottom, int32_t right) {
  if (FilterBigDocument* big = bigDocument())
    big->maskRect32 = {top, left, bottom, right};
  else
    globals().record->maskRect = narrowed(top, left, bottom, right);
}

} // namespace quorvel
