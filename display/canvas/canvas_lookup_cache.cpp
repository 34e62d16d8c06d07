/*
 * Serves three kinds of lookup data for drawing: fixed grey conversion tables built once by the
 * constructor, a list of finished tables kept in order of last use, and an array of levels tables
 * stamped by a running clock. For the last two a caller asks first with find_table or find_levels,
 * and after a miss hands its own result to add_table or keep_levels under the same key. A hit
 * moves the entry to the front or renews its stamp, so even a lookup changes shared state. A
 * capacity of 0 stops both from storing anything but leaves the fixed tables in place.
 */
#include "display/canvas/canvas_lookup_cache.h"

#include <cmath>
#include <cstring>

#include "base/norva_log.h"
#include "display/canvas/display_depth.h"

// The capacity is clamped to 0..100, so -5 becomes 0 and 250 becomes 100. It bounds the table
// list; the levels array has its own fixed size.
canvas_lookup_cache_class::canvas_lookup_cache_class(int32_t capacity)
    : capacity_(capacity < 0 ? 0 : (capacity > 100 ? 100 : capacity)) {
    generate_standard_tables();
}

canvas_lookup_cache_class::~canvas_lookup_cache_class() { norva_ref_list_clear<lookup_cache_entry>(entries_); }

namespace {

// The luma curves; the arithmetic is in floating point, the result cut.
uint8_t luma_1(int i) { return static_cast<uint8_t>(16 + 0.859 * i); }
// Runs from 18 at 0 to 244 at 255 (18.5 + 225.522, cut), where luma_1 runs from 16 to 235. Both
// stay within a byte, so the cast never wraps.
uint8_t luma_2(int i) { return static_cast<uint8_t>(18.5 + 0.8844 * i); }
// The second curve keeps 16 for black in the packed tables.
uint8_t luma_2_packed(int i) { return i == 0 ? 16 : luma_2(i); }

}  // namespace

// Works in three passes whose order matters: allocate every table, fill the 256-entry ones, then
// expand six of those into pair tables.
void canvas_lookup_cache_class::generate_standard_tables() {
    static const char name[] = "canvas_lookup_cache_class::generate_standard_tables";
    struct slot {
        table_ref* table;
        uint32_t bytes;
    };
    // Sizes in bytes. The small tables have 256 entries of two, four or one byte; a pair table has
    // 0x40000 / 4 = 65536 entries, one for each combination of two 8-bit levels.
    const uint32_t pair = 0x40000, half = 512, word = 1024, byte = 256;
    const slot order[] = {{&gray_565_pair_table, pair}, {&gray_555_pair_table, pair}, {&uyvy_gray_pair_table, pair},
                          {&uyvy_gray_pair_table_2, pair}, {&yuy2_gray_pair_table, pair}, {&yuy2_gray_pair_table_2, pair},
                          {&gray_565_table, half},      {&gray_555_table, half},      {&gray_32_table, word},
                          {&palette_range_table, byte}, {&uyvy_gray_table, half},     {&uyvy_gray_table_2, half},
                          {&yuy2_gray_table, half},     {&yuy2_gray_table_2, half},   {&luma_table, byte},
                          {&luma_table_2, byte},        {&luma_expansion_table, byte}};
    // Dropping all the old references before the first allocation means this object never holds
    // the old and the new set at the same time.
    for (const slot& s : order) s.table->release();
    for (const slot& s : order) {
        table_ref made(new mmap_storage_class());
        if (!made->malloc(s.bytes)) {
            norva_log_error() << name << ": BAD NEWS -- OUT OF MEMORY.  " << "Can't allocate standard lookup table"
                              << norva_log_eol;
            // The fills below write through every table, so one failed allocation has to end the
            // method here.
            return;
        }
        *s.table = made;
    }
    auto* grey_32 = static_cast<uint32_t*>(gray_32_table->data());
    auto* grey_555 = static_cast<uint16_t*>(gray_555_table->data());
    auto* grey_565 = static_cast<uint16_t*>(gray_565_table->data());
    auto* uyvy = static_cast<uint16_t*>(uyvy_gray_table->data());
    auto* uyvy_2 = static_cast<uint16_t*>(uyvy_gray_table_2->data());
    auto* yuy2 = static_cast<uint16_t*>(yuy2_gray_table->data());
    auto* yuy2_2 = static_cast<uint16_t*>(yuy2_gray_table_2->data());
    auto* expansion = static_cast<uint8_t*>(luma_expansion_table->data());
    for (uint32_t i = 0; i < 256; ++i) {
        // The level is repeated in the three low bytes and the top byte stays zero: 0x80 gives
        // 0x00808080.
        grey_32[i] = (i << 16) + (i << 8) + i;
        grey_555[i] = rgb_to_16_bit(1, i, i, i);
        grey_565[i] = rgb_to_16_bit(0, i, i, i);
        // Packed YUV in memory order: UYVY chroma then luma, YUY2 luma then chroma.
        uyvy[i] = static_cast<uint16_t>(128 | luma_1(static_cast<int>(i)) << 8);
        // Chroma 128 is neutral, so the pixel stays grey. The shift binds tighter than the or:
        // level 255 has luma 244 (0xF4) and gives 0xF480, while level 0 gives 0x1080.
        uyvy_2[i] = static_cast<uint16_t>(128 | luma_2_packed(static_cast<int>(i)) << 8);
        // Same parts with the bytes swapped: level 255 has luma 235 (0xEB) and gives 0x80EB.
        yuy2[i] = static_cast<uint16_t>(luma_1(static_cast<int>(i)) | 128 << 8);
        yuy2_2[i] = static_cast<uint16_t>(luma_2_packed(static_cast<int>(i)) | 128 << 8);
        // Stretches luma 16..235 back to 0..255: 126 gives 110 * 1.1644 = 128.08, cut to 128. The
        // upper clamp is needed because 236 would already give 256.17, too much for a byte.
        expansion[i] = i <= 16 ? 0 : (i >= 235 ? 255 : static_cast<uint8_t>((static_cast<int>(i) - 16) * 1.1644));
    }
    // The pair tables are derived from the 16-bit tables, so these calls must follow the loop that
    // fills them.
    expand_to_pair_table(grey_565, static_cast<uint32_t*>(gray_565_pair_table->data()));
    expand_to_pair_table(grey_555, static_cast<uint32_t*>(gray_555_pair_table->data()));
    expand_to_pair_table(uyvy, static_cast<uint32_t*>(uyvy_gray_pair_table->data()));
    expand_to_pair_table(uyvy_2, static_cast<uint32_t*>(uyvy_gray_pair_table_2->data()));
    expand_to_pair_table(yuy2, static_cast<uint32_t*>(yuy2_gray_pair_table->data()));
    expand_to_pair_table(yuy2_2, static_cast<uint32_t*>(yuy2_gray_pair_table_2->data()));
    auto* range = static_cast<uint8_t*>(palette_range_table->data());
    auto* luma = static_cast<uint8_t*>(luma_table->data());
    auto* luma2 = static_cast<uint8_t*>(luma_table_2->data());
    for (int i = 0; i < 256; ++i) {
        // Maps 0..255 onto 11..245. The extra .01 keeps a product that lands a hair below a whole
        // number from being cut one too low.
        range[i] = static_cast<uint8_t>(0.9176470588235294 * i + 11.01);
        luma[i] = luma_1(i);
        luma2[i] = luma_2(i);
    }
}

