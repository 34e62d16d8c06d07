// Row kernels between the YBR colour models (full range, 4:2:2 full range and
// 4:2:2 video range) and RGB, through integer tables in units of 1/4096.
#pragma once
#include <cstdint>

struct ybr_to_rgb_tables {
    int32_t y[256];
    int32_t cr_r[256];
    int32_t cb_g[256];
    int32_t cr_g[256];
    int32_t cb_b[256];
};

struct rgb_to_ybr_tables {
    int32_t y_r[256], y_g[256], y_b[256];
    int32_t cb_r[256], cb_g[256], cb_b[256];
    int32_t cr_r[256], cr_g[256], cr_b[256];
};

// Each initialiser fills its group once and answers it; later calls only answer.
const ybr_to_rgb_tables& init_ybr_full_to_rgb_tables();
const ybr_to_rgb_tables& init_ybr_partial_to_rgb_tables();
const rgb_to_ybr_tables& init_rgb_to_ybr_full_tables();

// To separate R, G and B planes.
int ybr_full_separate_to_rgb_separate_row(const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                                          uint8_t* r, uint8_t* g, uint8_t* b, int32_t count);
int ybr_full_interleaved_to_rgb_separate_row(const uint8_t* ycbcr, uint8_t* r, uint8_t* g, uint8_t* b,
                                             int32_t count);
int ybr_full_422_interleaved_to_rgb_separate_row(const uint8_t* yycbcr, uint8_t* r, uint8_t* g, uint8_t* b,
                                                 int32_t count);
int ybr_full_422_separate_to_rgb_separate_row(const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                                              uint8_t* r, uint8_t* g, uint8_t* b, int32_t count);
int ybr_partial_422_interleaved_to_rgb_separate_row(const uint8_t* yycbcr, uint8_t* r, uint8_t* g, uint8_t* b,
                                                    int32_t count);
int ybr_partial_422_separate_to_rgb_separate_row(const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                                                 uint8_t* r, uint8_t* g, uint8_t* b, int32_t count);

// To interleaved blue-green-red pixels of 3 bytes (BGR) or 4 bytes (BGRX, the
// fourth byte kept); the _lookup forms map the luminance through a byte table first.
int ybr_full_separate_to_bgr_row(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out,
                                 int32_t count);
int ybr_full_separate_to_bgr_row_lookup(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out,
                                        int32_t count, const uint8_t* luminance_table);
int ybr_full_separate_to_bgrx_row(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out,
                                  int32_t count);
int ybr_full_separate_to_bgrx_row_lookup(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out,
                                         int32_t count, const uint8_t* luminance_table);
int ybr_full_422_separate_to_bgr_row(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out,
                                     int32_t count);
int ybr_full_422_separate_to_bgr_row_lookup(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out,
                                            int32_t count, const uint8_t* luminance_table);
int ybr_full_422_separate_to_bgrx_row(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out,
                                      int32_t count);
int ybr_full_422_separate_to_bgrx_row_lookup(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out,
                                             int32_t count, const uint8_t* luminance_table);
int ybr_partial_422_separate_to_bgr_row(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out,
                                        int32_t count);
int ybr_partial_422_separate_to_bgr_row_lookup(const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                                               uint8_t* out, int32_t count, const uint8_t* luminance_table);
int ybr_partial_422_separate_to_bgrx_row(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out,
                                         int32_t count);
int ybr_partial_422_separate_to_bgrx_row_lookup(const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                                                uint8_t* out, int32_t count, const uint8_t* luminance_table);

// input holds the R plane, then G at count bytes and B at 2 x count; output the
// Y, Cb and Cr planes the same way.
int rgb_separate_to_ybr_full_separate_row(const uint8_t* input, uint8_t* output, int32_t count);
