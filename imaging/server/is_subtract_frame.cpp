/*
 * Makes subtraction images by taking a mask frame away from a contrast frame, scaled so that the
 * difference fits the pixel range. create_dsa_frame drives the work: it fetches unsharpened frames
 * through the server, shifts a copy of the mask by sub-pixel amounts, subtracts, and sharpens the
 * difference if the request asks for it. The lookup tables are shared by the whole program, so
 * subtract_frames makes them match its own percentage before use. Fetched buffers are read, not
 * written; results go to newly allocated memory. A separate parser reads the mask module of a
 * DICOM header, or builds a default from the frame count.
 */
#include "imaging/server/is_subtract_frame.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "base/norva_buffer.h"
#include "base/norva_log.h"
#include "dicom/data/dicom_tags.h"
#include "imaging/kernels/sharpen_plane.h"
#include "imaging/server/returned_pixel_helpers.h"

namespace {

// One pair of tables for the whole program, indexed [contrast][mask]. They
// remember the percentage they were built for, so that cells with different
// percentages each subtract with their own.
struct subtraction_tables {
    uint8_t bytes[256][256];
    uint16_t words[1024][1024];
    // No clamped percentage equals -1, so the first call of build_tables fills the tables.
    int32_t percentage = -1;
};

// The static is set up on first use. The two tables take about 2 MB, so the object does not belong
// on a stack.
subtraction_tables& tables() {
    static subtraction_tables t;
    return t;
}

// The subtraction as the tables hold it, in double precision and truncated.
inline double subtracted(double contrast, double mask, double k, double top) {
    // Dividing by 1 + k and raising by c * k * top maps the extremes onto 0..top: contrast 0 with
    // mask top gives 0, contrast top with mask 0 gives top. At 50 percent and top 255, contrast
    // 200 and mask 100 give 150 / 1.5 + 85 = 185.
    const double c = 1.0 / (1.0 + k);
    return c * (contrast - k * mask) + c * k * top;
}

void build_tables(int32_t percentage) {
    static const char name[] = "is_subtract_frame_class::build_tables";
    subtraction_tables& t = tables();
    // A rebuild computes more than a million cells, so it is skipped while the percentage stays
    // the same. Objects that alternate between two percentages pay for it at each change.
    if (t.percentage == percentage) return;
    norva_log_debug() << name << ": building subtraction tables for " << percentage << " percent" << norva_log_eol;
    const double k = percentage * 0.01;
    for (int r = 0; r < 1024; ++r)
        for (int m = 0; m < 1024; ++m) t.words[r][m] = static_cast<uint16_t>(subtracted(r, m, k, 1023));
    for (int r = 0; r < 256; ++r)
        for (int m = 0; m < 256; ++m) t.bytes[r][m] = static_cast<uint8_t>(subtracted(r, m, k, 255));
    t.percentage = percentage;
}

template <class T>
inline T weighted(int32_t near, int32_t far, int32_t wn, int32_t wf) {
    // The two weights are rounded apart and may add up to 4097.
    const int32_t v = (near * wn + far * wf) / 4096;
    // The clamp matters for 16-bit samples: 65535 * 4097 / 4096 is 65551, which would wrap to 15.
    // The sum before the division stays well within 32 bits.
    return static_cast<T>(v > std::numeric_limits<T>::max() ? std::numeric_limits<T>::max() : v);
}

// A shift's whole part and its two 12-bit weights; false (with a line) when
// the whole part leaves nothing to interpolate within extent samples.
bool split_shift(const char* name, double shift, int32_t extent, int32_t& whole, int32_t& wn, int32_t& wf) {
    const double a = std::fabs(shift);
    // Written as a negated comparison so that a NaN shift is refused as well. With an extent of
    // 512, a shift of 510.5 passes and leaves one sample to compute, while 511 is refused.
    if (!(a < extent - 1)) {
        norva_log_error() << name << ": shift of " << shift << " reaches past the frame's " << extent
                          << " samples; not shifted" << norva_log_eol;
        return false;
    }
    whole = static_cast<int32_t>(a);
    // The sign is gone by here; callers choose the direction from the original shift. A shift of
    // -2.25 gives whole 2, wf 1024 and wn 3072, so the nearer sample counts for three quarters.
    const double f = a - whole;
    wf = static_cast<int32_t>(std::lround(f * 4096));
    wn = static_cast<int32_t>(std::lround((1 - f) * 4096));
    return true;
}

// Horizontally interpolated samples of one row: the columns the shift
// reaches, written to out from the first of them.
template <class T>
void interpolate_row(const T* row, int32_t columns, double h, int32_t whole, int32_t wn, int32_t wf, int32_t* out) {
    // One sample beyond the whole part is needed for interpolation, hence the extra 1. With 5
    // columns and h = 1.5, n is 3 and out holds columns 2 to 4, column 2 being mixed from 1 and 0.
    // With h = -1.5 it holds columns 0 to 2, column 0 being mixed from 1 and 2.
    const int32_t n = columns - whole - 1;
    if (h > 0)
        for (int32_t j = 0; j < n; ++j) {
            const int32_t x = whole + 1 + j;
            out[j] = weighted<T>(row[x - whole], row[x - whole - 1], wn, wf);
        }
    else
        for (int32_t x = 0; x < n; ++x) out[x] = weighted<T>(row[x + whole], row[x + whole + 1], wn, wf);
}

template <class T>
void horizontal_shift(int32_t rows, int32_t columns, T* frame, double h) {
    int32_t whole = 0, wn = 0, wf = 0;
    // A refused shift leaves the frame as it was. After an accepted one the whole + 1 columns at
    // the side the content moves away from keep their old values, as there is nothing to
    // interpolate them from.
    if (!split_shift("horizontal_shift", h, columns, whole, wn, wf)) return;
    for (int32_t y = 0; y < rows; ++y) {
        T* row = frame + static_cast<int64_t>(y) * columns;
        // Towards the side the content moves to first, so that no sample is
        // read after it was written.
        if (h > 0)
            for (int32_t x = columns - 1; x > whole; --x)
                row[x] = weighted<T>(row[x - whole], row[x - whole - 1], wn, wf);
        else
            for (int32_t x = 0; x < columns - whole - 1; ++x)
                row[x] = weighted<T>(row[x + whole], row[x + whole + 1], wn, wf);
    }
}

template <class T>
void vertical_shift(int32_t rows, int32_t columns, T* frame, double v) {
    int32_t whole = 0, wn = 0, wf = 0;
    if (!split_shift("vertical_shift", v, rows, whole, wn, wf)) return;
    const int64_t c = columns;
    // A positive v moves the content up, towards row 0, while a positive h moves it right. The
    // loop runs in the direction of the move, so source rows are read before they are overwritten.
    // With 10 rows and v = 1.25, rows 0 to 7 are written, row 0 from rows 1 and 2, and the last
    // two rows stay.
    if (v > 0) {
        for (int32_t y = 0; y < rows - whole - 1; ++y)
            for (int32_t x = 0; x < columns; ++x)
                frame[y * c + x] = weighted<T>(frame[(y + whole) * c + x], frame[(y + whole + 1) * c + x], wn, wf);
    } else {
        for (int32_t y = rows - 1; y > whole; --y)
            for (int32_t x = 0; x < columns; ++x)
                frame[y * c + x] = weighted<T>(frame[(y - whole) * c + x], frame[(y - whole - 1) * c + x], wn, wf);
    }
}

template <class T>
void both_shifts(int32_t rows, int32_t columns, T* frame, double h, double v) {
    static const char name[] = "horizontal_and_vertical_shift";
    int32_t hw = 0, hn = 0, hf = 0, vw = 0, vn = 0, vf = 0;
    // Both shifts are checked before anything is written, so the frame is shifted in both
    // directions or not at all.
    if (!split_shift(name, h, columns, hw, hn, hf) || !split_shift(name, v, rows, vw, vn, vf)) return;
    const int32_t n = columns - hw - 1;
    // Two rows of n samples are enough, because the far source row of one output row is the near
    // source row of the next. n is at least 1, since split_shift keeps the whole part at columns -
    // 2 or less.
    norva_buffer_ptr<int32_t[]> buffer = norva_alloc_buffer<int32_t>(2 * static_cast<size_t>(n));
    if (!buffer) {
        norva_log_error() << name << ": could not create temporary buffer" << norva_log_eol;
        return;
    }
    int32_t* previous = buffer.get();
    int32_t* next = previous + n;
    // The first of the columns written; the others keep their values.
    const int32_t first = h > 0 ? hw + 1 : 0;
    const int64_t c = columns;
    const int32_t count = rows - vw - 1;
    for (int32_t i = 0; i < count; ++i) {
        // Top row first for an upward shift, bottom row first otherwise.
        const int32_t y = v > 0 ? i : rows - 1 - i;
        const int32_t near = v > 0 ? y + vw : y - vw;
        const int32_t far = v > 0 ? near + 1 : near - 1;
        // Just the first output row needs its near row computed; later ones find it in previous
        // after the swap. With v = 1.5, row 0 uses rows 1 and 2, and row 1 reuses 2 and computes
        // 3. This also makes a whole part of 0 work in place: the near row is then the output row
        // itself, and its samples were buffered before it is written.
        if (i == 0) interpolate_row(frame + near * c, columns, h, hw, hn, hf, previous);
        interpolate_row(frame + far * c, columns, h, hw, hn, hf, next);
        T* out = frame + y * c + first;
        for (int32_t j = 0; j < n; ++j) out[j] = weighted<T>(previous[j], next[j], vn, vf);
        int32_t* swap = previous;
        previous = next;
        next = swap;
    }
}

template <class T>
void shift_frame(int32_t rows, int32_t columns, T* frame, double h, double v) {
    static const char name[] = "is_subtract_frame_class::create_pixel_shifted_mask";
    // The one-way cases are more than a shortcut. both_shifts leaves out an edge even for a zero
    // shift: with h at 0 the last column would miss the vertical shift, and with v at 0 row 0
    // would miss the horizontal one.
    if (v == 0.0) {
        norva_log_debug() << name << ": using horizontal_shift" << norva_log_eol;
        horizontal_shift(rows, columns, frame, h);
    } else if (h == 0.0) {
        norva_log_debug() << name << ": using vertical_shift" << norva_log_eol;
        vertical_shift(rows, columns, frame, v);
    } else {
        norva_log_debug() << name << ": using horizontal_and_vertical_shift" << norva_log_eol;
        both_shifts(rows, columns, frame, h, v);
    }
}

// Frame bytes of the layout and whether a buffer holds frame index; false
// with a line when it does not.
bool frame_in_buffer(const char* name, const pixel_info_class& layout, const base_memory_class* buffer,
                     int32_t index, int64_t& frame_bytes) {
    frame_bytes = static_cast<int64_t>(layout.width) * layout.height * layout.bytes_per_plane_per_pixel;
    // The upper limit is there because the output is allocated with a 32-bit size. The index is
    // widened before 1 is added, so the end of the frame is computed in 64 bits: frame 3 of 512 x
    // 512 two-byte samples needs 4 * 524288 = 2097152 bytes.
    if (!buffer || !buffer->data() || frame_bytes <= 0 || frame_bytes > UINT32_MAX || index < 0 ||
        (index + int64_t{1}) * frame_bytes > buffer->size()) {
        norva_log_error() << name << ": buffer of " << (buffer ? buffer->size() : 0) << " bytes does not hold frame "
                          << index << " of " << static_cast<long long>(frame_bytes) << " bytes" << norva_log_eol;
        return false;
    }
    return true;
}

template <class T, class Lookup>
void subtract_pixel_data(const T* contrast, const T* mask, T* out, int64_t n, Lookup lookup) {
    int64_t i = 0;
    // Works in groups of four, and the loop after it takes the up to three samples left over. The
    // pixel rule is a template parameter, so each caller's rule gets its own instance of the loop.
    for (; i + 4 <= n; i += 4) {
        out[i] = lookup(contrast[i], mask[i]);
        out[i + 1] = lookup(contrast[i + 1], mask[i + 1]);
        out[i + 2] = lookup(contrast[i + 2], mask[i + 2]);
        out[i + 3] = lookup(contrast[i + 3], mask[i + 3]);
    }
    for (; i < n; ++i) out[i] = lookup(contrast[i], mask[i]);
}

// Restores a request's sharpening strength on every way out.
class strength_guard {
public:
    // Keeps a reference to the request, which must outlive the guard. While the request's own
    // field is set to 0, strength() is the place to read the wanted value.
    explicit strength_guard(ip_image_server_request_class& request)
        : request_(request), strength_(request.sharpen_strength) {}
    ~strength_guard() { request_.sharpen_strength = strength_; }
    strength_guard(const strength_guard&) = delete;
    strength_guard& operator=(const strength_guard&) = delete;
    int32_t strength() const { return strength_; }

private:
    ip_image_server_request_class& request_;
    int32_t strength_;
};

}  // namespace

