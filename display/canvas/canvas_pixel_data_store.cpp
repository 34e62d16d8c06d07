/*
 * Holds the state of one canvas and turns it into the table that maps stored samples to screen
 * pixels. The setters take in frame, layout, presentation, palette, shutter, area colours and
 * screen format, and raise pixel_data_changed or lookup_needs_recalculation where a comparison
 * with the old value calls for it. calculate_lookup later reads that state, derives a table type
 * and form, tries the shared cache, and otherwise builds grey levels, then colours, then region
 * fills and pixel pairs. palette_index_table joins two paths: calculate_lookup builds 8-bit
 * indices with it and get_8_bit_pseudo_palette places the screen colours by it. The display format
 * has to be set before either of them is called.
 */
#include "display/canvas/canvas_pixel_data_store.h"

#include <algorithm>
#include <cstring>

#include "base/norva_log.h"
#include "display/canvas/canvas_lookup_loops.h"
#include "display/canvas/display_depth.h"
#include "imaging/presentation/screen_table.h"

using port::win::RGBQUAD;

namespace {

// A null source gives the identity table, where entry i holds i. When the allocation fails the
// holder still comes back, so readers go through bytes_of, which checks the data pointer.
norva_ref_ptr<malloc_memory_class> byte_table(const uint8_t* from) {
    norva_ref_ptr<malloc_memory_class> t(new malloc_memory_class());
    if (!t->malloc(256)) return t;
    auto* p = static_cast<uint8_t*>(t->data());
    for (int i = 0; i < 256; ++i) p[i] = from ? from[i] : static_cast<uint8_t>(i);
    return t;
}

const uint8_t* bytes_of(const norva_ref_ptr<malloc_memory_class>& t) {
    return t && t->data() ? static_cast<const uint8_t*>(t->data()) : nullptr;
}

}  // namespace

// Both change flags start raised, so the first use treats the pixels and the table as new. A null
// cache is logged and the palette index table then falls back to the identity.
canvas_pixel_data_store_class::canvas_pixel_data_store_class(canvas_lookup_cache_class* cache)
    : frame_number(0),
      presentation(new presentation_lut_class(8)),
      pixel_data_changed(1),
      lookup_needs_recalculation(1),
      lookup_type(0),
      is_rgb(0),
      display_depth(DISPLAY_DEPTH_UNSUPPORTED),
      yuv_family(0),
      lookup_cache(cache),
      palette_changed(0),
      display_response_slot(0),
      previous_x_offset(0),
      previous_y_offset(0),
      shutter_cache(new shutter_cache_class(0)),
      shutter_clip_set(0),
      shutter_clip{0, 0, 0, 0},
      slow_grey_warned_(0) {
    static const char name[] = "canvas_pixel_data_store_class::canvas_pixel_data_store_class";
    if (!cache)
        norva_log_audit() << name << ": Lookup cache is NULL!!!  Prepare to blow UP" << norva_log_eol;
    palette_index_table = byte_table(cache ? cache->get_palette_range_table() : nullptr);
    identity_table = byte_table(nullptr);
}

canvas_pixel_data_store_class::~canvas_pixel_data_store_class() = default;

// Stores buffer, layout, presentation and frame first and checks them against one another last, so
// a return of -1 still leaves the new buffer, record and frame number in place. A negative frame
// is logged and becomes 0 rather than failing the call.
int canvas_pixel_data_store_class::set_pixel_data(base_memory_class* buffer, pixel_info_class* layout,
                                                  const presentation_lut_class* record, int32_t frame,
                                                  int32_t force) {
    static const char name[] = "canvas_pixel_data_store_class::set_pixel_data";
    // The comparison has to come before the assignment; it is by address, so new pixels written
    // into the same buffer need force to be noticed.
    if (buffer != pixel_buffer.get()) pixel_data_changed = 1;
    pixel_buffer = buffer;
    // Read before set_pixel_info replaces the layout, as the planar type is compared with the old
    // one further down.
    const int32_t old_planar = pixel_info ? pixel_info->planar_type : XDISPLAY_NO_PLANAR_TYPE;
    const int info_status = set_pixel_info(layout);
    set_presentation(record);
    if (frame < 0) {
        norva_log_info() << name << ": invalid frame number of " << frame << ". Setting to 0" << norva_log_eol;
        frame = 0;
    }
    if (frame != frame_number) pixel_data_changed = 1;
    frame_number = frame;
    if (force) pixel_data_changed = 1;
    // The flag may also be left over from an earlier call that no paint has cleared yet; the zoom
    // buffer is emptied in that case too, since its scaled pixels belong to the old frame.
    if (pixel_data_changed && zoom_buffer) zoom_buffer->image_canvas_zoom_clear();
    if (pixel_info) {
        const int32_t rgb = pixel_info->data_type == XDISPLAY_RGB ? 1 : 0;
        // For colour frames calculate_lookup picks form and pairing from the planar type, so a new
        // planar type needs a new table even when the frame stays colour.
        if (rgb != is_rgb || (rgb && pixel_info->planar_type != old_planar)) lookup_needs_recalculation = 1;
        is_rgb = rgb;
    }
    // The check takes a count of frames while frame_number is an index from 0: showing frame 2
    // needs room for 3 frames.
    if (pixel_buffer && pixel_info && pixel_info->verify_buffer_size(pixel_buffer->size(), frame_number + 1) != 0) {
        norva_log_error() << name << ": incorrect frame number " << frame_number
                          << ".  Numbers start from 0, not 1" << norva_log_eol;
        return -1;
    }
    return info_status == 0 ? 0 : -1;
}

