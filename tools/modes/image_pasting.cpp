/*
 * Builds a half-scale composite in fixed stages, each relying on the one before. The parameters
 * are checked first, so that later code can index lists and pixel buffers without testing them
 * again. Shifts in millimetres then become whole-pixel offsets per image, and their extremes give
 * the composite's size. After the allocations, one templated loop writes the images in list order,
 * with a byte mask marking the targets already written. The loop stops early once the painted
 * height reaches the height of screen 0, which the user is told and which still counts as success.
 */
#include "tools/modes/image_pasting.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "base/norva_log.h"
#include "markup/segmentation/work_arrays.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_box.h"
#include "shell/seam/string_table.h"

namespace {

enum { IMAGE_PASTING_TITLE_TEXT = 6245 };

// 256 M samples: a run of a thousand 1024 x 1024 frames a quarter apart.
const int64_t k_most_composite_samples = int64_t(1) << 28;

// The composite's background: the type's least sample, the byte 128 for
// signed bytes.
template <class T>
T background();
// The general template has no body, so pasting a further sample type needs its own specialization
// here or the program does not link.
template <>
int16_t background<int16_t>() {
    return -32768;
}
template <>
uint16_t background<uint16_t>() {
    return 0;
}
template <>
int8_t background<int8_t>() {
    return -128;
}
template <>
uint8_t background<uint8_t>() {
    return 0;
}

// An offset in pixels truncated toward zero; false past 32 bits or for a
// value that is not a number.
bool pixel_offset(double millimetres, double spacing, int32_t& out) {
    // The open bounds lie one past the int32_t range because the cast drops the fraction:
    // -2147483648.5 still becomes -2147483648. The test is negated so that a NaN, which fails both
    // comparisons, is refused before the cast. With 7.5 mm and a spacing of 2, 3.75 becomes 3;
    // -7.5 mm gives -3.
    const double q = millimetres / spacing;
    if (!(q > -2147483649.0 && q < 2147483648.0)) return false;
    out = static_cast<int32_t>(q);
    return true;
}

}  // namespace

// The parameters are moved in and kept for the object's life, since the paste reads the pixel
// buffers in place through them.
image_pasting_class::image_pasting_class(image_pasting_parameters parameters) : parameters_(std::move(parameters)) {}

image_pasting_class::~image_pasting_class() = default;

// Relies on the caller having turned away an image count below 1: a negative count cast to size_t
// would become huge.
int image_pasting_class::check_parameters(const char* name) const {
    const image_pasting_parameters& p = parameters_;
    const size_t sample = work_pixel_size(p.pixel_type);
    if (sample == 0 || p.rows < 1 || p.columns < 1) {
        norva_log_error() << name << ": cannot paste images of " << p.rows << " x " << p.columns << " samples of type "
                          << static_cast<int32_t>(p.pixel_type) << norva_log_eol;
        return -1;
    }
    const size_t images = static_cast<size_t>(p.image_count);
    // A negative shift count is taken as 0 here; the loop below then refuses the first image,
    // because no index is below such a count. Past this method there is at least one shift.
    const size_t shifts = p.shift_count > 0 ? static_cast<size_t>(p.shift_count) : 0;
    if (p.row_shifts.size() < shifts || p.column_shifts.size() < shifts || p.shift_index.size() < images ||
        p.pixel_buffers.size() < images) {
        norva_log_error() << name << ": the parameters hold fewer shifts or images than their counts, "
                          << p.shift_count << " and " << p.image_count << norva_log_eol;
        return -1;
    }
    if (!(std::isfinite(p.row_spacing) && p.row_spacing > 0 && std::isfinite(p.column_spacing) &&
          p.column_spacing > 0)) {
        norva_log_error() << name << ": no pasting with row spacing " << p.row_spacing << " and column spacing "
                          << p.column_spacing << norva_log_eol;
        return -1;
    }
    // Formed in 64 bits, as rows times columns can exceed 32. A buffer longer than this is
    // accepted and its tail ignored.
    const uint64_t bytes = static_cast<uint64_t>(p.rows) * static_cast<uint64_t>(p.columns) * sample;
    for (size_t k = 0; k < images; ++k) {
        if (p.shift_index[k] < 0 || p.shift_index[k] >= p.shift_count) {
            norva_log_error() << name << ": image " << static_cast<long long>(k) << " has shift index "
                              << p.shift_index[k] << " of " << p.shift_count << " shifts" << norva_log_eol;
            return -1;
        }
        const base_memory_class* buffer = p.pixel_buffers[k].get();
        if (!buffer || !buffer->data() || buffer->size() < bytes) {
            norva_log_error() << name << ": image " << static_cast<long long>(k) << " holds "
                              << (buffer ? buffer->size() : 0u) << " bytes, not the "
                              << static_cast<unsigned long long>(bytes) << " of its samples" << norva_log_eol;
            return -1;
        }
    }
    return 0;
}

