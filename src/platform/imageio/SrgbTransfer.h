#pragma once

namespace imageio {

// The sRGB transfer curve, for files that store linear light (OpenEXR).
double linearToSrgb(double linear);
double srgbToLinear(double encoded);

} // namespace imageio