// Keeps a reference to the caller's layout, not a copy. Null is a valid way to clear it and
// returns 0; a layout that fails verify_data also clears it but returns -1. The pixel flag is
// raised when a layout is lost or differs by value.
int canvas_pixel_data_store_class::set_pixel_info(pixel_info_class* layout) {
    static const char name[] = "canvas_pixel_data_store_class::set_pixel_info";
    if (!layout) {
        if (pixel_info) pixel_data_changed = 1;
        pixel_info.release();
        return 0;
    }
    if (layout->verify_data() != 0) {
        norva_log_error() << name << ": pixel_info_class data is not correct" << norva_log_eol;
        if (pixel_info) pixel_data_changed = 1;
        pixel_info.release();
        return -1;
    }
    // An equal layout in another object raises no flag, yet the reference below still moves to the
    // new object.
    if (!pixel_info || !pixel_info->equal(*layout)) pixel_data_changed = 1;
    pixel_info = layout;
    return 0;
}

// Fails before writing to any output when the buffer, layout or record is absent, so the caller's
// variables keep their old contents on -1.
int canvas_pixel_data_store_class::get_pixel_data(norva_ref_ptr<base_memory_class>& buffer,
                                                  norva_ref_ptr<pixel_info_class>& layout,
                                                  norva_ref_ptr<presentation_lut_class>& record,
                                                  int32_t& frame) const {
    if (!pixel_buffer || !pixel_info || !presentation) return -1;
    buffer = pixel_buffer;
    layout = new pixel_info_class(*pixel_info);
    record = presentation->presentation_lut_class_copy();
    frame = frame_number;
    return 0;
}

// Unlike get_pixel_data, this writes its output on failure too: layout becomes null together with
// the -1.
int canvas_pixel_data_store_class::get_pixel_info(norva_ref_ptr<pixel_info_class>& layout) const {
    static const char name[] = "canvas_pixel_data_store_class::get_pixel_info";
    layout = pixel_info;
    if (pixel_info) return 0;
    norva_log_info() << name << ": pixel info was NULL" << norva_log_eol;
    return -1;
}

int canvas_pixel_data_store_class::get_output_pixel_info(norva_ref_ptr<pixel_info_class>& layout) const {
    if (!output_pixel_info) return get_pixel_info(layout);
    layout = output_pixel_info;
    return 0;
}

// Keeps a copy, so later window changes made here do not reach the caller's record. An equal
// record leaves the present copy and table alone; null drops the copy, after which
// calculate_lookup returns -1 until a new record is set.
void canvas_pixel_data_store_class::set_presentation(const presentation_lut_class* record) {
    if (!record) {
        if (presentation) lookup_needs_recalculation = 1;
        presentation.release();
        return;
    }
    if (presentation && *presentation == *record) return;
    presentation = record->presentation_lut_class_copy();
    lookup_needs_recalculation = 1;
}

// Changes the store's own record in place and raises no flag, so calculate_lookup keeps returning
// the existing table until invalidate_lookup or a setter asks for a rebuild.
int canvas_pixel_data_store_class::set_fractional_window_level(float window_width, float window_centre) {
    static const char name[] = "canvas_pixel_data_store_class::set_fractional_window_level";
    if (!presentation) {
        norva_log_error() << name << ": presentation_lut_class is NULL" << norva_log_eol;
        return -1;
    }
    return presentation->set_window_level(window_width, window_centre);
}

