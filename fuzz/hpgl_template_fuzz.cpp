// Implant template text from outside: read by the template reader, then
// placed on an image by an overlay showing every layer, its caption item laid
// out under each image rotation and its markers and insertion axis asked for.
#include "fuzz/fuzz_quiet.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#include "markup/templates/hpgl_reader.h"
#include "markup/templates/ortho_overlay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    if (size > 1 << 20) return 0;
    if (size == 0) return 0;
    norva_ref_ptr<norva_hpgl_class> reader(new norva_hpgl_class());
    reader->process_string(reinterpret_cast<const char*>(data), static_cast<int32_t>(size));
    orthopedic_vector_overlay_class overlay;
    overlay.set_hpgl(reader.get());
    for (int32_t layer = 0; layer < HPGL_PEN_COUNT; ++layer) overlay.set_layer(layer, 1);
    overlay.set_pixel_spacing(0.14, 0.14);
    overlay.set_position(256, 256);
    overlay.set_rotation(0.7);
    norva_ref_ptr<base_caption_item_class> item;
    if (overlay.get_caption_item(item) == 0) {
        const region_rect rect(512, 512, 0, 0);
        for (int32_t kind = 0; kind < 8; ++kind)
            item->setup_object(3, -2, 1.5f, 1.5f, &rect, &rect, 1, nullptr, port::win::TEXTMETRIC{}, 0, 255, nullptr,
                               kind, 512, 512);
    }
    std::vector<caption_point_f> markers;
    overlay.get_point_markers(ORTHO_MARKER_HEAD, markers);
    image_line_class line;
    if (overlay.get_insertion_axis_line(line) == 0) overlay.set_insertion_line_reflection(line);
    array_storage_class<int32_t> availability;
    overlay.get_layer_availability(availability);
    return 0;
}