// Appends to the vectors without clearing them, so entry i belongs to sequence item i only if they
// were empty at the call. mask_operation is a single string, overwritten by each item, so the last
// item's value remains.
int parse_mask_subtraction_module_from_header(dicom_base_data_class* header, norva_string_class& mask_operation,
                                              std::vector<norva_ref_ptr<dicom_short_array_class>>& frame_ranges,
                                              std::vector<norva_ref_ptr<dicom_short_array_class>>& mask_frames,
                                              std::vector<uint16_t>& contrast_averaging,
                                              std::vector<norva_ref_ptr<dicom_float_array_class>>& sub_pixel_shifts) {
    static const char name[] = "parse_mask_subtraction_module_from_header";
    norva_log_debug() << name << ": ******* begin parsing mask subtraction module *******" << norva_log_eol;
    if (!header) {
        norva_log_error() << name << ": header is null....cannot parse." << norva_log_eol;
        return -1;
    }
    dicom_sq_class sequence(header->get_byte_order(), header->get_vr_type());
    if (header->get_sq(DICOM_tag_mask_subtraction_sequence, sequence) == 0) {
        norva_log_debug() << name << ": found mask subtraction sequence.  Parsing from header." << norva_log_eol;
        dicom_sq_item_class item(header->get_byte_order(), header->get_vr_type());
        // Any result but 1 ends the loop. A sequence that is present but has no items therefore
        // returns 0 with nothing appended, and the default further down is not used.
        while (sequence.next_item(item) == 1) {
            if (item.get_upper_string(DICOM_tag_mask_operation, mask_operation) != 0) {
                norva_log_error() << name << ": could not get mask_operation.  Setting to NONE." << norva_log_eol;
                mask_operation = "NONE";
            } else {
                mask_operation.trim_trailing_blanks();
                norva_log_debug() << name << ": mask_operation = '" << mask_operation << "'" << norva_log_eol;
            }
            norva_ref_ptr<dicom_short_array_class> range(new dicom_short_array_class());
            if (item.get_short_array(DICOM_tag_applicable_frame_range, *range) != 0) {
                norva_log_error() << name << ": could not get applicable_frame_range" << norva_log_eol;
                // A new empty array replaces one that a failed read may have partly filled. It is
                // still appended below, so that the entries of later items stay lined up across
                // the vectors.
                range = new dicom_short_array_class();
            } else {
                for (uint32_t i = 0; i + 1 < range->count(); i += 2)
                    norva_log_debug() << name << ": " << i / 2 << ", applicable_frame_range=" << (*range)[i]
                                      << " to " << (*range)[i + 1] << norva_log_eol;
            }
            norva_ref_ptr<dicom_short_array_class> masks(new dicom_short_array_class());
            if (item.get_short_array(DICOM_tag_mask_frame_numbers, *masks) != 0) {
                norva_log_error() << name << ": could not get mask_frame_number" << norva_log_eol;
                masks = new dicom_short_array_class();
            } else {
                for (uint32_t i = 0; i < masks->count(); ++i)
                    norva_log_debug() << name << ": " << i << ", mask_frame_numbers=" << (*masks)[i]
                                      << norva_log_eol;
            }
            uint16_t averaging = 1;
            if (item.get_short(DICOM_tag_contrast_frame_averaging, averaging) != 0) {
                norva_log_error() << name
                                  << ": could not get contrast frame averaging.  No averaging of contrast frames to "
                                     "be done"
                                  << norva_log_eol;
                averaging = 1;
            } else {
                norva_log_debug() << name << ": contrast_frame_averaging=" << averaging << norva_log_eol;
            }
            norva_ref_ptr<dicom_float_array_class> shift(new dicom_float_array_class());
            if (item.get_float_array(DICOM_tag_mask_sub_pixel_shift, *shift) != 0) {
                norva_log_error() << name << ": could not get mask_sub_pixel_shift" << norva_log_eol;
                shift = new dicom_float_array_class();
            } else {
                for (uint32_t i = 0; i < shift->count(); ++i)
                    norva_log_debug() << name << ": " << i << ", mask_sub_pixel_shift=" << (*shift)[i]
                                      << norva_log_eol;
            }
            frame_ranges.push_back(range);
            mask_frames.push_back(masks);
            contrast_averaging.push_back(averaging);
            sub_pixel_shifts.push_back(shift);
        }
        norva_log_debug() << name << ": ******* end parsing mask subtraction module *******" << norva_log_eol;
        return 0;
    }
    norva_log_error() << name << ": could not find mask subtraction sequence." << norva_log_eol;
    norva_log_error() << name << ": We're going to use the first frame as the mask, and " << norva_log_eol;
    norva_log_error() << name << ": subtract it from the rest of the frames." << norva_log_eol;
    mask_operation = "AVG_SUB";
    norva_string_class frames;
    if (header->get_string(DICOM_tag_number_of_frames, frames) != 0) {
        norva_log_error() << name << ": could not get number of frames from header." << norva_log_eol;
        return -1;
    }
    // The default needs at least two frames, one to be the mask and one to subtract it from. By
    // this point mask_operation is already set, even if -1 is returned.
    const int32_t n = frames.to_int();
    if (n <= 1) {
        norva_log_error() << name << ": need more than one frame in the multiframe to do DSA" << norva_log_eol;
        return -1;
    }
    // One range from frame 1 to the last, with frame 1 as the mask and no shift. The limit on the
    // end matters for long runs: 70000 frames give 65535, where a bare cast would wrap to 4464.
    norva_ref_ptr<dicom_short_array_class> range(new dicom_short_array_class(2, 3));
    (*range)[0] = 1;
    // Frame numbers are 16-bit values in the module.
    (*range)[1] = static_cast<uint16_t>(n > 0xFFFF ? 0xFFFF : n);
    norva_ref_ptr<dicom_short_array_class> masks(new dicom_short_array_class(1, 3));
    (*masks)[0] = 1;
    norva_ref_ptr<dicom_float_array_class> shift(new dicom_float_array_class(2, 3));
    (*shift)[0] = 0.0f;
    (*shift)[1] = 0.0f;
    frame_ranges.push_back(range);
    mask_frames.push_back(masks);
    sub_pixel_shifts.push_back(shift);
    return 0;
}

