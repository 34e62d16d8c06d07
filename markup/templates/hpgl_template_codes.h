// What the tool that writes implant templates and this reader agree on: the
// comment that opens and closes the section of point markers, and how each
// marker parameter is scrambled (the digit table, and the depth and table
// position per parameter).
#pragma once
#include <cstdint>

// A comment equal to this (in any case) opens the marker section, the next
// one closes it.
constexpr const char k_hpgl_marker_section_comment[] = "2.25.95348750138547509423724560002170647148";

// Every decimal digit once; a scrambled digit's value is its index here.
constexpr const char k_hpgl_digit_table[11] = "0654913287";

// The kind and the layer of a marker share one depth and table position;
// x and y have their own. Depth d means d + 1 rounds.
constexpr int32_t k_hpgl_kind_layer_depth = 1;
constexpr int32_t k_hpgl_kind_layer_position = 4;
constexpr int32_t k_hpgl_x_depth = 2;
constexpr int32_t k_hpgl_x_position = 7;
constexpr int32_t k_hpgl_y_depth = 0;
constexpr int32_t k_hpgl_y_position = 2;
