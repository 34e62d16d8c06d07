// What one canvas shows and how its pixels reach the screen: the frame
// buffer and frame number, the frame's layout, the store's own presentation
// record, palette, shutter, area colours and screen format; the final lookup
// table built from them (shared through the lookup cache); and the drivers
// that place the image in the window and run the pixel loops into the paint
// buffer, straight or through the zoom buffer. Setters only raise the two
// change flags; the next paint does the work.
#pragma once
#include <cstdint>

#include "base/norva_memory.h"
#include "base/norva_refable.h"
#include "display/canvas/canvas_area_color.h"
#include "display/canvas/canvas_external_palette.h"
#include "display/canvas/canvas_lookup_cache.h"
#include "display/canvas/canvas_zoom_buffer.h"
#include "display/canvas/shutter_cache.h"
#include "imaging/pixels/canvas_zoom_info.h"
#include "imaging/pixels/pixel_info.h"
#include "imaging/planes/region_rect.h"
#include "imaging/presentation/presentation_record.h"
#include "markup/captions/image_shutter.h"
#include "port/ddraw/ddraw.h"

// How calculate_lookup's final table is indexed.
enum {
    DOUBLE_PIXEL_8_LOOKUP = 0,   // two 8-bit pixels as one little-endian word
    SINGLE_PIXEL_8_LOOKUP = 1,   // one 8-bit pixel
    SINGLE_PIXEL_16_LOOKUP = 2,  // one 16-bit pixel
    SINGLE_PIXEL_16_LEVEL_LOOKUP = 3,  // one 16-bit pixel through a level_table (canvas_lookup_loops.h)
};

class canvas_pixel_data_store_class : public norva_refable_class {
public:
    explicit canvas_pixel_data_store_class(canvas_lookup_cache_class* lookup_cache);
    ~canvas_pixel_data_store_class();
    canvas_pixel_data_store_class(const canvas_pixel_data_store_class&) = delete;
    canvas_pixel_data_store_class& operator=(const canvas_pixel_data_store_class&) = delete;

    // No buffer, layout or presentation with force set clears the cell.
    int set_pixel_data(base_memory_class* buffer, pixel_info_class* layout, const presentation_lut_class* presentation,
                       int32_t frame, int32_t force);
    int set_pixel_info(pixel_info_class* layout);
    // The buffer shared, the layout and presentation as new copies.
    int get_pixel_data(norva_ref_ptr<base_memory_class>& buffer, norva_ref_ptr<pixel_info_class>& layout,
                       norva_ref_ptr<presentation_lut_class>& presentation, int32_t& frame) const;
    int get_pixel_info(norva_ref_ptr<pixel_info_class>& layout) const;
    // The layout of the last scaled picture, else the frame's.
    int get_output_pixel_info(norva_ref_ptr<pixel_info_class>& layout) const;
    bool has_pixel_data() const { return pixel_info && pixel_buffer; }

    void set_presentation(const presentation_lut_class* record);
    // Moves the window of the store's own record (fractions of the value
    // range); the final table stays until someone invalidates it.
    int set_fractional_window_level(float window_width, float window_centre);
    void set_palette(canvas_external_palette_class* palette);
    void set_shutter(image_shutter_class* value);
    void set_shutter_clip(const region_box* clip);
    void set_area_color(image_canvas_area_color_class* value);
    // 0 for a depth that is not YUV, else the previous family.
    int32_t set_display_format(int32_t depth, int32_t family);
    void invalidate_lookup() { lookup_needs_recalculation = 1; }
    void clear_pixel_data_changed() { pixel_data_changed = 0; }
    int suits_yuv_surface() const;
    int can_use_yuv_surface(int32_t forbidden) const { return suits_yuv_surface() && !forbidden; }
    // 256 entries for an 8-bit screen; palette number out.
    int get_8_bit_pseudo_palette(port::win::RGBQUAD* colours, int32_t& palette_number) const;

    int calculate_lookup();

