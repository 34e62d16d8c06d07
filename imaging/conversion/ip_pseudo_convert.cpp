/*
 * Turns palette-indexed samples into 8-bit grey or three 8-bit colour planes by table lookup, so
 * the palette arithmetic is done per possible sample value and not per pixel. A converter's
 * input_type_okay checks the image and builds its tables from the palette; convert_frame then maps
 * frames through them, so the check has to succeed first. Overloads that take a palette build
 * tables, and those that take a sample width map pixels. Tables are indexed by the sample's raw
 * bits, which lets the mapping ignore the sign. Sample values outside the palette's mapped range
 * get its first or last entry.
 */
#include "imaging/conversion/ip_pseudo_convert.h"

#include <algorithm>

#include "base/norva_log.h"
#include "base/norva_string.h"
#include "imaging/conversion/ip_grey_convert.h"
#include "imaging/kernels/line_lookup.h"

namespace {

// One colour of the palette as the builders see it.
struct palette_colour {
    // Null when the palette gives no data for the colour; read_palette then sets count to 0 and
    // refuses the palette, so at() is not reached without entries.
    norva_ref_ptr<array_storage_class<uint16_t>> entries;
    // Sample value that selects entry 0; it can be negative for signed samples.
    int32_t first;
    int32_t count;
    // Sample value of the final entry: first -16 with 256 entries gives 239. It can lie beyond the
    // sample type's range, so the builders clamp it.
    int32_t last;
    // i counts entries from 0, not sample values, and is not checked: callers subtract first and
    // stay below count.
    uint32_t at(int64_t i) const { return static_cast<const uint16_t*>(entries->data())[i]; }
};

// The sample type's index range and table size.
struct index_range {
    int32_t bottom;
    int32_t top;
    // A power of two, so that i & (size - 1) turns a signed value into its slot: with 256 entries,
    // -1 goes to slot 255.
    int32_t size;
    // Follows the sample's width and tells ip_set_lut_mem which table size it has; a table slot
    // itself is one byte in both cases.
    int32_t bytes_per_entry;
    int32_t is_signed;
};

// Signed and unsigned ranges of one width share a table size, so a builder can switch between them
// after it has allocated its table.
index_range range_for(int32_t is_signed, int32_t wide) {
    if (wide) return is_signed ? index_range{-32768, 32767, 65536, 2, 1} : index_range{0, 65535, 65536, 2, 0};
    return is_signed ? index_range{-128, 127, 256, 1, 1} : index_range{0, 255, 256, 1, 0};
}

// Reads the three colours, red first; bits is the blue answer's. The first
// mapped value is read as the sample type reads it. 0 or -1.
int read_palette(const char* name, is_raw_dicom_palette_class* palette, int32_t is_signed, int32_t wide,
                 palette_colour (&colours)[3], int32_t& bits) {
    // The loop overwrites bits on each pass, so this order decides whose width sets the builders'
    // shift for all three colours.
    const int32_t which[3] = {IS_PALETTE_RED, IS_PALETTE_GREEN, IS_PALETTE_BLUE};
    for (int i = 0; i < 3; ++i) {
        int32_t first = 0, count = 0;
        colours[i].entries = palette->massage_lut_data(which[i], first, count, bits);
        const uint32_t raw = static_cast<uint32_t>(first);
        // Cut to the sample's width, then sign-extended for signed samples: 0xFFF0 is -16 for
        // signed 16-bit samples and 65520 for unsigned ones.
        if (wide)
            colours[i].first = is_signed ? static_cast<int16_t>(raw & 0xFFFF) : static_cast<int32_t>(raw & 0xFFFF);
        else
            colours[i].first = is_signed ? static_cast<int8_t>(raw & 0xFF) : static_cast<int32_t>(raw & 0xFF);
        // A count without entries is not believed; the zero makes the test below fail.
        colours[i].count = colours[i].entries ? count : 0;
        colours[i].last = colours[i].first + colours[i].count - 1;
    }
    // One empty colour refuses the whole palette. The builders rely on this, as they read the
    // first and last entry of each colour without a test of their own.
    for (int i = 0; i < 3; ++i) {
        if (colours[i].count <= 0) {
            norva_log_error() << name << ": no entries found in at least one of the color "
                              << "palletes.  Can't process image" << norva_log_eol;
            return -1;
        }
    }
    // Entries are at most 16 bits; a wider claim would shift them away.
    if (bits > 16) {
        norva_log_error() << name << ": palette entries of " << bits << " bits.  Can't process image"
                          << norva_log_eol;
        return -1;
    }
    return 0;
}

const char k_signed_line_start[] =
    ": data says it is signed, but says the first lookup ";
const char k_signed_line_end[] =
    "  This probably indicates that the signed flag is wrong.  Changing to unsigned.  If problems occur with the "
    "image, contact Norva";

// Fills indices from..to (clamped to the range) with value.
void fill_range(uint8_t* table, const index_range& r, int64_t from, int64_t to, uint8_t value) {
    // Callers may pass a range that ends just below bottom or starts just above top. After
    // clamping, from is then greater than to and nothing is written.
    from = std::max<int64_t>(from, r.bottom);
    to = std::min<int64_t>(to, r.top);
    if (from > to) return;
    ip_set_lut_mem(table, static_cast<int32_t>(from), static_cast<int32_t>(to), value, r.bytes_per_entry,
                   r.is_signed);
}

// Returns the raw bytes of the memory object that out holds, so the pointer is good as long as out
// or another reference to that object lives. On failure out is emptied and null returned. The
// bytes are not filled here; the builder has to write all of them.
uint8_t* new_table(const char* name, int32_t size, ip_lut_ref& out) {
    out = new malloc_memory_class();
    uint8_t* p = static_cast<uint8_t*>(out->malloc(static_cast<uint32_t>(size)));
    if (!p) {
        norva_log_error() << name << ": malloc failed for size " << size << ".  unable to put data through "
                          << "lookup table" << norva_log_eol;
        out.release();
    }
    return p;
}

}  // namespace

