#pragma once

#include "kernels/Pixel.h"

// Two-layer blend modes, a smooth step and RGB <-> hue/saturation/lightness
// conversions. Each blend applies one formula to r, g and b independently, A first
// and B second, in double precision with the result stored as float; nothing is
// clamped unless the formula says so.

double smoothstep(double e0, double e1, double x);

pixel_t blend_darken(pixel_t A, pixel_t B);
pixel_t blend_lighten(pixel_t A, pixel_t B);
pixel_t blend_difference(pixel_t A, pixel_t B);
pixel_t blend_add(pixel_t A, pixel_t B);
pixel_t blend_linear_light(pixel_t A, pixel_t B);
pixel_t blend_color_burn(pixel_t A, pixel_t B);
pixel_t blend_vivid_light(pixel_t A, pixel_t B);
pixel_t blend_alpha(pixel_t A, pixel_t B, float alpha);
pixel_t blend_overlay(pixel_t A, pixel_t B);
pixel_t blend_screen(pixel_t A, pixel_t B);
pixel_t blend_soft_light(pixel_t A, pixel_t B);
pixel_t blend_hard_light(pixel_t A, pixel_t B);
pixel_t blend_hard_light2(pixel_t A, pixel_t B);
pixel_t blend_hard_mix(pixel_t A, pixel_t B);
pixel_t blend_color_dodge(pixel_t A, pixel_t B);
// Hue and saturation of A with the lightness of B, through 0..255 integers.
pixel_t blend_luminocity(pixel_t A, pixel_t B);

// Float family: (r, g, b) <-> (h, s, l), all 0..1, lightness split at l < 0.5.
pixel_t RGBToHSL(pixel_t rgb);
float HueToRGB(float p, float q, float h);
pixel_t HSLToRGB(pixel_t hsl);

// Integer family: 0..255 channels, results truncated, lightness split at l <= 0.5.
// Each answers true.
bool Color_RgbToHls(unsigned r, unsigned g, unsigned b, float& h, float& l, float& s);
bool Color_HueToRgb(float& out, float p, float q, float h);
bool Color_HlsToRgb(unsigned& r, unsigned& g, unsigned& b, float h, float l, float s);