// Goes straight to the two-way pass without the zero tests of shift_frame, so a caller with one
// shift at 0 gets the unshifted edge described there.
void horizontal_and_vertical_shift(int32_t rows, int32_t columns, uint8_t* frame, double h, double v) {
    both_shifts(rows, columns, frame, h, v);
}

void horizontal_and_vertical_shift(int32_t rows, int32_t columns, uint16_t* frame, double h, double v) {
    both_shifts(rows, columns, frame, h, v);
}

is_subtract_frame_class::is_subtract_frame_class() : is_subtract_frame_class(0.0, 0.0) {}

// The vertical shift comes first here and in set_pixel_shifts, while the free shift functions take
// the horizontal one first. Both are doubles, so the compiler does not notice a mix-up.
is_subtract_frame_class::is_subtract_frame_class(double vertical_shift, double horizontal_shift)
    : vertical_shift_(vertical_shift), horizontal_shift_(horizontal_shift), landscaping_(100) {
    build_tables(landscaping_);
}

void is_subtract_frame_class::set_pixel_shifts(double vertical_shift, double horizontal_shift) {
    vertical_shift_ = vertical_shift;
    horizontal_shift_ = horizontal_shift;
}

void is_subtract_frame_class::set_landscaping(int32_t percentage) {
    if (percentage == landscaping_) return;
    // Values outside 0..100 are brought to the nearer end, so 150 becomes 100. Clamping also keeps
    // k at 0 or above, and with it the divisor 1 + k at 1 or above.
    landscaping_ = percentage < 0 ? 0 : (percentage > 100 ? 100 : percentage);
    build_tables(landscaping_);
}