int image_pasting_class::place_images(const char* name) {
    const image_pasting_parameters& p = parameters_;
    const size_t shifts = static_cast<size_t>(p.shift_count);
    const size_t images = static_cast<size_t>(p.image_count);
    cumulative_row_shifts_ = norva_alloc_buffer<double>(shifts);
    cumulative_column_shifts_ = norva_alloc_buffer<double>(shifts);
    row_offsets_ = norva_alloc_buffer<int32_t>(images);
    column_offsets_ = norva_alloc_buffer<int32_t>(images);
    if (!cumulative_row_shifts_ || !cumulative_column_shifts_ || !row_offsets_ || !column_offsets_) {
        norva_log_error() << name << ": no memory for the offsets of " << p.image_count << " images" << norva_log_eol;
        return -1;
    }
    // Each entry is the running sum including its own shift, so shifts 0, 300, 300 give 0, 300,
    // 600. An image with shift index 2 then lies 600 mm along, which at a spacing of 2 is offset
    // 300.
    double row_sum = 0, column_sum = 0;
    for (size_t i = 0; i < shifts; ++i) {
        cumulative_row_shifts_[i] = row_sum += p.row_shifts[i];
        cumulative_column_shifts_[i] = column_sum += p.column_shifts[i];
    }
    // The maxima start at 0, so with only negative offsets the composite still reaches to offset
    // 0. The minima start at 10000 and can only fall, so no offset is below its minimum and the
    // bases taken from it in paste_all are never negative.
    min_row_offset_ = min_column_offset_ = 10000;
    max_row_offset_ = max_column_offset_ = 0;
    for (size_t k = 0; k < images; ++k) {
        const size_t s = static_cast<size_t>(p.shift_index[k]);
        if (!pixel_offset(cumulative_row_shifts_[s], p.row_spacing, row_offsets_[k]) ||
            !pixel_offset(cumulative_column_shifts_[s], p.column_spacing, column_offsets_[k])) {
            norva_log_error() << name << ": image " << static_cast<long long>(k) << " lies "
                              << cumulative_row_shifts_[s] << " and " << cumulative_column_shifts_[s]
                              << " mm away, past what an offset holds" << norva_log_eol;
            return -1;
        }
        min_row_offset_ = std::min(min_row_offset_, row_offsets_[k]);
        max_row_offset_ = std::max(max_row_offset_, row_offsets_[k]);
        min_column_offset_ = std::min(min_column_offset_, column_offsets_[k]);
        max_column_offset_ = std::max(max_column_offset_, column_offsets_[k]);
    }
    // Measured in stored pixels, although the paste writes at half scale: 512 rows at offsets 0
    // and 300 give a height of 812, while the second image starts at row 150.
    const int64_t width = static_cast<int64_t>(max_column_offset_) + p.columns - min_column_offset_;
    const int64_t height = static_cast<int64_t>(max_row_offset_) + p.rows - min_row_offset_;
    // This test must come before the product below: two factors within 32 bits cannot overflow
    // int64_t.
    if (width > INT32_MAX || height > INT32_MAX) {
        norva_log_error() << name << ": a composite of " << static_cast<long long>(width) << " x "
                          << static_cast<long long>(height) << " is past 32 bits" << norva_log_eol;
        return -1;
    }
    // Header increments far beyond any table's travel would ask for
    // gigabytes the fill then touches: refused before any allocation.
    if (width * height > k_most_composite_samples) {
        norva_log_error() << name << ": a composite of " << static_cast<long long>(width) << " x "
                          << static_cast<long long>(height) << " is more than one pasting shows" << norva_log_eol;
        return -1;
    }
    composite_width_ = static_cast<int32_t>(width);
    composite_height_ = static_cast<int32_t>(height);
    return 0;
}

