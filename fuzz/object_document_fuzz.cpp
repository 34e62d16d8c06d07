// Object documents from outside text, as the archive hands them to an
// image: the image's element filled into the node, the users' calibrations
// and the summary values read, and the saves written back.
#include "fuzz/fuzz_quiet.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "study/tree_document_handler.h"
#include "study/series_tree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    (void)quiet;
    if (size > 1 << 16 || size < 1) return 0;
    // The first byte picks the frame, the rest is the document.
    const int32_t frame = static_cast<int32_t>(data[0] % 4) - 1;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    norva_ref_ptr<dare_object_document_class> document(new dare_object_document_class);
    if (document->read_from_text(text.c_str()) != 0) return 0;
    qdz_object_class row;
    image_tree_ref image(new image_tree_class(row));
    image->set_frame_number(frame);
    image->get_shared_info()->set_object_document(document);
    qdz_dicom_tree_document_handler_class handler(document);
    handler.load_image_from_document(*image, nullptr);
    for (const char* user : {"", "DOCTOR"}) {
        norva_ref_ptr<image_user_calibration_class> calibration;
        handler.get_image_user_calibration(*image, user, calibration);
    }
    handler.read_summary_study_info(*image);
    handler.save_markup_to_document(*image);
    handler.save_ortho_to_document(*image);
    handler.save_user_calibration_to_document(*image, "DOCTOR");
    norva_string_class out;
    document->write_to_text(out);
    return 0;
}