int is_subtract_frame_class::subtract_frames(const pixel_info_class& layout, const base_memory_class* mask,
                                             int32_t mask_index, const base_memory_class* contrast,
                                             int32_t contrast_index, norva_ref_ptr<base_memory_class>& result,
                                             int32_t bits_stored) {
    static const char name[] = "is_subtract_frame_class::subtract_frames";
    if (!mask || !contrast) {
        norva_log_error() << name << ": reference buffer or mask buffer is empty" << norva_log_eol;
        return -1;
    }
    const int32_t bytes = layout.bytes_per_plane_per_pixel;
    if (bytes != 1 && bytes != 2) {
        norva_log_error() << name << ": unsupported bytes per plane." << norva_log_eol;
        return -1;
    }
    int64_t frame_bytes = 0;
    // Both buffers are checked against the same layout, so frame_bytes holds for either one.
    // result is not assigned before the end, so a caller's earlier buffer survives a failure.
    if (!frame_in_buffer(name, layout, mask, mask_index, frame_bytes) ||
        !frame_in_buffer(name, layout, contrast, contrast_index, frame_bytes))
        return -1;
    norva_log_info() << name << ": output frame size = " << static_cast<long long>(frame_bytes)
                     << ": bytes per_pixel = " << bytes << norva_log_eol;
    norva_ref_ptr<malloc_memory_class> out(new malloc_memory_class());
    if (!out->malloc(static_cast<uint32_t>(frame_bytes))) {
        norva_log_error() << name << ": unable to allocate output buffer space" << norva_log_eol;
        return -1;
    }
    // A cell with another percentage may have built the tables since.
    build_tables(landscaping_);
    const subtraction_tables& t = tables();
    const int64_t n = frame_bytes / bytes;
    const uint8_t* c = static_cast<const uint8_t*>(contrast->data()) + contrast_index * frame_bytes;
    const uint8_t* m = static_cast<const uint8_t*>(mask->data()) + mask_index * frame_bytes;
    // At 100 and at 0 percent the formula is exact in integers: half the
    // difference raised by half the range, or the contrast itself.
    if (bytes == 1) {
        norva_log_debug() << "subtract_pixel_data" << ": creating CHAR output" << norva_log_eol;
        uint8_t* o = static_cast<uint8_t*>(out->data());
        // The difference is taken as int, so it may go negative before 255 is added; the sum lies
        // in 0..510 and its half fits a byte. Contrast 10 and mask 200 give 65 >> 1 = 32.
        if (landscaping_ == 100)
            subtract_pixel_data(c, m, o, n,
                                [](uint8_t r, uint8_t s) { return static_cast<uint8_t>((r - s + 255) >> 1); });
        else if (landscaping_ == 0)
            std::memcpy(o, c, static_cast<size_t>(n));
        else
            subtract_pixel_data(c, m, o, n, [&t](uint8_t r, uint8_t s) { return t.bytes[r][s]; });
    } else {
        norva_log_debug() << "subtract_pixel_data" << ": creating SHORT output" << norva_log_eol;
        // The word table covers ten bits; samples beyond it, or frames that
        // store more bits, are computed with the frame's own largest value.
        const int32_t top = bits_stored > 10 && bits_stored <= 16 ? (1 << bits_stored) - 1 : 1023;
        const double k = landscaping_ * 0.01;
        auto clamped = [top](int32_t v) { return static_cast<uint16_t>(v < 0 ? 0 : (v > top ? top : v)); };
        auto direct = [k, top](uint16_t r, uint16_t s) {
            const double v = subtracted(r, s, k, top);
            return static_cast<uint16_t>(v < 0 ? 0 : (v > top ? top : v));
        };
        const uint16_t* cw = reinterpret_cast<const uint16_t*>(c);
        const uint16_t* mw = reinterpret_cast<const uint16_t*>(m);
        uint16_t* ow = static_cast<uint16_t*>(out->data());
        if (landscaping_ == 100) {
            // (r + top - s) / 2 in words, which cannot overflow while both
            // samples lie within 0..top; a frame with one beyond is done
            // again with the clamp.
            const uint16_t top16 = static_cast<uint16_t>(top);
            uint16_t seen = 0;
            for (int64_t i = 0; i < n; ++i) {
                const uint16_t r = cw[i], rest = static_cast<uint16_t>(top16 - mw[i]);
                seen = static_cast<uint16_t>(seen | r | mw[i]);
                // Halving the terms first keeps the sum within 16 bits, and the last term restores
                // the 1 lost when both are odd. With top 1023, contrast 601 and mask 100, rest is
                // 923 and the result 300 + 461 + 1 = 762, the same as 1524 / 2.
                ow[i] = static_cast<uint16_t>((r >> 1) + (rest >> 1) + (r & rest & 1));
            }
            // A bit above top in the collected samples means at least one exceeded it, and then
            // rest may have wrapped. The whole frame is redone in int: contrast 1500 over mask 0
            // gives 1261, clamped to 1023.
            if (seen & ~top16)
                subtract_pixel_data(cw, mw, ow, n, [top, &clamped](uint16_t r, uint16_t s) {
                    return clamped((r - s + top) / 2);
                });
        } else if (landscaping_ == 0)
            subtract_pixel_data(cw, mw, ow, n, [&clamped](uint16_t r, uint16_t) { return clamped(r); });
        else if (top == 1023)
            subtract_pixel_data(cw, mw, ow, n, [&t, &direct](uint16_t r, uint16_t s) {
                // Combining the samples with "or" tests both against the table size at once, since
                // 1024 is a power of two. This guards the table index; larger samples go through
                // the formula and its clamp.
                return (r | s) < 1024 ? t.words[r][s] : direct(r, s);
            });
        else
            subtract_pixel_data(cw, mw, ow, n, direct);
    }
    result = out.get();
    return 0;
}

