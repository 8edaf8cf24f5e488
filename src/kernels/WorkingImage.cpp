#include "kernels/WorkingImage.h"

uint8_t* gp_data = nullptr;
int32_t g_width = 0;
int32_t g_height = 0;
int32_t g_bypr = 0;
int32_t g_bpp = 32;
int32_t g_bpp_dv = 4;
int32_t g_bpc = 8;
graphics::BitmapContext* g_cgctx = nullptr;

uint8_t* gp_preview_buf = nullptr;
int32_t g_preview_w = 0;
int32_t g_preview_h = 0;
int32_t g_preview_step_x = 1;
int32_t g_preview_step_y = 1;

uint8_t* gp_small_preview_buf = nullptr;
int32_t g_small_preview_w = 0;
int32_t g_small_preview_h = 0;
int32_t g_small_preview_step_x = 1;
int32_t g_small_preview_step_y = 1;

bool g_global_pre_inited = false;
int32_t g_preview_quality = 1;
uint64_t g_histogram_table[256] = {};
uint8_t* gp_tmp_buf = nullptr;