// Builds the table of (red + 2 * green + blue) / 4, brought to 8 bits. The work is done in made,
// and grey is set at the very end, so a failure leaves grey empty and not half filled.
int pseudo_to_grey(is_raw_dicom_palette_class* palette, int32_t is_signed, int32_t bytes_per_sample,
                   ip_lut_ref& grey) {
    static const char name[] = "pseudo_to_grey";
    grey.release();
    // Keeps a reference for the length of the call, so the palette stays alive while its entries
    // are read.
    norva_ref_ptr<is_raw_dicom_palette_class> held(palette);
    if (!palette) {
        norva_log_error() << name << ": palette data is NULL" << norva_log_eol;
        return -1;
    }
    const int32_t wide = bytes_per_sample != 1;
    index_range r = range_for(is_signed, wide);
    ip_lut_ref made;
    uint8_t* table = new_table(name, r.size, made);
    if (!table) return -1;
    palette_colour c[3];
    int32_t bits = 0;
    if (read_palette(name, palette, is_signed, wide, c, bits) != 0) return -1;
    // The weights add up to 4, and a shift of 2 undoes them; wider entries need another bits - 8.
    // For 12 bits the shift is 6, and full white gives 4 * 4095 = 16380, then 16380 >> 6 = 255.
    // Entries of 8 bits or fewer are not scaled up.
    int32_t s = 2;
    if (bits > 8) {
        s = bits - 6;
        norva_log_info() << name << ": we are converting " << bits << " to 8 by division." << norva_log_eol;
    }
    // A palette that starts at zero or above in all three colours and runs past the signed maximum
    // cannot be reached in full by signed samples. With 8-bit samples, first 0 and 256 entries,
    // last is 255, above 127. Taken as unsigned, sample byte 200 reaches entry 200; as signed it
    // would be -56 and get entry 0.
    if (is_signed) {
        const int32_t half = wide ? 32767 : 127;
        bool positive = true;
        for (const auto& k : c) positive = positive && k.first >= 0 && k.last > half;
        if (positive) {
            norva_log_info() << name << k_signed_line_start << "element is greter than 0." << k_signed_line_end
                             << norva_log_eol;
            r = range_for(0, wide);
        }
    }
    // The span from the lowest first value to the highest last one, cut to the sample type. Where
    // one colour's entries end sooner, grey_of holds that colour at its end entry while the others
    // move on.
    const int64_t lo = std::max<int64_t>(std::min({c[0].first, c[1].first, c[2].first}), r.bottom);
    const int64_t hi = std::min<int64_t>(std::max({c[0].last, c[1].last, c[2].last}), r.top);
    // Clamps i to each colour's own range before turning it into an entry number, so an i far
    // outside is legal. With first 10 and 5 entries, i = 3 reads entry 0 and i = 40 reads entry 4.
    auto grey_of = [&](int64_t i) {
        uint32_t sum = 0;
        for (int k = 0; k < 3; ++k) {
            const int64_t e = std::min<int64_t>(std::max<int64_t>(i, c[k].first), c[k].last) - c[k].first;
            sum += (k == 1 ? 2 : 1) * c[k].at(e);
        }
        return static_cast<uint8_t>(sum >> s);
    };
    // The two extremes lie beyond the mapped values, so the clamp in grey_of yields the grey of
    // the three first entries here and of the three last ones below.
    fill_range(table, r, r.bottom, lo - 1, grey_of(INT32_MIN));
    fill_range(table, r, hi + 1, r.top, grey_of(INT32_MAX));
    // The mask sends negative values to the upper half of the table: with 256 entries, -128 goes
    // to slot 128 and -1 to slot 255, the same slots as the raw sample bytes 0x80 and 0xFF.
    for (int64_t i = lo; i <= hi; ++i) table[i & (r.size - 1)] = grey_of(i);
    grey = made;
    return 0;
}

