#pragma once

#include <cstdint>

// What a row of the distortions (PP_FalseMirror) reads: the working image (four bytes a
// pixel) and the displacement terms of its pixel function.
struct MirrorRow {
  const uint8_t* data;
  int width, height;         // the working image
  int foldWidth, foldHeight; // the look's own size, where positions fold and stay
  bool foldX, foldY, dotted;
  int y, step;
  const double* columnX;
  const double* columnY;
  double rowX, rowY;
  const float* columnCos;
  float rowCos;
  double twiceA;
};
