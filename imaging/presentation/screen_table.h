// The lookup table through which a frame of one image is painted on one
// screen: stored value (or two stored bytes) to screen byte or 12-bit level.
#pragma once
#include <cstdint>

#include "base/norva_refable.h"
#include "imaging/presentation/display_response.h"
#include "imaging/presentation/histogram_equalization.h"
#include "imaging/presentation/modality_lut.h"
#include "imaging/presentation/presentation_curve.h"
#include "imaging/presentation/presentation_record.h"
#include "imaging/presentation/voi_lut.h"

enum lookup_bits_enum {
    LOOKUP_IS_8_BIT = 0,
    LOOKUP_IS_12_BIT = 1,
    LOOKUP_IS_12_BIT_IF_DEEP = 2,
};

// The table the caller passes holds, by input bits (8 or 16), output width
// and pair option: 8-bit input: 256 bytes, 65536 little-endian words with
// the pair option, 256 words for 12-bit output; 16-bit input: 65536 bytes,
// or 65536 words for 12-bit output. screen_map (256 bytes, null for the
// identity) gives the byte of each 8-bit level. Either flag pointer may be
// null. Returns 0, or -1 with the table untouched by any refusal before it
// is filled.
int find_table_for_screen(const presentation_lut_class& record, int32_t screen, const uint8_t* screen_map,
                          void* table, int32_t input_bits, int32_t swap, int32_t* holds_densities,
                          int32_t* is_12_bit, int32_t want_bits, int32_t pair);

// The same table under the canvas's name for it: mode is the output width
// (lookup_bits_enum), double_pixel the pair option.
inline int find_table_for_nema_data(const presentation_lut_class& record, int32_t screen, const uint8_t* screen_map,
                                    void* table, int32_t input_bits, int32_t swap, int32_t* holds_densities,
                                    int32_t* is_12_bit, int32_t mode, int32_t double_pixel) {
    return find_table_for_screen(record, screen, screen_map, table, input_bits, swap, holds_densities, is_12_bit, mode,
                                 double_pixel);
}

// A 16-bit table's levels as runs in value order (the stored value less the
// least the table holds, so 0 to 65535): level[j] from start[j] up to
// start[j + 1]; start[count] is 65536. No run is empty and no two runs side
// by side hold one level.
struct screen_level_runs {
    int32_t count;
    int32_t start[257];
    uint8_t level[256];
};
// The levels find_table_for_screen would write into a 16-bit input, 8-bit
// output table, as runs, without writing it. Returns 0; 1 where only the
// whole table serves (its chain is built forwards, or its input swapped),
// and the caller builds it; -1 on a refusal.
int find_level_runs_for_screen(const presentation_lut_class& record, int32_t screen, const uint8_t* screen_map,
                               int32_t swap, screen_level_runs& runs);

// The builders behind find_table_for_screen, each fed from the record with
// private copies of its presentation stage and the screen's display
// response (defaults where the record has none).
int find_table_for_screen_fast(const presentation_lut_class& record, int32_t screen, const uint8_t* screen_map,
                               void* table, int32_t input_bits, int32_t swap, int32_t* holds_densities,
                               int32_t* is_12_bit, int32_t want_bits, int32_t pair);
int find_table_for_screen_slow(const presentation_lut_class& record, int32_t screen, const uint8_t* screen_map,
                               void* table, int32_t input_bits, int32_t swap, int32_t* holds_densities,
                               int32_t* is_12_bit, int32_t want_bits, int32_t pair);

// Inverts the chain at the 256 levels and fills the table in runs between
// them; a chain that cannot be inverted, and 12-bit output, go to the slow
// builder. The presentation stage and display response are set up for the
// build: pass copies.
int find_table_for_nema_data_fast(int32_t window_width, int32_t window_centre, float slope, float intercept,
                                  int32_t invert_on_input, int32_t invert_on_output, int32_t use_od_curve,
                                  int32_t is_od, const uint8_t* screen_map, void* table, int32_t input_bits,
                                  int32_t swap, int32_t is_monochrome1, int32_t is_signed,
                                  const norva_ref_ptr<base_modality_lut_class>& modality,
                                  const norva_ref_ptr<dicom_presentation_lut_class>& presentation,
                                  const norva_ref_ptr<display_response_lut_class>& display,
                                  const norva_ref_ptr<dicom_voi_lut_class>& voi,
                                  const norva_ref_ptr<histogram_equalization_lut_class>& equalization,
                                  int32_t* holds_densities, int32_t* is_12_bit, int32_t want_bits, int32_t pair);

// Evaluates the chain forwards for each stored value inside the window's
// range and gives the values outside it those just beyond its ends.
int find_table_for_nema_data_slow(int32_t window_width, int32_t window_centre, float slope, float intercept,
                                  int32_t invert_on_input, int32_t invert_on_output, int32_t use_od_curve,
                                  int32_t is_od, const uint8_t* screen_map, void* table, int32_t input_bits,
                                  int32_t swap, int32_t is_monochrome1, int32_t is_signed,
                                  const norva_ref_ptr<base_modality_lut_class>& modality,
                                  const norva_ref_ptr<dicom_presentation_lut_class>& presentation,
                                  const norva_ref_ptr<display_response_lut_class>& display,
                                  const norva_ref_ptr<dicom_voi_lut_class>& voi,
                                  const norva_ref_ptr<histogram_equalization_lut_class>& equalization,
                                  int32_t* holds_densities, int32_t* is_12_bit, int32_t want_bits, int32_t pair);