void canvas_pixel_data_store_class::set_palette(canvas_external_palette_class* palette) {
    const uint32_t number = palette ? palette->palette_number : 0;
    // Palettes are told apart by number alone, and 0 also means no palette. Going from null to a
    // palette numbered 0 therefore rebuilds nothing, though the reference is still replaced.
    if (static_cast<int32_t>(number) != palette_number()) {
        lookup_needs_recalculation = 1;
        palette_changed = 1;
    }
    pseudo_color_palette = palette;
}

// With an equal shutter the old object stays in use and the new one is not kept.
void canvas_pixel_data_store_class::set_shutter(image_shutter_class* value) {
    if (!value && !shutter) return;
    if (value && shutter && value->is_same_as(*shutter)) return;
    shutter = value;
    lookup_needs_recalculation = 1;
}

// Null clears just the flag; the rectangle keeps its last values, so shutter_clip means something
// only while shutter_clip_set is 1.
void canvas_pixel_data_store_class::set_shutter_clip(const region_box* clip) {
    shutter_clip_set = clip ? 1 : 0;
    if (clip) shutter_clip = *clip;
}

void canvas_pixel_data_store_class::set_area_color(image_canvas_area_color_class* value) {
    // With nothing stored yet, a null value and an object without regions count as the same,
    // because calculate_lookup treats both as having no fills.
    const bool same = area_color ? area_color->equals(value) : (!value || value->region_count() == 0);
    if (!same) lookup_needs_recalculation = 1;
    area_color = value;
}

// The comparisons need the old depth and family, so both are stored after them. The family is
// stored for a depth that is not YUV as well, but the return value is then 0.
int32_t canvas_pixel_data_store_class::set_display_format(int32_t depth, int32_t family) {
    if (depth != display_depth) lookup_needs_recalculation = 1;
    // Among YUV families only a move into or out of family 2 asks for a rebuild here: 0 to 1 keeps
    // the table, 1 to 2 does not.
    if (display_depth_is_yuv(depth) && family != yuv_family && (family == 2 || yuv_family == 2))
        lookup_needs_recalculation = 1;
    const int32_t previous = yuv_family;
    display_depth = depth;
    yuv_family = family;
    return display_depth_is_yuv(depth) ? previous : 0;
}

// Without a layout the answer is yes. Colour frames qualify by planar type; grey frames qualify
// when they have neither area colours nor a palette, and calculate_lookup does refuse a palette
// for the UYVY and YUY2 forms.
int canvas_pixel_data_store_class::suits_yuv_surface() const {
    if (!pixel_info) return 1;
    if (pixel_info->data_type == XDISPLAY_RGB) {
        const int32_t p = pixel_info->planar_type;
        return p == 6 || p == 7 || p == 10 || p == 11 || p == 12;
    }
    const bool regions = area_color && area_color->region_count() > 0;
    return !regions && palette_number() == 0;
}

// Fills colours for the two 8-bit depths and returns -1 with number 0 for others. The fixed
// palette is a plain grey ramp, whatever palette is set.
int canvas_pixel_data_store_class::get_8_bit_pseudo_palette(RGBQUAD* colours, int32_t& number) const {
    static const char name[] = "canvas_pixel_data_store_class::get_8_bit_pseudo_palette";
    number = 0;
    if (display_depth == DISPLAY_DEPTH_8_BIT_FIXED_PALETTE) {
        for (int i = 0; i < 256; ++i) colours[i] = RGBQUAD{uint8_t(i), uint8_t(i), uint8_t(i), 0};
        return 0;
    }
    if (display_depth != DISPLAY_DEPTH_8_BIT_VARIABLE_PALETTE) {
        norva_log_error() << name << ": Can't get palette for non-8-bit image" << norva_log_eol;
        return -1;
    }
    // Colour frames keep number at 0 and so get the grey ramp, even while a palette is set for
    // grey frames.
    if (!is_rgb) number = palette_number();
    const uint8_t* index = bytes_of(palette_index_table);
    const canvas_external_palette_class* p = pseudo_color_palette.get();
    // Level i goes to slot index[i], the same table calculate_lookup passes to the builder, so a
    // stored index meets its own colour on screen. A nonzero number implies that p is not null,
    // since palette_number gives 0 without a palette.
    for (int i = 0; i < 256 && index; ++i) {
        const uint8_t g = static_cast<uint8_t>(i);
        colours[index[i]] = number ? RGBQUAD{p->blue[i], p->green[i], p->red[i], 0} : RGBQUAD{g, g, g, 0};
    }
    // Runs after the ramp because slots 0 to 10 and 246 to 255, 21 in total, hold the fixed canvas
    // colours and must win over a level placed there.
    for (int v = 0; v < 256; ++v) {
        if (v > 10 && v < 246) continue;
        const port::win::COLORREF c = color_from_canvas_palette(v);
        colours[v] = RGBQUAD{port::win::GetBValue(c), port::win::GetGValue(c), port::win::GetRValue(c), 0};
    }
    return 0;
}

