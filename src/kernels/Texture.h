#pragma once

#include <cstdint>
#include <string>

#include "kernels/Pixel.h"

// An effect's private pixel buffer: width x height pixels of 4 bytes, rows of exactly
// width x 4 bytes. Channel order is the source's: ARGB when made from the working
// image, R, G, B, X when loaded from a picture file. The record and its pixels are
// allocated together by a constructor and released together by tex_free.
struct tex_t {
  uint8_t* data;
  int32_t width;
  int32_t height;
  int32_t bpp;
};

tex_t* tex_create_empty(int32_t width, int32_t height, int32_t bpp);
tex_t* tex_create_copy(int32_t width, int32_t height, const uint8_t* src, int32_t bpp);
tex_t* tex_create(int32_t width, int32_t height, const uint8_t* src, int32_t bpp, float scale_x,
                  float scale_y);
tex_t* tex_create_inv(int32_t width, int32_t height, const uint8_t* src, int32_t bpp, float scale_x,
                      float scale_y);
tex_t* tex_create_ct_bw(int32_t width, int32_t height, const uint8_t* src, int32_t bpp,
                        int32_t grey, float scale_x, float scale_y, float contrast);
// The picture resource `name` (with its extension, or tried as .png, .jpg, .jpeg) in
// R, G, B, X byte order; a texture of width and height 0 when there is no such picture.
tex_t* tex_create_from_file(const std::string& name);
void tex_free(tex_t* tex);

// Packed colour: red in bits 0-7, green 8-15, blue 16-23; bits 24-31 are 255 for the
// nearest getters and tex_blur_pixel, 0 for the bilinear getters.
uint32_t tex_blur_pixel(const tex_t* tex, int32_t x, int32_t y, int32_t radius, int32_t step);
void tex_blur(tex_t* tex, int32_t radius, int32_t step);
void tex_blur_fast(tex_t* tex, int32_t radius);

uint32_t tex_get_pixel_nearest(const tex_t* tex, float u, float v);
uint32_t tex_get_pixel_nearest_rgba(const tex_t* tex, float u, float v);
uint32_t tex_get_pixel_bilinear(const tex_t* tex, float u, float v);
uint32_t tex_get_pixel_bilinear_argb(const tex_t* tex, float u, float v);
uint32_t tex_get_pixel_bilinear_rgba(const tex_t* tex, float u, float v);
// Bilinear sample of bytes 0..2 of raw R, G, B, X pixels, wrapped coordinates, as 0..1.
pixel_t get_pixel_bilinear_rgba(const uint8_t* data, int32_t width, int32_t height, float u,
                                float v);
