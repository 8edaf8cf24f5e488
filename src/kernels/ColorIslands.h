#pragma once

#include <cstdint>

// Cuts out the region of similar colour around (seedX, seedY) of an ARGB image by
// cellular-automaton region growing: a disc of radius 10 around the seed and an
// 11-pixel frame along the border start as two labels that spread to neighbours with
// a strength falling with the colour difference. Every pixel is then overwritten with
// 255 in all four bytes inside the island and 0 elsewhere. The cell grid persists
// between calls of one image size (a new size starts a fresh grid). Prints its
// progress on standard output. Returns 0.
int fill_color_island(uint8_t* pixels, int32_t width, int32_t height, int32_t bpr, float seedX,
                      float seedY);

// Hue, saturation and value of a colour, each 0..1.
void RGBtoHSV(float r, float g, float b, float* h, float* s, float* v);