    // The unscaled frame placed in the window and looked up; the drawn
    // rectangle and the even x position come back.
    int do_lookup(void* destination, int32_t window_width, int32_t window_height, int32_t x, int32_t y,
                  int32_t centre, int32_t keep_in_window, int32_t output_bytes_per_line, int32_t reverse,
                  region_box& drawn, int32_t& x_out, int32_t& y_out);
    int internal_do_lookup(void* destination, const void* frames, int32_t window_width, int32_t window_height,
                           const region_rect& destination_rect, const region_rect& image_rect,
                           int32_t output_bytes_per_line, int32_t input_bytes_per_line, int32_t plane_size,
                           int32_t bytes_per_frame, int32_t frame, int32_t reverse, const pixel_info_class* layout);
    // Where do_lookup puts the frame in a window of that size: the window's
    // part d, the frame's part s and the even x position. 0, or -1 (logged)
    // without a whole frame to place.
    int lookup_place(int32_t window_width, int32_t window_height, int32_t x, int32_t y, int32_t centre,
                     int32_t keep_in_window, region_rect& d, region_rect& s, int32_t& x_out, int32_t& y_out);
    // A part d of a placement (s its part of the frame) looked up as
    // do_lookup looks up the whole.
    int lookup_part(void* destination, int32_t window_width, int32_t window_height, const region_rect& d,
                    const region_rect& s, int32_t output_bytes_per_line, int32_t reverse);
    // Whether lookup_through_colours serves this frame and screen: grey
    // 16-bit samples to 8-bit indices. Makes the table current.
    bool can_look_up_through_colours();
    // lookup_part's 8-bit indices with each index written as colours[index]
    // into the 32-bit rows of a window at destination (its top-left pixel,
    // top row first, stride bytes apart): the pixels a copy of that 8-bit
    // picture through a table of those colours would give. 1 (nothing
    // written) when can_look_up_through_colours says no; 0 or -1.
    int lookup_through_colours(void* destination, int32_t stride, const uint32_t* colours, int32_t window_width,
                               int32_t window_height, const region_rect& d, const region_rect& s);
    // Through the zoom buffer, scaled by the zoom record for a target of the
    // given size; incremental keeps what the last call drew and looks up only
    // what changed (changed_in, when given, is what the caller wants redone).
    // Given a DirectDraw surface, the lookups go into it (locked around
    // them) instead of destination, and the pitch is its own.
    int do_zoom_buffer_lookup(const canvas_zoom_info_class& zoom_info, double screen_pixel_size, int32_t incremental,
                              const region_rect* changed_in, void* destination,
                              port::win::IDirectDrawSurface2* surface, int32_t target_width,
                              int32_t target_height, int32_t output_bytes_per_line, int32_t reverse,
                              region_box& drawn, int32_t& x_out, int32_t& y_out, region_rect& changed_out);

    norva_ref_ptr<base_memory_class> pixel_buffer;
    int32_t frame_number;
    norva_ref_ptr<pixel_info_class> pixel_info;
    norva_ref_ptr<presentation_lut_class> presentation;
    int32_t pixel_data_changed;
    norva_ref_ptr<malloc_memory_class> palette_index_table;
    norva_ref_ptr<malloc_memory_class> identity_table;
    int32_t lookup_needs_recalculation;
    int32_t lookup_type;
    norva_ref_ptr<base_memory_class> final_lookup_table;
    int32_t is_rgb;
    int32_t display_depth;
    int32_t yuv_family;
    norva_ref_ptr<canvas_lookup_cache_class> lookup_cache;
    norva_ref_ptr<canvas_external_palette_class> pseudo_color_palette;
    int32_t palette_changed;
    norva_ref_ptr<image_canvas_area_color_class> area_color;
    int32_t display_response_slot;
    norva_ref_ptr<pixel_info_class> output_pixel_info;
    norva_ref_ptr<image_canvas_zoom_buffer_class> zoom_buffer;
    int32_t previous_x_offset;
    int32_t previous_y_offset;
    norva_ref_ptr<shutter_cache_class> shutter_cache;
    norva_ref_ptr<image_shutter_class> shutter;
    int32_t shutter_clip_set;
    region_box shutter_clip;

private:
    int32_t palette_number() const {
        return pseudo_color_palette ? static_cast<int32_t>(pseudo_color_palette->palette_number) : 0;
    }
    // The table made current and the data complete; the layout's planes (the
    // frame's layout when none is given). 0, or -1 with the caller's line.
    int ready_for_lookup(const char* name, const pixel_info_class* layout, int32_t& planes);
    // Picks and runs the loop of one rectangle; the shutter lists given.
    int run_loop(const char* name, const uint8_t* source, void* destination, const region_rect& d,
                 const region_rect& s, int32_t row, int32_t output_bytes_per_line, int32_t input_bytes_per_line,
                 int32_t plane_size, int32_t reverse, const pixel_info_class& layout, const void* spans_ptr);
    int32_t slow_grey_warned_;
    // Set while lookup_through_colours runs the loops.
    const uint32_t* through_colours_ = nullptr;
    // The 8-bit table and colours the through table was made from (the
    // reference keeps the table, so a new one never meets its address), and
    // the table: levels with colours.
    norva_ref_ptr<base_memory_class> through_source_;
    uint32_t through_source_colours_[256] = {};
    int32_t through_source_signed_ = 0;
    norva_ref_ptr<malloc_memory_class> through_levels_;
};

// Where an image goes in the window: centred (with the flag), kept in the
// window (with the other), x made even. Returns 0.
int check_center_before_redisplay(int32_t keep_in_window, int32_t centre, int32_t image_width, int32_t image_height,
                                  int32_t window_width, int32_t window_height, int32_t x, int32_t y, int32_t& x_out,
                                  int32_t& y_out);
// Moves the image on each axis where it leaves gaps or overhangs at both ends
// the same way, by the smaller amount. Returns 0.
int keep_image_in_window(int32_t image_width, int32_t image_height, int32_t window_width, int32_t window_height,
                         int32_t x, int32_t y, int32_t& x_out, int32_t& y_out);
// Copies the rows of block old_rect to new_rect's place inside a bitmap of
// window_height rows (counted from the bottom with reverse), in the order
// that lets overlapping blocks move.
void move_bitmap_rows(void* buffer, int32_t window_height, int32_t output_bytes_per_line, int32_t bits_per_pixel,
                      const region_rect& old_rect, const region_rect& new_rect, int32_t reverse);