int pseudo_to_rgb_separate(is_raw_dicom_palette_class* palette, int32_t is_signed, int32_t bytes_per_sample,
                           ip_lut_ref& red, ip_lut_ref& green, ip_lut_ref& blue) {
    static const char name[] = "pseudo_to_rgb_separate";
    // All three are emptied here and set together at the end, so the caller gets a full set or
    // none.
    red.release();
    green.release();
    blue.release();
    norva_ref_ptr<is_raw_dicom_palette_class> held(palette);
    if (!palette) {
        norva_log_error() << name << ": palette data is NULL" << norva_log_eol;
        return -1;
    }
    const int32_t wide = bytes_per_sample != 1;
    index_range r = range_for(is_signed, wide);
    ip_lut_ref made[3];
    uint8_t* tables[3];
    for (int k = 0; k < 3; ++k)
        if (!(tables[k] = new_table(name, r.size, made[k]))) return -1;
    palette_colour c[3];
    int32_t bits = 0;
    if (read_palette(name, palette, is_signed, wide, c, bits) != 0) return -1;
    // Each colour is scaled by itself, with no weights to undo: 16-bit entries shift by 8, and
    // 0xABCD becomes 0xAB.
    int32_t s = 0;
    if (bits > 8) {
        s = bits - 8;
        norva_log_info() << name << ": we are converting " << bits << " to 8 by division." << norva_log_eol;
    }
    if (is_signed && c[0].first >= 0 && c[1].first >= 0 && c[2].first >= 0) {
        norva_log_info() << name << k_signed_line_start << "element is 0." << k_signed_line_end << norva_log_eol;
        // Changes which indices the fills and the loop below visit; the tables keep their size.
        r = range_for(0, wide);
    }
    for (int k = 0; k < 3; ++k) {
        uint8_t* t = tables[k];
        const palette_colour& x = c[k];
        // Each table is padded from its own colour's first and last entry, so the three colours
        // may map different ranges.
        fill_range(t, r, r.bottom, int64_t(x.first) - 1, static_cast<uint8_t>(x.at(0) >> s));
        fill_range(t, r, int64_t(x.last) + 1, r.top, static_cast<uint8_t>(x.at(x.count - 1) >> s));
        // Clipped to the sample type because the mask would wrap the rest. In 8-bit unsigned data,
        // 256 entries from 100 on end at 355, and 355 & 255 = 99 would overwrite the padding below
        // 100.
        const int64_t from = std::max<int64_t>(r.bottom, x.first);
        const int64_t to = std::min<int64_t>(x.last, r.top);
        norva_string_class sampled("");
        for (int64_t i = from; i <= to; ++i) {
            const uint8_t v = static_cast<uint8_t>(x.at(i - x.first) >> s);
            t[i & (r.size - 1)] = v;
            // Picks a few values for the debug line: at most 256 from a wide table, and index 0
            // alone for 8-bit samples.
            if (i % 256 == 0) {
                sampled += static_cast<int>(v);
                sampled += " ";
            }
        }
        norva_log_debug() << name << ": " << sampled.c_str() << norva_log_eol;
    }
    red = made[0];
    green = made[1];
    blue = made[2];
    return 0;
}

