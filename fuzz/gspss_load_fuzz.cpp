// Presentation states from outside bytes: every file the reader takes goes
// through the factory, and every state it keeps answers its getters for the
// images it names and for others.
#include "fuzz/fuzz_quiet.h"

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_file.h"

#include "dicom/toolkit/dtk_ddo.h"
#include "markup/captions/gspss_factory.h"

namespace {

void ask(const gspss_class& state, const norva_string_class& uid, int32_t frame) {
    norva_ref_ptr<presentation_lut_class> record;
    int32_t no_voi = 0;
    for (int32_t is_signed = 0; is_signed < 2; ++is_signed)
        state.get_presentation_lut(record, no_voi, 12, is_signed, uid, frame);
    norva_ref_ptr<canvas_zoom_info_class> zoom;
    state.get_zoom_info(zoom, uid, frame);
    norva_ref_ptr<caption_class> captions;
    state.get_pixel_captions(captions, uid, frame);
    state.get_display_captions(captions, uid, frame);
    norva_ref_ptr<image_shutter_class> shutter;
    state.get_shutter(shutter);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    if (size > 1 << 16) return 0;
    static const rq_fuzz_file file(rq_fuzz_path("gspss_load_fuzz_", ".dcm"));
    if (!file.write(data, size)) return 0;
    dtk_ddo_class ddo;
    if (ddo.read(file.path()) != DTK_OK || !ddo.get_data_object()) return 0;
    gspss_factory_class factory;
    // Twice: the second replaces the first.
    for (int n = 0; n < 2; ++n)
        if (factory.load_and_add(*ddo.get_data_object()) != 0) return 0;
    if (factory.get_states().size() != 1) __builtin_trap();
    const gspss_class& state = *factory.get_states()[0];
    ask(state, "", 1);
    if (state.referenced_series)
        for (const auto& series : state.referenced_series->items)
            if (series)
                for (const auto& image : series->images)
                    if (image) ask(state, image->sop_instance_uid, image->frame);
    return 0;
}
