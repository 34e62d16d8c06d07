// The lookup cache all canvases share: the standard tables that turn 8-bit
// grey into each screen's pixel forms, computed once, and the most recently
// used final lookup tables the canvas stores build, keyed by everything a
// final table depends on so that equal presentations share one table, and
// the level tables the stores make from them for the screen's colours.
#pragma once
#include <array>
#include <cstdint>

#include "base/norva_list.h"
#include "base/norva_memory.h"
#include "base/norva_refable.h"
#include "display/canvas/canvas_area_color.h"
#include "imaging/presentation/presentation_record.h"

// One cached final table and its key.
class lookup_cache_entry : public norva_refable_class {
public:
    norva_ref_ptr<base_memory_class> table;
    norva_ref_ptr<presentation_lut_class> presentation;  // a copy
    norva_ref_ptr<image_canvas_area_color_class> area_color;  // a copy, or none
    int32_t lookup_type = 0;
    int32_t lookup_form = 0;
    int32_t palette_number = 0;
};

class canvas_lookup_cache_class : public norva_refable_class {
public:
    // The capacity is held within 0..100; the standard tables are made.
    explicit canvas_lookup_cache_class(int32_t capacity);
    ~canvas_lookup_cache_class();
    canvas_lookup_cache_class(const canvas_lookup_cache_class&) = delete;
    canvas_lookup_cache_class& operator=(const canvas_lookup_cache_class&) = delete;

    // Makes and fills the seventeen tables; a table whose memory cannot be
    // had is logged and it and the later ones stay absent (null below).
    void generate_standard_tables();

    int32_t capacity() const { return capacity_; }
    int32_t entry_count() const { return entries_.count(); }

    // 256 bytes: grey to the palette index of an 8-bit variable-palette screen (11..245).
    const uint8_t* get_palette_range_table() const { return bytes(palette_range_table); }
    // 65536 32-bit pairs: two 8-bit greys (first in the low byte) to two pixels (first in the low half).
    const uint32_t* get_gray_565_pair_table() const { return words(gray_565_pair_table); }
    const uint32_t* get_gray_555_pair_table() const { return words(gray_555_pair_table); }
    const uint16_t* get_gray_565_table() const { return halves(gray_565_table); }
    const uint16_t* get_gray_555_table() const { return halves(gray_555_table); }
    const uint32_t* get_gray_32_table() const { return words(gray_32_table); }
    // The second curve (variant 2) or the first (any other variant).
    const uint32_t* get_uyvy_pair_table(int32_t variant) const;
    const uint32_t* get_yuy2_pair_table(int32_t variant) const;
    const uint16_t* get_uyvy_table(int32_t variant) const;
    const uint16_t* get_yuy2_table(int32_t variant) const;
    const uint8_t* get_luma_table(int32_t variant) const;
    // Studio-range luma (16..235) back to full range.
    const uint8_t* get_luma_expansion_table() const { return bytes(luma_expansion_table); }

    // 1 and the table when an entry matches (it becomes the most recent),
    // else 0. table is released first. A null presentation never matches.
    int find_table(norva_ref_ptr<base_memory_class>& table, const norva_ref_ptr<presentation_lut_class>& presentation,
                   int32_t lookup_type, int32_t lookup_form, int32_t palette_number,
                   const image_canvas_area_color_class* area_color);
    // Keeps the table under copies of the key unless an entry matches; the
    // least recently used entry makes room.
    void add_table(const norva_ref_ptr<base_memory_class>& table,
                   const norva_ref_ptr<presentation_lut_class>& presentation, int32_t lookup_type, int32_t lookup_form,
                   int32_t palette_number, const image_canvas_area_color_class* area_color);

    // The level table made from a final table for a screen's colours (and
    // the palette stage, or none) where one is kept, else null. A window
    // step repaints every cell that shows one final table; they share it.
    norva_ref_ptr<malloc_memory_class> find_levels(const base_memory_class* source, int32_t is_signed,
                                                   const uint32_t* colours, const uint8_t* stage);
    // Keeps levels, which must not change after, for the few most recent keys.
    void keep_levels(const norva_ref_ptr<base_memory_class>& source, int32_t is_signed, const uint32_t* colours,
                     const uint8_t* stage, const norva_ref_ptr<malloc_memory_class>& levels);

private:
    typedef norva_ref_ptr<mmap_storage_class> table_ref;
    struct levels_entry {
        norva_ref_ptr<base_memory_class> source;  // held, so that its address names it
        norva_ref_ptr<malloc_memory_class> levels;
        int32_t is_signed = 0;
        bool staged = false;
        uint32_t colours[256] = {};
        uint8_t stage[256] = {};
        uint64_t used = 0;
    };
    levels_entry* match_levels(const base_memory_class* source, int32_t is_signed, const uint32_t* colours,
                               const uint8_t* stage);
    std::array<levels_entry, 4> levels_;
    uint64_t levels_clock_ = 0;
    static const uint8_t* bytes(const table_ref& t) { return t ? static_cast<const uint8_t*>(t->data()) : nullptr; }
    static const uint16_t* halves(const table_ref& t) { return t ? static_cast<const uint16_t*>(t->data()) : nullptr; }
    static const uint32_t* words(const table_ref& t) { return t ? static_cast<const uint32_t*>(t->data()) : nullptr; }

    norva_list_class entries_;
    int32_t capacity_;
    table_ref gray_565_pair_table;
    table_ref gray_555_pair_table;
    table_ref uyvy_gray_pair_table;
    table_ref uyvy_gray_pair_table_2;
    table_ref yuy2_gray_pair_table;
    table_ref yuy2_gray_pair_table_2;
    table_ref gray_565_table;
    table_ref gray_555_table;
    table_ref gray_32_table;
    table_ref palette_range_table;
    table_ref uyvy_gray_table;
    table_ref uyvy_gray_table_2;
    table_ref yuy2_gray_table;
    table_ref yuy2_gray_table_2;
    table_ref luma_table;
    table_ref luma_table_2;
    table_ref luma_expansion_table;
};