int pseudo_to_grey(int32_t sample_width, const uint8_t* in, uint8_t* out, const uint8_t* table, int64_t n) {
    static const char name[] = "pseudo_to_grey";
    if (!in) {
        norva_log_error() << name << ": input image data is NULL" << norva_log_eol;
        return -1;
    }
    if (!out) {
        norva_log_error() << name << ": output image data is NULL" << norva_log_eol;
        return -1;
    }
    if (!table) {
        norva_log_error() << name << ": the pseudocolor to gray lookup table data is NULL" << norva_log_eol;
        return -1;
    }
    // Tested after the pointers, so a missing buffer is an error even when there is nothing to
    // map.
    if (n <= 0) return 0;
    // Narrowed to 32 bits: n has to fit, and for 2-byte samples 2 * n as well. Counts from
    // pseudo_samples do, since they start from a 32-bit byte size.
    const int32_t count = static_cast<int32_t>(n);
    if (sample_width == 1)
        return do_double_pixel_lookup(in, out, table, DOUBLE_LOOKUP_BYTE_TABLE, 0, 0, 0, 0, count, 1, count, count);
    // The whole frame goes through in one call, as a lookup does not depend on rows. Input takes
    // two bytes per sample and output one, hence 2 * count beside count.
    if (sample_width == 2) {
        single_pixel_lookup(in, out, table, 0, 0, 0, 0, count, 1, 2 * count, count);
        return 0;
    }
    norva_log_error() << name << ": cannot call this function with "
                      << "bytes_per_input_sample other than 1 or 2" << norva_log_eol;
    return -1;
}

// Runs the single-table mapper three times, with another table and output plane on each pass, so
// out needs 3 * n bytes. in is read again on each pass and must not overlap out, or the second
// pass would look up results of the first.
int pseudo_to_rgb_separate(int32_t sample_width, const uint8_t* in, uint8_t* out, const uint8_t* red,
                           const uint8_t* green, const uint8_t* blue, int64_t n) {
    static const char name[] = "pseudo_to_rgb_separate";
    if (!in) {
        norva_log_error() << name << ": input image data is NULL" << norva_log_eol;
        return -1;
    }
    if (!out) {
        norva_log_error() << name << ": output image data is NULL" << norva_log_eol;
        return -1;
    }
    const uint8_t* tables[3] = {red, green, blue};
    const char* const missing[3] = {": the pseudocolor to red lookup table data is NULL",
                                    ": the pseudocolor to green lookup table data is NULL",
                                    ": the pseudocolor to blue lookup table data is NULL"};
    // Tables and width are tested before the first pass, so a bad argument fails with nothing
    // written to out.
    for (int k = 0; k < 3; ++k) {
        if (!tables[k]) {
            norva_log_error() << name << missing[k] << norva_log_eol;
            return -1;
        }
    }
    if (sample_width != 1 && sample_width != 2) {
        norva_log_error() << name << ": cannot call this function with "
                          << "bytes_per_input_sample other than 1 or 2" << norva_log_eol;
        return -1;
    }
    // Plane k starts k * n bytes in: for n = 1000, red is at 0, green at 1000 and blue at 2000.
    for (int k = 0; k < 3; ++k)
        if (pseudo_to_grey(sample_width, in, out + k * n, tables[k], n) != 0) return -1;
    return 0;
}

// ---------------------------------------------------------------- converters

namespace {

// The type test both converters share. It does not look at the palette; the table builders do, and
// they refuse a null one.
int pseudo_input_okay(const char* name, const ip_returned_data_class& input) {
    if (input.data_type != XDISPLAY_PSEUDOCOLOR) {
        norva_log_error() << name << ": called for the wrong input color type: " << input.data_type << norva_log_eol;
        return 0;
    }
    if (input.num_planes != 1) {
        norva_log_error() << name << ": incorrect number of planes for pseudocolor image: " << input.num_planes
                          << norva_log_eol;
        return 0;
    }
    return 1;
}

// Both outputs hold unsigned one-byte samples. The palette is dropped because the values are now
// brightness and no longer indices into it.
void pseudo_output_info(ip_returned_data_class& output, int32_t data_type, int32_t planar_type, int32_t planes) {
    output.data_type = data_type;
    output.planar_type = planar_type;
    output.num_planes = planes;
    output.pixel_representation = 0;
    output.bytes_per_plane_per_pixel = 1;
    output.palette.release();
}

// Samples in one frame, or -1 when the frame size cannot be worked out. Dividing by the sample
// width is enough because pseudo_input_okay accepts a single plane: 524288 bytes of 2-byte samples
// are 262144 samples.
int64_t pseudo_samples(const ip_returned_data_class& input) {
    int32_t size = 0;
    if (input.get_expected_frame_buffer_size(size) != 0) return -1;
    return input.bytes_per_plane_per_pixel == 1 ? size : size / 2;
}

}  // namespace

