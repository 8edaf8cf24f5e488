#pragma once

#include <cstdint>

namespace quorvel {

struct DialogBounds {
  int32_t top, left, bottom, right;
};

// Where a dialog of these bounds goes on a screen of this size: centred across, a third of
// the way down below a 20-pixel menu bar.
DialogBounds CenterDialog(DialogBounds bounds, int32_t screenWidth, int32_t screenHeight);

// Shows the about box and returns when it is closed. Needs the host's UI hooks and file-list
// suites; a host without them gets no box (the failure is logged).
void ShowAbout(int16_t dialogId);

} // namespace quorvel
