// The interactive window and level over any bytes: an image's header
// values (bits, slope, intercept), its series' stored range and its value
// range, the screen's image area, then pointer moves, fine steps and an
// accept or a cancel, with the screen side answering as the display's does
// on the image's own record. The ratios, the absolute window and the
// image's window must stay finite, the pointer's ratios within their
// clamps.
#include "fuzz/fuzz_quiet.h"
// Before the study model: the window headers come first.
#include "shell/seam/nt_dialog.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "archive/qdz_object.h"
#include "tools/modes/window_level_interface.h"

namespace {

class bytes {
public:
    bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    template <class T>
    T next() {
        T v{};
        const size_t n = size_ - at_ < sizeof v ? size_ - at_ : sizeof v;
        std::memcpy(&v, data_ + at_, n);
        at_ += n;
        return v;
    }
    bool more() const { return at_ < size_; }

private:
    const uint8_t* data_;
    size_t size_, at_ = 0;
};

// The display's side on the image's record; the pointer is not moved.
class fake_screen : public window_level_interface_class {
public:
    int set_window_level_for_screen_image_list(int32_t, float centre, float width) override {
        presentation_lut_class* record = pointer_image ? pointer_image->get_presentation_lut().get() : nullptr;
        if (!record) return -1;
        record->set_frac_wl(centre, width);
        float c = 0, w = 0;
        if (record->get_frac_wl(c, w) == 0 && std::isfinite(c) && std::isfinite(w)) {
            center_ratio = c;
            width_ratio = w;
        }
        return 0;
    }
    int redraw_list() override { return 0; }
    int refresh_screen_image(widget_image_ref) override { return 0; }
    int set_cursor_position(int32_t, int32_t) override { return 1; }
};

void check(const fake_screen& wl) {
    for (float v : {wl.width_ratio, wl.center_ratio, wl.absolute_width, wl.absolute_center})
        if (!std::isfinite(v)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    if (size > 1 << 10) return 0;
    bytes in(data, size);
    qdz_object_class row;
    image_tree_ref image(new image_tree_class(row));
    norva_ref_ptr<presentation_lut_class> record(new presentation_lut_class(in.next<uint8_t>() % 26));
    record->rescale_slope = in.next<float>();
    record->rescale_intercept = in.next<float>();
    record->is_signed = in.next<uint8_t>() & 1;
    image->set_presentation_lut(record);
    norva_ref_ptr<displayable_image_attributes> attributes(new displayable_image_attributes(400, 40, 400, 40, 0, 0, 0, 0));
    attributes->set_value_range(in.next<int32_t>(), in.next<int32_t>());
    image->set_displayable_image_attributes(attributes);

    fake_screen wl;
    wl.pointer_image = image;
    wl.add_qdz_images({image});
    const int32_t smallest = in.next<int32_t>(), largest = in.next<int32_t>();
    int32_t low = 0, high = 0;
    if (window_level_base_class::dynamic_range_of(smallest, largest, record->rescale_slope, record->rescale_intercept,
                                                  in.next<uint8_t>() & 1, low, high))
        wl.set_dynamic_range(low, high);
    wl.image_area_left = in.next<int16_t>();
    wl.image_area_top = in.next<int16_t>();
    wl.image_area_width = in.next<int16_t>();
    wl.image_area_height = in.next<int16_t>();

    int steps = 0;
    while (in.more() && ++steps < 64) {
        const uint8_t what = in.next<uint8_t>();
        const int32_t x = in.next<int32_t>(), y = in.next<int32_t>();
        if (what % 4 == 0) {
            wl.toggle_window_level_fine_mode(0, x, y, widget_image_ref(), what / 4 % 5);
        } else {
            wl.set_ratios_from_position(x, y, wl.fine_mode);
            // Within the clamps until the record has its say.
            if (wl.image_area_width > 0 && wl.image_area_height > 0)
                for (float r : {wl.width_ratio, wl.center_ratio})
                    if (!(r >= 0.0001f && r < 1.0f)) std::abort();
            wl.set_window_level_for_screen_image_list(0, wl.center_ratio, wl.width_ratio);
        }
        check(wl);
    }
    if (in.next<uint8_t>() & 1)
        wl.accept_window_level_changes();
    else
        wl.cancel_window_level_changes(1);
    if (!std::isfinite(attributes->get_width_fraction()) || !std::isfinite(attributes->get_centre_fraction()))
        std::abort();
    return 0;
}