int image_pasting_class::pasting_image() {
    static const char name[] = "image_pasting_class::pasting_image";
    const image_pasting_parameters& p = parameters_;
    // Cleared first, so that a run that fails or has no images does not leave the previous picture
    // on offer. A null composite is the sign of no picture; the sizes may already be set when a
    // later step fails.
    composite_ = nullptr;
    composite_width_ = composite_height_ = 0;
    images_pasted_ = 0;
    painted_height_ = 0;
    if (p.image_count < 1) return 0;
    if (check_parameters(name) != 0 || place_images(name) != 0) return -1;
    screen_rectangle screen;
    if (get_display_station().get_screen(0, screen) != 0) {
        norva_log_error() << name << ": no screen 0 to take the height limit from" << norva_log_eol;
        return -1;
    }
    void* composite =
        make_2d_array_of_type(p.pixel_type, composite_block_, composite_table_, composite_height_, composite_width_);
    // Each allocation is tried only if the one before succeeded, so the single test of image_
    // covers all three. The row table's byte count fits 32 bits because rows is at most the
    // composite height, itself at most 2^28 after place_images.
    mask_ = composite ? make_2d_array_uint8(mask_block_, mask_table_, composite_height_, composite_width_) : nullptr;
    // The current image's rows are read where its buffer keeps them: a copy
    // of every image would cost as much as the whole paste.
    image_ = mask_ ? image_table_.malloc(static_cast<uint32_t>(static_cast<size_t>(p.rows) * sizeof(void*))) : nullptr;
    if (!image_) {
        norva_log_error() << name << ": no memory for a composite of " << composite_width_ << " x "
                          << composite_height_ << norva_log_eol;
        return -1;
    }
    composite_ = composite;
    // A zero means that no image has written the target yet, so this must come before the paste.
    std::memset(mask_block_.data(), 0, mask_block_.size());
    // The default branch pastes bytes as unsigned, so a new pixel type needs its own case.
    switch (p.pixel_type) {
        case WORK_PIXEL_INT16: paste_all<int16_t>(screen.height); break;
        case WORK_PIXEL_UINT16: paste_all<uint16_t>(screen.height); break;
        case WORK_PIXEL_INT8: paste_all<int8_t>(screen.height); break;
        default: paste_all<uint8_t>(screen.height); break;
    }
    return 0;
}

template <class T>
void image_pasting_class::paste_all(int64_t screen_limit) {
    const image_pasting_parameters& p = parameters_;
    T** composite = static_cast<T**>(composite_);
    void** image_rows = static_cast<void**>(image_);
    T* const* image = static_cast<T* const*>(image_);
    // Filling from the first row's start relies on the rows lying one after another in a single
    // block.
    std::fill_n(composite[0], static_cast<size_t>(composite_width_) * static_cast<size_t>(composite_height_),
                background<T>());
    const bool all_rows = p.pixel_type == WORK_PIXEL_UINT16;
    for (int32_t k = 0; k < p.image_count; ++k) {
        // Tested before painting, and never for the first image, which is shown however tall it
        // is. With 1024 rows, offsets 800 apart and a limit of 1080, the height runs 512, 912,
        // 1312; the fourth image is refused and the message says 3.
        if (k > 0 && painted_height_ >= screen_limit) {
            show_limit_message(k);
            break;
        }
        // The one row table is pointed at the current image's buffer; image is the same table seen
        // as typed rows, so it follows without being set again.
        fill_row_table(image_rows, p.pixel_buffers[static_cast<size_t>(k)]->data(), p.rows, p.columns, sizeof(T));
        // Stored pixel (2t, 2s) lands on row (row base + 2t) / 2 and column
        // (column base + 2s) / 2; both bases are 0 or more.
        const int32_t row_base = (row_offsets_[k] - min_row_offset_) / 2;
        const int32_t column_base = (column_offsets_[k] - min_column_offset_) / 2;
        // Later images cover the first half of their rows only, but for
        // unsigned 16-bit samples.
        const int32_t row_end = k == 0 || all_rows ? p.rows : p.rows - p.rows / 2;
        // With 5 rows the first image reads rows 0, 2 and 4; a later one has row_end 3 and reads
        // rows 0 and 2.
        for (int32_t t = 0; 2 * t < row_end; ++t) {
            const T* in = image[2 * t];
            // No bounds test is needed: the base is at most half the spread of the offsets and t
            // at most half of rows - 1, which together stay below the composite height. The
            // columns follow the same rule.
            T* out = composite[row_base + t] + column_base;
            uint8_t* written = mask_[row_base + t] + column_base;
            for (int32_t s = 0; 2 * s < p.columns; ++s) {
                const T v = in[2 * s];
                // A written target keeps the larger sample; for unsigned
                // 16-bit samples a written 0 gives way as well.
                if (!written[s] || out[s] < v || (all_rows && out[s] == 0)) {
                    out[s] = v;
                    written[s] = 1;
                }
            }
        }
        // Grows by half the step from the previous image, so 512 rows and a step of 300 give 256,
        // then 406. An image placed above the previous one adds nothing. The difference is taken
        // in 64 bits because two int32_t offsets can lie further apart than 32 bits hold.
        if (k == 0)
            painted_height_ = p.rows / 2;
        else if (row_offsets_[k] >= row_offsets_[k - 1])
            painted_height_ += (static_cast<int64_t>(row_offsets_[k]) - row_offsets_[k - 1]) / 2;
        images_pasted_ = k + 1;
    }
}

// Receives the index of the first image left out, which equals the number already pasted.
void image_pasting_class::show_limit_message(int32_t pasted) const {
    char text[96];
    std::snprintf(text, sizeof text, " Too many images selected. Only %-2d first images can be displayed.", pasted);
    norva_string_class title;
    get_string_table().load_string(IMAGE_PASTING_TITLE_TEXT, title);
    messagebox_class box;
    box.show(0, MESSAGE_ICON_INFORMATION, "", "", text, title.text());
}