ip_convert_pseudo_to_grey_class::ip_convert_pseudo_to_grey_class(const is_allocation_context& context)
    : ip_base_image_convert_class(context) {}

void ip_convert_pseudo_to_grey_class::update_output_image_info(ip_returned_data_class& output) {
    pseudo_output_info(output, XDISPLAY_GRAYSCALE, XDISPLAY_NO_PLANAR_TYPE, 1);
}

// Besides answering, this fills grey_, which convert_frame reads. The builder empties grey_ first,
// so a refused palette leaves no older table behind.
int ip_convert_pseudo_to_grey_class::input_type_okay(const ip_returned_data_class& input) {
    static const char name[] = "ip_convert_pseudo_to_grey_class::input_type_okay";
    if (!pseudo_input_okay(name, input)) return 0;
    if (pseudo_to_grey(input.palette.get(), input.pixel_representation, input.bytes_per_plane_per_pixel, grey_) !=
        0) {
        norva_log_error() << name << ": input image does not have a valid pseudocolor palette" << norva_log_eol;
        return 0;
    }
    return 1;
}

int ip_convert_pseudo_to_grey_class::convert_frame(const ip_returned_data_class& input, const uint8_t* in,
                                                   uint8_t* out) {
    static const char name[] = "ip_convert_pseudo_to_grey_class::convert_frame";
    const int64_t n = pseudo_samples(input);
    // Has to agree with the builder, which treats every width but 1 as wide: 2-byte samples would
    // index past the end of a 256-entry table.
    const int32_t width = input.bytes_per_plane_per_pixel == 1 ? 1 : 2;
    // An empty grey_ is passed on as null, which the mapper logs and refuses, so converting
    // without a built table ends in -1.
    if (n < 0 || pseudo_to_grey(width, in, out, grey_ ? static_cast<const uint8_t*>(grey_->data()) : nullptr, n) != 0) {
        norva_log_error() << name << ": cannot perform pseudocolor to 8-bit GRAYSCALE lookup" << norva_log_eol;
        return -1;
    }
    return 0;
}

ip_convert_pseudo_to_rgb_class::ip_convert_pseudo_to_rgb_class(const is_allocation_context& context)
    : ip_base_image_convert_class(context) {}

// Describes what convert_frame writes: three whole planes, one after another, red first.
void ip_convert_pseudo_to_rgb_class::update_output_image_info(ip_returned_data_class& output) {
    pseudo_output_info(output, XDISPLAY_RGB, XDISPLAY_RGB_SEPARATE, 3);
}

// Follows the grey converter's pattern, with red_, green_ and blue_ built together or all left
// empty by a refused palette.
int ip_convert_pseudo_to_rgb_class::input_type_okay(const ip_returned_data_class& input) {
    static const char name[] = "ip_convert_pseudo_to_rgb_class::input_type_okay";
    if (!pseudo_input_okay(name, input)) return 0;
    if (pseudo_to_rgb_separate(input.palette.get(), input.pixel_representation, input.bytes_per_plane_per_pixel, red_,
                               green_, blue_) != 0) {
        norva_log_error() << name << ": input image does not have a valid pseudocolor palette" << norva_log_eol;
        return 0;
    }
    return 1;
}

int ip_convert_pseudo_to_rgb_class::convert_frame(const ip_returned_data_class& input, const uint8_t* in,
                                                  uint8_t* out) {
    static const char name[] = "ip_convert_pseudo_to_rgb_class::convert_frame";
    const int64_t n = pseudo_samples(input);
    const int32_t width = input.bytes_per_plane_per_pixel == 1 ? 1 : 2;
    // Gives null for a table that was not built; the mapper then names the missing colour in its
    // error.
    auto bytes = [](const ip_lut_ref& t) { return t ? static_cast<const uint8_t*>(t->data()) : nullptr; };
    if (n < 0 || pseudo_to_rgb_separate(width, in, out, bytes(red_), bytes(green_), bytes(blue_), n) != 0) {
        norva_log_error() << name << ": cannot perform pseudocolor to 8-bit RGB lookup" << norva_log_eol;
        return -1;
    }
    return 0;
}