// Variant 2 selects the second luma curve; every other value falls back to the first, as in the
// other variant getters.
const uint32_t* canvas_lookup_cache_class::get_uyvy_pair_table(int32_t variant) const {
    return words(variant == 2 ? uyvy_gray_pair_table_2 : uyvy_gray_pair_table);
}

const uint32_t* canvas_lookup_cache_class::get_yuy2_pair_table(int32_t variant) const {
    return words(variant == 2 ? yuy2_gray_pair_table_2 : yuy2_gray_pair_table);
}

const uint16_t* canvas_lookup_cache_class::get_uyvy_table(int32_t variant) const {
    return halves(variant == 2 ? uyvy_gray_table_2 : uyvy_gray_table);
}

const uint16_t* canvas_lookup_cache_class::get_yuy2_table(int32_t variant) const {
    return halves(variant == 2 ? yuy2_gray_table_2 : yuy2_gray_table);
}

// These tables hold the curves unadjusted, so variant 2 has 18 for black where the packed tables
// have 16.
const uint8_t* canvas_lookup_cache_class::get_luma_table(int32_t variant) const {
    return bytes(variant == 2 ? luma_table_2 : luma_table);
}

namespace {

// An entry cached without area colours matches only a request without them. With no regions there
// is nothing to colour, so the modality values are not compared.
bool area_colors_match(const image_canvas_area_color_class* cached, const image_canvas_area_color_class* given) {
    if (!cached) return !given;
    if (!cached->equals(given)) return false;
    // Equal regions whose limits convert differently would colour other entries.
    return cached->region_count() == 0 || cached->modality_values() == given->modality_values();
}

}  // namespace

