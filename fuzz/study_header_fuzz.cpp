// Outside bytes as an image's file: the shared information reads its header
// once and builds the image plane from it against the database's texts, and
// the whole file is read as one data set.
#include "fuzz/fuzz_quiet.h"

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_file.h"
#include "fuzz/study_fuzz_dictionary.h"
#include "study/study_tree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = rq_fuzz_quiet_log();
    static bool loaded = rq_fuzz_load_image_dictionary();
    (void)quiet;
    if (!loaded || size > 1 << 18) return 0;
    static const rq_fuzz_file file(rq_fuzz_path("rq_study_header_fuzz_", ".dcm"));
    if (!file.write(data, size)) return 0;

    norva_ref_ptr<shared_info_class> info(new shared_info_class(31));
    info->set_paths(file.path(), file.path(), 0);
    image_plane_texts texts;
    texts.slice_thickness = "5";
    texts.sop_instance_uid = "1.2.3.1";
    texts.image_position = "-100\\-100\\20";
    texts.image_orientation = "1\\0\\0\\0\\1\\0";
    texts.frame_of_reference_uid = "1.2.3";
    texts.rows = "256";
    texts.columns = "128";
    texts.pixel_spacing = "0.5\\0.7";
    // The plane from the texts first, then again once the header is held.
    info->initialize_image_plane(texts);
    if (info->read_header_at_known_path(nullptr, 1, nullptr) == 0) {
        norva_ref_ptr<image_plane_class> plane;
        info->get_image_plane_class(texts, plane);
        norva_string_class description;
        info->get_derivation_description(nullptr, 1, nullptr, description);
    }
    qdz_object_class row;
    norva_ref_ptr<image_tree_class> image(new image_tree_class(row));
    image->get_shared_info()->set_paths(file.path(), file.path(), 0);
    norva_ref_ptr<dicom_base_data_class> whole;
    norva_string_class syntax;
    if (read_image_ddo(image, whole, syntax) == 0) {
        norva_string_class uid;
        whole->get_string(dicom_string_tag_class(0x0008, 0x0018), uid);
    }
    return 0;
}
