// The JPEG files of the images a structured report refers to: found among
// the images of the study in the first cell of a screen, drawn at that
// cell's size and written by the JPEG tools at quality 90.
#pragma once
#include <cstdint>

#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "base/norva_wide_string.h"
#include "reports/output/jpeg_tools.h"
#include "study/image_tree.h"
#include "study/series_tree.h"

// True for 1 to 64 digits and dots: the only UIDs that may name a file or
// reach a query text.
bool sr_uid_is_plain(const char* uid);

class dicom_sr_image_handler_class : public norva_refable_class {
public:
    dicom_sr_image_handler_class(const char* output_folder, int32_t screen_number);
    ~dicom_sr_image_handler_class();

    // The file for the image whose SOP instance UID (or original one) is
    // uid: output folder + uid + ".jpeg" in path. 0 or -1.
    int write_jpeg_file_for_uid(const char* uid, norva_string_class& path);
    int write_jpeg_file_from_this_image(image_tree_ref image, int32_t width, int32_t height,
                                        const norva_wide_string_class& path);

private:
    jpeg_tools_class jpeg_tools_;
    bool have_tools_ = false;
    int32_t screen_number_;
    norva_string_class output_folder_;
};
