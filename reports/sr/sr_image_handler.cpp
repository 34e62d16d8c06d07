/*
 * Turns one image of the study on screen, named by its SOP instance UID, into a JPEG file in the
 * output folder. The UID is checked first, then looked up among all images of the study shown in
 * the screen's top left cell. The image found is rendered to a bitmap at that cell's dimensions,
 * wrapped in an OLE picture and passed to the JPEG tools set up by the constructor. Methods report
 * failure by logging and returning -1, and the caller's path is set only once the file has been
 * written.
 */
#include "reports/sr/sr_image_handler.h"

#include <cstring>
#include <string>

#include "archive/qdz_attribute.h"
#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "display/widgets/widget_image.h"
#include "port/afx/picture.h"
#include "reports/output/image_thumbnail.h"

using namespace port::win;
namespace wk = qdz_well_known;

// Null and empty strings fail. The length limit is tested at index n before the character counts,
// so 64 characters pass and a 65th fails. Letters, slashes, backslashes and colons all fail, so a
// UID that passes cannot add a folder or drive to a file name.
bool sr_uid_is_plain(const char* uid) {
    if (!uid || !*uid) return false;
    size_t n = 0;
    for (const char* p = uid; *p; ++p, ++n)
        if (n >= 64 || !((*p >= '0' && *p <= '9') || *p == '.')) return false;
    return true;
}

// A failure to create the JPEG tools does not stop construction. It is kept in have_tools_, and
// each later write then ends in -1.
dicom_sr_image_handler_class::dicom_sr_image_handler_class(const char* output_folder, int32_t screen_number)
    : screen_number_(screen_number), output_folder_(output_folder ? output_folder : "") {
    static const char name[] = "dicom_sr_image_handler_class::dicom_sr_image_handler_class";
    have_tools_ = jpeg_tools_.create() == 0;
    if (!have_tools_)
        norva_log_error() << name << ": Could not initialize norva_jpeg_tools. Is it registered on the system?"
                          << norva_log_eol;
}

dicom_sr_image_handler_class::~dicom_sr_image_handler_class() = default;

int dicom_sr_image_handler_class::write_jpeg_file_for_uid(const char* uid, norva_string_class& path) {
    static const char name[] = "dicom_sr_image_handler_class::write_jpeg_file_for_uid";
    // The UID becomes a file name: nothing but digits and dots may.
    if (!sr_uid_is_plain(uid)) {
        norva_log_error() << name << ": refused a sop_instance_uid that is not a plain UID ("
                          << static_cast<int32_t>(uid ? std::strlen(uid) : 0) << " characters)" << norva_log_eol;
        return -1;
    }
    image_controller_class* controller = the_image_controller();
    widget_image_ref cell;
    // This cell decides both which study is searched and how large the JPEG will be, so a study
    // must be on display there.
    if (!controller || controller->get_top_left_widget_image(screen_number_, cell) != 0 || !cell) {
        norva_log_error() << name << ": could not get first widget image for screen_number " << screen_number_
                          << norva_log_eol;
        return -1;
    }
    series_image_list images;
    if (controller->gather_all_images_in_study(cell, images) != 0) {
        norva_log_error() << name << ": could not gather all images in study." << norva_log_eol;
        return -1;
    }
    int32_t width = 0, height = 0;
    cell->get_dimensions(width, height);
    image_tree_ref found;
    for (const image_tree_ref& image : images) {
        if (!image) continue;
        const char* own = image->get_image_sop_instance_uid();
        // An image also matches by its original UID, so a report that names the source instance
        // still finds an image carrying a different UID of its own. The first match in list order
        // wins.
        const char* original = image->get_string_attribute(wk::object.original_sop_instance_uid);
        if ((own && std::strcmp(own, uid) == 0) || (original && std::strcmp(original, uid) == 0)) {
            found = image;
            break;
        }
    }
    if (!found) {
        norva_log_error() << name << ": could not find image with sop_instance_uid '" << uid << "'" << norva_log_eol;
        return -1;
    }
    norva_log_debug() << name << ": found image with sop_instance_uid '" << uid << "'" << norva_log_eol;
    // No separator is added, so the output folder must already end in one: "out/" and "1.2.3" give
    // "out/1.2.3.jpeg".
    const std::string file = std::string(output_folder_.text()) + uid + ".jpeg";
    if (write_jpeg_file_from_this_image(found, width, height, norva_wide_string_class(file.c_str())) != 0) {
        norva_log_error() << name << ": could not write jpeg file from image." << norva_log_eol;
        return -1;
    }
    path = file.c_str();
    norva_log_debug() << name << ": wrote jpeg file '" << file << "'" << norva_log_eol;
    return 0;
}

int dicom_sr_image_handler_class::write_jpeg_file_from_this_image(image_tree_ref image, int32_t width, int32_t height,
                                                                  const norva_wide_string_class& path) {
    static const char name[] = "dicom_sr_image_handler_class::write_jpeg_file_from_this_image";
    HBITMAP bitmap{};
    HPALETTE palette{};
    norva_ref_ptr<pixel_info_class> layout(new pixel_info_class);
    int32_t size[2] = {0, 0};
    BITMAPINFOHEADER* header = nullptr;
    void* bits = nullptr;
    int32_t bytes = 0;
    // A zero return with a null bitmap counts as failure too. The palette may have been set by
    // then, so it is freed on this path as well.
    if (bitmap_from_image_tree(image, width, height, bitmap, palette, layout, size, header, bits, bytes, 0) != 0 ||
        !bitmap) {
        norva_log_error() << name << ": Error occured creating bitmap from image tree" << norva_log_eol;
        if (palette) DeleteObject(palette);
        return -1;
    }
    int rc = 0;
    {
        // FALSE leaves ownership of the bitmap and palette with this method. The inner block
        // destroys the holder before the DeleteObject calls below, so the picture never outlives
        // the handles it uses.
        port::afx::CPictureHolder picture;
        if (!picture.CreateFromBitmap(bitmap, palette, FALSE)) {
            norva_log_error() << name << ": Could not create CPictureHolder object" << norva_log_eol;
            rc = -1;
        } else {
            // The holder keeps its own reference; the one handed out goes back here.
            port::com::dispatch* dispatch = picture.GetPictureDispatch();
            // Without the tools the && skips the write, and the case is handled as a failed write,
            // so the dispatch and both handles are still released.
            const bool written = have_tools_ && jpeg_tools_.write_jpeg(path.c_str(), dispatch, 90);
            if (dispatch) dispatch->release();
            if (!written) {
                norva_log_error() << name << ": Could not create jpeg image" << norva_log_eol;
                rc = -1;
            }
        }
    }
    DeleteObject(bitmap);
    if (palette) DeleteObject(palette);
    return rc;
}
