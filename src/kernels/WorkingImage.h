#pragma once

#include <cstdint>

namespace graphics {
class BitmapContext;
}

// The process-wide working image every effect and neighbourhood kernel reads: 4 bytes
// per pixel, byte 0 the alpha/skip byte, bytes 1..3 red, green, blue; row 0 is the
// top row; rows are not padded. Only one render touches these at a time (the effect
// manager cancels and waits before it starts another), so nothing here is locked.
// The engine's PostProcess class operations create, adopt and free them.
extern uint8_t* gp_data;
extern int32_t g_width;
extern int32_t g_height;
extern int32_t g_bypr;
extern int32_t g_bpp;
extern int32_t g_bpp_dv;
extern int32_t g_bpc;
extern graphics::BitmapContext* g_cgctx;

extern uint8_t* gp_preview_buf;
extern int32_t g_preview_w;
extern int32_t g_preview_h;
extern int32_t g_preview_step_x;
extern int32_t g_preview_step_y;

extern uint8_t* gp_small_preview_buf;
extern int32_t g_small_preview_w;
extern int32_t g_small_preview_h;
extern int32_t g_small_preview_step_x;
extern int32_t g_small_preview_step_y;

extern bool g_global_pre_inited;
extern int32_t g_preview_quality;
extern uint64_t g_histogram_table[256];
extern uint8_t* gp_tmp_buf;