int is_subtract_frame_class::create_pixel_shifted_mask(const pixel_info_class& layout,
                                                       norva_ref_ptr<base_memory_class>& mask, int32_t& mask_index) {
    static const char name[] = "is_subtract_frame_class::create_pixel_shifted_mask";
    if (horizontal_shift_ == 0.0 && vertical_shift_ == 0.0) return 0;
    const int32_t bytes = layout.bytes_per_plane_per_pixel;
    if (bytes != 1 && bytes != 2) {
        norva_log_error() << name << ": unsupported bytes per plane." << norva_log_eol;
        return -1;
    }
    int64_t frame_bytes = 0;
    // On failure mask and mask_index keep their values, and create_dsa_frame then goes on with the
    // unshifted mask. A shift too large for the frame is no failure here: it is logged, and the
    // copy is handed back unshifted.
    if (!frame_in_buffer(name, layout, mask.get(), mask_index, frame_bytes)) return -1;
    // The shift works in place, so it is done on a private copy of the one frame; the buffer
    // passed in may still be in use by others.
    norva_ref_ptr<malloc_memory_class> copy(new malloc_memory_class());
    if (!copy->malloc(static_cast<uint32_t>(frame_bytes))) {
        norva_log_error() << name << " Unable to allowcate following size " << static_cast<long long>(frame_bytes)
                          << norva_log_eol;
        return -1;
    }
    std::memcpy(copy->data(), static_cast<const uint8_t*>(mask->data()) + mask_index * frame_bytes,
                static_cast<size_t>(frame_bytes));
    const int32_t rows = static_cast<int32_t>(layout.height), columns = static_cast<int32_t>(layout.width);
    if (bytes == 1)
        shift_frame(rows, columns, static_cast<uint8_t*>(copy->data()), horizontal_shift_, vertical_shift_);
    else
        shift_frame(rows, columns, static_cast<uint16_t*>(copy->data()), horizontal_shift_, vertical_shift_);
    mask = copy.get();
    // The copy holds a single frame, so an index such as 7 into the fetched buffer no longer
    // applies.
    mask_index = 0;
    return 0;
}