// Returns 1 with the table on a hit and 0 on a miss. A miss leaves the caller's reference null,
// except at capacity 0, where it is not touched.
int canvas_lookup_cache_class::find_table(norva_ref_ptr<base_memory_class>& table,
                                          const norva_ref_ptr<presentation_lut_class>& presentation,
                                          int32_t lookup_type, int32_t lookup_form, int32_t palette_number,
                                          const image_canvas_area_color_class* area_color) {
    if (capacity_ == 0) return 0;
    table.release();
    if (!presentation) return 0;
    for (norva_listable_class* node = entries_.first(); node && node != entries_.sentinel(); node = node->next()) {
        lookup_cache_entry* e = norva_ref_list_element<lookup_cache_entry>(node);
        // The entry owns a copy of the presentation table, so the match has to go through
        // same_table and not through the address.
        if (!e->presentation || !e->presentation->same_table(*presentation)) continue;
        if (e->lookup_form != lookup_form || e->lookup_type != lookup_type || e->palette_number != palette_number)
            continue;
        if (!area_colors_match(e->area_color.get(), area_color)) continue;
        table = e->table;
        // Moving the hit to the front keeps the list ordered by last use, which add_table relies
        // on for eviction. The method returns straight after, so the loop never steps on from a
        // moved node.
        node->unlink();
        entries_.push_front(node);
        return 1;
    }
    return 0;
}

void canvas_lookup_cache_class::add_table(const norva_ref_ptr<base_memory_class>& table,
                                          const norva_ref_ptr<presentation_lut_class>& presentation,
                                          int32_t lookup_type, int32_t lookup_form, int32_t palette_number,
                                          const image_canvas_area_color_class* area_color) {
    if (capacity_ == 0) return;
    norva_ref_ptr<base_memory_class> found;
    // Prevents two entries with one key. If the key is there, its entry moves to the front and
    // keeps its old table; the one passed in is not stored.
    if (find_table(found, presentation, lookup_type, lookup_form, palette_number, area_color)) return;
    // Makes room before inserting: at capacity 3 with 3 entries, the last and least recently used
    // goes, and the new one brings the count back to 3.
    while (entries_.count() >= capacity_) {
        auto* last = static_cast<norva_ref_node<lookup_cache_entry>*>(entries_.remove_last());
        delete last;
    }
    norva_ref_ptr<lookup_cache_entry> entry(new lookup_cache_entry());
    entry->table = table;
    // The presentation and area colours are copied because they form the key, which must not
    // change when the caller alters its own objects. The table itself is shared.
    if (presentation) entry->presentation = new presentation_lut_class(*presentation);
    if (area_color) entry->area_color = new image_canvas_area_color_class(*area_color);
    entry->lookup_type = lookup_type;
    entry->lookup_form = lookup_form;
    entry->palette_number = palette_number;
    entries_.push_front(new norva_ref_node<lookup_cache_entry>(entry.get()));
}

// Finds the slot whose whole key agrees, or null. The source is compared by address and not by
// contents, so data changed in place still matches its old levels.
canvas_lookup_cache_class::levels_entry* canvas_lookup_cache_class::match_levels(const base_memory_class* source,
                                                                                 int32_t is_signed,
                                                                                 const uint32_t* colours,
                                                                                 const uint8_t* stage) {
    for (levels_entry& e : levels_) {
        if (!e.levels || e.source.get() != source || e.is_signed != is_signed || e.staged != (stage != nullptr))
            continue;
        // Compares the slot's full array, so the caller's colours must be at least that long; the
        // same holds for stage when it is given.
        if (std::memcmp(e.colours, colours, sizeof e.colours) != 0) continue;
        if (stage && std::memcmp(e.stage, stage, sizeof e.stage) != 0) continue;
        return &e;
    }
    return nullptr;
}

// A missing source or colours counts as a miss. A hit gets the newest stamp, which makes its slot
// the last candidate for replacement in keep_levels.
norva_ref_ptr<malloc_memory_class> canvas_lookup_cache_class::find_levels(const base_memory_class* source,
                                                                          int32_t is_signed, const uint32_t* colours,
                                                                          const uint8_t* stage) {
    levels_entry* e = source && colours ? match_levels(source, is_signed, colours, stage) : nullptr;
    if (!e) return norva_ref_ptr<malloc_memory_class>();
    e->used = ++levels_clock_;
    return e->levels;
}

void canvas_lookup_cache_class::keep_levels(const norva_ref_ptr<base_memory_class>& source, int32_t is_signed,
                                            const uint32_t* colours, const uint8_t* stage,
                                            const norva_ref_ptr<malloc_memory_class>& levels) {
    if (capacity_ == 0 || !source || !colours || !levels) return;
    // A slot with the same key is refreshed in place, so no key takes up two slots.
    levels_entry* e = match_levels(source.get(), is_signed, colours, stage);
    if (!e) {
        e = &levels_[0];
        // Picks the slot with the lowest stamp: with 7, 4 and 9 the second is replaced. On a tie
        // the earlier slot wins.
        for (levels_entry& other : levels_)
            if (other.used < e->used) e = &other;
    }
    e->source = source;
    e->levels = levels;
    e->is_signed = is_signed;
    // Without a stage the slot's old stage bytes stay behind; this flag keeps match_levels from
    // ever comparing them.
    e->staged = stage != nullptr;
    std::memcpy(e->colours, colours, sizeof e->colours);
    if (stage) std::memcpy(e->stage, stage, sizeof e->stage);
    e->used = ++levels_clock_;
}