namespace {

// A page-backed table of n bytes, or null (logged with text).
// Heap blocks rather than fresh pages: a window change builds new tables,
// and freshly mapped pages cost a fault each on first write.
norva_ref_ptr<base_memory_class> page_table(const char* name, uint32_t n, const char* text) {
    norva_ref_ptr<malloc_memory_class> t(new malloc_memory_class());
    if (!t->malloc(n)) {
        norva_log_error() << name << text << norva_log_eol;
        return norva_ref_ptr<base_memory_class>();
    }
    return norva_ref_ptr<base_memory_class>(t);
}

// Writes value into entries [from, to) of a table of element_bytes each.
void fill_entries(void* table, int32_t element_bytes, int64_t from, int64_t to, uint32_t value) {
    // An empty or reversed range writes nothing. The region fills rely on this when clamping
    // leaves no part of a region in one half of the table.
    for (int64_t i = from; i < to; ++i) {
        if (element_bytes == 1)
            static_cast<uint8_t*>(table)[i] = static_cast<uint8_t>(value);
        else if (element_bytes == 2)
            static_cast<uint16_t*>(table)[i] = static_cast<uint16_t>(value);
        else
            static_cast<uint32_t*>(table)[i] = value;
    }
}

}  // namespace

// Works in stages: choose type, form and size; try the cache; build 8-bit levels; turn them into
// screen colours above 8 bits; paint area colours; expand single entries to pairs. Returns 0 with
// final_lookup_table and lookup_type set, or -1 when the layout, record, memory or a needed cache
// is absent or a builder fails.
int canvas_pixel_data_store_class::calculate_lookup() {
    static const char name[] = "canvas_pixel_data_store_class calculate_lookup";
    // A cleared flag is not enough by itself: with no table yet, the build goes ahead.
    if (!lookup_needs_recalculation && final_lookup_table) return 0;
    if (!pixel_info || !presentation) return -1;
    const int32_t depth = display_depth;
    lookup_needs_recalculation = 0;
    palette_changed = 0;
    const int32_t bits = display_depth_bits_per_pixel(depth);
    const bool yuv = display_depth_is_yuv(depth);
    // The form takes the place of the depth in the cache lookup. Colour frames on several depths
    // are given form 4, so the same table can serve them.
    int32_t form = depth;
    int32_t number = 0;
    norva_ref_ptr<image_canvas_area_color_class> regions = area_color;
    int32_t type = SINGLE_PIXEL_8_LOOKUP;
    uint32_t entries = 256;
    bool pair = false, final_stage = false;
    const int32_t planar = pixel_info->planar_type;
    const bool partial = is_rgb && planar == XDISPLAY_YBR_PARTIAL_422_SEPARATE;
    if (is_rgb) {
        // Area colours apply to grey frames only. This drops the local reference; area_color
        // itself stays set for the next grey frame.
        regions.release();
        if ((planar == 6 || planar == 11) && yuv) {
            form = 9;
            pair = true;
        } else if ((planar == 7 || planar == 10) && yuv) {
            form = 9;
        } else if (planar == 12) {
            if (yuv) {
                form = 10;
                pair = true;
            } else {
                form = depth == 4 ? 12 : (depth == 5 ? 13 : 11);
            }
        } else if (depth != DISPLAY_DEPTH_8_BIT_VARIABLE_PALETTE) {
            form = 4;
        }
        if ((planar == 12 || planar == 6 || planar == 11) && bits == 8) pair = true;
        if (pair) {
            type = DOUBLE_PIXEL_8_LOOKUP;
            // For pairs this is a size in bytes: 65536 combinations of two 8-bit samples, with two
            // result bytes for each, make 0x20000.
            entries = 0x20000;
        }
    } else {
        pair = true;
        // Samples of 16 bits are looked up singly in 65536 entries. Samples of 8 bits go in pairs
        // on screens up to 16 bits, and singly in 256 entries on deeper ones.
        if (pixel_info->bytes_per_plane_per_pixel > 1) {
            type = SINGLE_PIXEL_16_LOOKUP;
            entries = 65536;
        } else if (bits <= 16) {
            type = DOUBLE_PIXEL_8_LOOKUP;
            entries = 0x20000;
        } else {
            pair = false;
        }
        // On an 8-bit screen the levels are the final result and the palette acts through the
        // screen's own colours, so number stays 0 and a palette change needs no different table.
        if (bits > 8) {
            final_stage = true;
            number = palette_number();
        }
    }
    const bool has_regions = regions && regions->region_count() > 0;
    // Grey samples on a 32-bit screen go through a level and a colour, so
    // that no table of 65536 words is written for each window.
    const bool levels = type == SINGLE_PIXEL_16_LOOKUP && final_stage && bits == 32 && !has_regions;
    // A level table has one colour per level, so two samples with the same level could not differ
    // in colour. Area colours are set by sample value, which is why they need the full table.
    if (levels) type = SINGLE_PIXEL_16_LEVEL_LOOKUP;
    // The key uses the type before any switch to a single table below, and the regions as already
    // dropped for colour frames. add_table at the end must be given the same values or later
    // searches will miss.
    if (lookup_cache && lookup_cache->find_table(final_lookup_table, presentation, type, form, number, regions.get())) {
        lookup_type = type;
        if (norva_log_debug().live()) norva_log_debug() << name << ": found lookup cache hit" << norva_log_eol;
        return 0;
    }
    bool expand = false;
    // One sample value occurs in 511 of the 65536 pairs, so fills and remapping are done on a
    // 256-entry table, which is expanded to pairs at the end.
    if ((has_regions || partial) && type == DOUBLE_PIXEL_8_LOOKUP && pair) {
        type = SINGLE_PIXEL_8_LOOKUP;
        entries = 256;
        expand = true;
    }
    const bool double_flag = type == DOUBLE_PIXEL_8_LOOKUP;
    const canvas_lookup_cache_class* cache = lookup_cache.get();
    // The identity serves unless the screen needs other codes: palette indices for the variable
    // palette, or luma values for forms 9, 10 and 11. Form 11 uses family 0's table in place of
    // family 2's.
    const uint8_t* remap = bytes_of(identity_table);
    if (depth == DISPLAY_DEPTH_8_BIT_VARIABLE_PALETTE)
        remap = bytes_of(palette_index_table);
    else if ((form == 9 || form == 10) && cache)
        remap = cache->get_luma_table(yuv_family);
    else if (form == 11 && cache)
        remap = cache->get_luma_table(yuv_family == 2 ? 0 : yuv_family);
    const uint32_t first_bytes = levels ? static_cast<uint32_t>(sizeof(level_table)) : entries;
    norva_ref_ptr<base_memory_class> first = page_table(name, first_bytes, ": can't allocate lookup table");
    if (!first) return -1;
    level_table* level_form = levels ? static_cast<level_table*>(first->data()) : nullptr;
    // A level table starts from the builder's runs; the whole table only where they are not to be had.
    int runs_rc = 1;
    if (level_form) {
        runs_rc = find_level_runs_for_screen(*presentation, display_response_slot, remap,
                                             pixel_info->byte_order_inverted, level_form->runs);
        if (runs_rc < 0) {
            norva_log_error() << name << ": error finding table for nema data" << norva_log_eol;
            return -1;
        }
    }
    // runs_rc starts at 1, so ordinary tables always come through here. A level table does so only
    // when the runs call returned a positive value; 0 means the runs are already filled in.
    if (runs_rc != 0 && find_table_for_nema_data(*presentation, display_response_slot, remap,
                                 level_form ? level_form->levels : first->data(),
                                 8 * pixel_info->bytes_per_plane_per_pixel, pixel_info->byte_order_inverted, nullptr,
                                 nullptr, LOOKUP_IS_8_BIT, double_flag ? 1 : 0) != 0) {
        norva_log_error() << name << ": error finding table for nema data" << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<base_memory_class> table = first;
    int32_t element_bytes = 1;
    if (level_form) {
        if (!cache) return -1;
        norva_ref_ptr<base_memory_class> false_colour;
        const uint32_t* colours = cache->get_gray_32_table();
        // If the false-colour table cannot be made, the grey colours chosen above stay in use and
        // the build goes on.
        if (number && find_single_8gray_to_32rgb_false_palette(pseudo_color_palette.get(), false_colour) == 0)
            colours = static_cast<const uint32_t*>(false_colour->data());
        if (!colours) return -1;
        // Copied into the table because false_colour is released at the end of this block, while
        // the finished table lives on in the store and the cache.
        std::memcpy(level_form->colours, colours, sizeof level_form->colours);
        if (runs_rc == 0)
            finish_level_table_from_runs(*level_form, presentation->is_signed);
        else
            finish_level_table(*level_form, presentation->is_signed);
    } else if (final_stage) {
        const uint32_t values = double_flag ? 65536 : entries;
        // Entries for 24-bit screens are written as 32-bit words, so they take 4 bytes rather than
        // 3.
        const uint32_t out_bytes = bits == 24 ? 4 : bits / 8;
        // The product also fits pairs: 2 bytes times 0x20000 is 0x40000, exactly 65536 words of 4
        // bytes, one word for two 16-bit screen pixels.
        norva_ref_ptr<base_memory_class> made =
            page_table(name, out_bytes * entries, ": BAD NEWS: OUT OF MEMORY.  Can't generate final lookup table");
        if (!made) return -1;
        norva_ref_ptr<base_memory_class> false_colour;
        const bool fifteen = form == DISPLAY_DEPTH_15_BIT;
        if (number != 0 && (form == DISPLAY_DEPTH_UYVY || form == DISPLAY_DEPTH_YUY2)) {
            norva_log_error() << name << ": internal error.  Can't support" << " NM palette for 16-bit to YUV lookup"
                              << norva_log_eol;
            return -1;
        }
        if (!cache) return -1;
        if (double_flag) {
            const uint32_t* colours = form == 3 ? cache->get_gray_555_pair_table()
                                      : form == 7 ? cache->get_uyvy_pair_table(yuv_family)
                                      : form == 8 ? cache->get_yuy2_pair_table(yuv_family)
                                                  : cache->get_gray_565_pair_table();
            if (number && find_dual_8gray_to_15or16rgb_false_palette(fifteen, pseudo_color_palette.get(),
                                                                     false_colour) == 0)
                colours = static_cast<const uint32_t*>(false_colour->data());
            const auto* in = static_cast<const uint16_t*>(first->data());
            auto* out = static_cast<uint32_t*>(made->data());
            // The first table gives two levels in one word, and the colour table is indexed by
            // that word. If samples 1 and 2 have levels 0x10 and 0x20, entry 0x0201 reads 0x2010,
            // and colours[0x2010] holds both screen pixels.
            for (uint32_t i = 0; i < 65536; ++i) out[i] = colours[in[i]];
            element_bytes = 4;
        } else if (bits == 16) {
            const uint16_t* colours = form == 3 ? cache->get_gray_555_table()
                                      : form == 7 ? cache->get_uyvy_table(yuv_family)
                                      : form == 8 ? cache->get_yuy2_table(yuv_family)
                                                  : cache->get_gray_565_table();
            if (number && find_single_8gray_to_15or16rgb_false_palette(fifteen, pseudo_color_palette.get(),
                                                                       false_colour) == 0)
                colours = static_cast<const uint16_t*>(false_colour->data());
            map_level_runs(static_cast<const uint8_t*>(first->data()), static_cast<uint16_t*>(made->data()), values,
                           colours);
            element_bytes = 2;
        } else {
            const uint32_t* colours = cache->get_gray_32_table();
            if (number &&
                find_single_8gray_to_32rgb_false_palette(pseudo_color_palette.get(), false_colour) == 0)
                colours = static_cast<const uint32_t*>(false_colour->data());
            map_level_runs(static_cast<const uint8_t*>(first->data()), static_cast<uint32_t*>(made->data()), values,
                           colours);
            element_bytes = 4;
        }
        table = made;
    }
    if (has_regions) {
        const int64_t n_all = type == SINGLE_PIXEL_16_LOOKUP ? 65536 : 256;
        // Signed samples index the table by their two's complement bits: values from 0 up fill the
        // lower half, negative values the upper half.
        const int64_t n = presentation->is_signed ? n_all / 2 : n_all;
        // Regions are painted in list order, so where two overlap the later one shows. A region
        // that cannot be read is logged and skipped.
        for (int32_t r = 0; r < regions->region_count(); ++r) {
            canvas_area_color_region region{};
            if (regions->get_region_info(r, region) != 0) {
                norva_log_info() << name << ": Error getting color fill region " << r << norva_log_eol;
                continue;
            }
            // Pairs with regions were switched to a single table before the build, so this guards
            // that rule rather than handling a normal case.
            if (type == DOUBLE_PIXEL_8_LOOKUP) {
                norva_log_error() << name << ": Internal error 4" << norva_log_eol;
                continue;
            }
            const int64_t low = regions->value_to_stored(region.low, presentation->rescale_slope,
                                                         presentation->rescale_intercept);
            const int64_t high = regions->value_to_stored(region.high, presentation->rescale_slope,
                                                          presentation->rescale_intercept);
            const port::win::COLORREF c = color_from_canvas_palette(region.color);
            // For the variable palette the region's colour number is itself the index to store.
            // The other depths convert the colour it stands for.
            uint32_t value = static_cast<uint32_t>(region.color);
            // The fixed palette is a grey ramp, so the colour becomes a grey with green counted
            // twice: pure green of 255 gives 510 / 4 = 127, pure red gives 63.
            if (bits == 8 && depth == DISPLAY_DEPTH_8_BIT_FIXED_PALETTE)
                value = (port::win::GetRValue(c) + 2u * port::win::GetGValue(c) + port::win::GetBValue(c)) / 4;
            else if (bits == 16)
                value = colorref_to_16_bit(form == DISPLAY_DEPTH_15_BIT, c);
            else if (bits > 16)
                value = colorref_to_32_bit(c);
            // Both ends of a region are inclusive, hence high + 1. For signed 16-bit samples and a
            // stored range of -100 to 50, this fills entries 0 to 50, and the signed fill below
            // covers 65436 to 65535.
            fill_entries(table->data(), element_bytes, std::max<int64_t>(low, 0), std::min<int64_t>(high + 1, n),
                         value);
            if (presentation->is_signed)
                fill_entries(table->data(), element_bytes, n_all + std::max<int64_t>(low, -n_all / 2),
                             n_all + std::min<int64_t>(high + 1, 0), value);
        }
    }
    if (partial && cache) {
        norva_ref_ptr<malloc_memory_class> remapped(new malloc_memory_class());
        if (!remapped->malloc(256)) {
            norva_log_error() << name << ": Out of memory getting lookup table" << norva_log_eol;
            return -1;
        }
        const uint8_t* expansion = cache->get_luma_expansion_table();
        const auto* old = static_cast<const uint8_t*>(table->data());
        auto* out = static_cast<uint8_t*>(remapped->data());
        // The sample is expanded first and its level read second: if expansion[40] were 28, entry
        // 40 would take old[28]. A separate block is needed, since writing in place could
        // overwrite entries still to be read.
        for (int i = 0; i < 256; ++i) out[i] = old[expansion[i]];
        table = remapped;
    }
    if (expand) {
        // Pairs of the element width the single table has.
        norva_ref_ptr<base_memory_class> pairs =
            page_table(name, element_bytes == 1 ? 0x20000 : 0x40000, ": Out of memory getting lookup table");
        if (!pairs) return -1;
        if (element_bytes == 1) {
            const auto* single = static_cast<const uint8_t*>(table->data());
            auto* out = static_cast<uint16_t*>(pairs->data());
            // The low byte is the first pixel in memory and stays in the low byte of the result:
            // entry 0x0201 becomes single[2] << 8 | single[1].
            for (uint32_t v = 0; v < 65536; ++v) out[v] = static_cast<uint16_t>(single[v >> 8] << 8 | single[v & 0xFF]);
        } else {
            expand_to_pair_table(static_cast<const uint16_t*>(table->data()), static_cast<uint32_t*>(pairs->data()));
        }
        table = pairs;
        // Back to the pair type, both because the table is now indexed by pairs and because the
        // cache was searched under that type.
        type = DOUBLE_PIXEL_8_LOOKUP;
    }
    final_lookup_table = table;
    lookup_type = type;
    // The table is shared through the cache from here on, so any change to its entries has to be
    // made before this point.
    if (lookup_cache) lookup_cache->add_table(table, presentation, type, form, number, regions.get());
    return 0;
}