// frame and frame_index go in as the contrast frame and come out as the difference. The server's
// fetches are made on copies of the request, which differ in sharpening strength or frame number.
int is_subtract_frame_class::create_dsa_frame(int32_t mask_frame, ip_image_server_class* server,
                                              ip_image_server_request_class* request, const pixel_info_class& layout,
                                              norva_ref_ptr<base_memory_class>& frame, int32_t& frame_index) {
    static const char name[] = "is_subtract_frame_class::create_dsa_frame";
    if (!server || !request) {
        norva_log_error() << name << ": image server or request is NULL" << norva_log_eol;
        return -1;
    }
    strength_guard strength(*request);
    norva_ref_ptr<ip_returned_data_class> data;
    int32_t error = 0;
    if (strength.strength() != 0) {
        // Must come before the copy is made, so that the copy asks for unsharpened pixels.
        // Sharpening is applied once, to the difference, rather than to the frames that go into
        // it.
        request->sharpen_strength = 0;
        norva_ref_ptr<ip_image_server_request_class> plain(new ip_image_server_request_class(*request, 1));
        if (server->fetch_now(plain.get()) != 0) {
            norva_log_error() << name << ": could not fetch unsharpened contrast frame" << norva_log_eol;
            server->forget_request(plain.get());
            return -1;
        }
        norva_ref_ptr<base_memory_class> buffer;
        int32_t index = 0;
        plain->get_returned_buffer_frame(&data, &buffer, &index, &error);
        // Forgotten as soon as its result has been picked up; data and buffer are counted
        // references, so the pixels stay available to the steps below.
        server->forget_request(plain.get());
        // Without a frame the cell's own stays.
        if (error) {
            norva_log_error() << name << ": unsharpened buffer is in error" << norva_log_eol;
        } else {
            frame = buffer;
            frame_index = index;
        }
    } else {
        data = request->returned_data;
    }
    // Without returned data the depth is unknown, and the 0 makes subtract_frames fall back to its
    // ten-bit range.
    const int32_t bits_stored = data ? data->bits_stored : 0;

    // Copied while the strength of *request is still 0, so the mask comes unsharpened too. Moving
    // this above the block before it would mix a sharpened mask with a plain contrast frame.
    norva_ref_ptr<ip_image_server_request_class> mask_request(new ip_image_server_request_class(*request, 1));
    mask_request->frame = mask_frame;
    if (server->fetch_now(mask_request.get()) != 0) {
        norva_log_error() << name << ": could not fetch mask image" << norva_log_eol;
        server->forget_request(mask_request.get());
        return -1;
    }
    norva_ref_ptr<ip_returned_data_class> mask_data;
    norva_ref_ptr<base_memory_class> mask;
    int32_t mask_index = 0;
    mask_request->get_returned_buffer_frame(&mask_data, &mask, &mask_index, &error);
    // Just logged, as the checks below decide: a missing or different layout stops the work there,
    // and a null mask is refused by subtract_frames.
    if (error) norva_log_error() << name << ": mask is error" << norva_log_eol;
    norva_ref_ptr<pixel_info_class> mask_layout;
    returned_data_to_pixel_info(mask_request.get(), mask_data.get(), mask_layout);
    server->forget_request(mask_request.get());
    // subtract_frames takes one layout for both buffers and walks them sample by sample, so the
    // mask has to match it exactly.
    if (!mask_layout || !mask_layout->equal(layout)) {
        norva_log_error() << name << ": pixel infos were not equivalent" << norva_log_eol;
        return -1;
    }
    if (create_pixel_shifted_mask(layout, mask, mask_index) != 0)
        norva_log_error() << name << ": cannot create pixel shifted mask...proceeding" << norva_log_eol;
    norva_ref_ptr<base_memory_class> result;
    if (subtract_frames(layout, mask.get(), mask_index, frame.get(), frame_index, result, bits_stored) != 0) {
        norva_log_error() << name << ": could not subtract_frames" << norva_log_eol;
        return -1;
    }
    // Asks the guard and not the request, whose field is 0 at this point. The output goes to a
    // buffer of its own, the size of the one-frame result.
    if (strength.strength() != 0) {
        norva_ref_ptr<malloc_memory_class> sharpened(new malloc_memory_class());
        if (!sharpened->malloc(result->size())) {
            norva_log_error() << name << " Unable to allowcate following size " << result->size() << norva_log_eol;
            return -1;
        }
        // The sample depth is passed in bits, 8 or 16. A nonzero return keeps the unsharpened
        // difference as the result instead of failing the call.
        if (sharpen_plane(result->data(), sharpened->data(), static_cast<int>(layout.height),
                          static_cast<int>(layout.width), 8 * layout.bytes_per_plane_per_pixel, 0,
                          strength.strength()) == 0)
            result = sharpened.get();
    }
    // Counted references keep the new buffer alive after the locals go. The index is 0 because the
    // result holds just this one frame, wherever the contrast frame stood in its own buffer.
    frame = result;
    frame_index = 0;
    return 0;
}
