#include "tools/modes/cell_image_source.h"

#include <cmath>

#include "dicom/data/dicom_data.h"
#include "dicom/data/dicom_tags.h"
#include "display/controller/image_controller.h"
#include "study/displayable_image.h"
#include "study/shared_info.h"

namespace {

int cell_image(int32_t uid, int32_t& screen, image_tree_ref& image) {
    image_controller_class* controller = the_image_controller();
    int32_t index = 0;
    widget_image_ref cell;
    if (!controller || controller->get_widget_image_by_uid(uid, &screen, &index, cell) != 0 || !cell ||
        cell->get_associated_image(image) != 0 || !image)
        return -1;
    return 0;
}

}  // namespace

dicom_base_data_class* image_header(image_tree_class& image) {
    const norva_ref_ptr<shared_info_class>& shared = image.get_shared_info();
    if (shared && shared->get_header()) return shared->get_header();
    // A cell set up from the cache alone has not read its header yet.
    const controller_companions& c = get_controller_companions();
    if (image.read_image_header(c.database, c.ae_ref, c.kavro_client.get()) != 0) return nullptr;
    return image.get_shared_info() ? image.get_shared_info()->get_header() : nullptr;
}

int station_cell_image_source::magnification_level(int32_t uid, int32_t* level) {
    int32_t screen = 0, format = 0;
    image_tree_ref image;
    if (cell_image(uid, screen, image) != 0) return -1;
    norva_ref_ptr<displayable_image_class> shown;
    float magnification = 0;
    if (the_image_controller()->get_current_screen_format(screen, format) != 0 ||
        image->get_displayable_by_screen_format(shown, format) != 0 || !shown ||
        shown->get_magnification_level(magnification) != 0)
        return -2;
    // Any zoom above fit counts: a fraction must not truncate to none.
    *level = static_cast<int32_t>(std::ceil(magnification));
    return 0;
}

int station_cell_image_source::table_increments(int32_t uid) {
    int32_t screen = 0;
    image_tree_ref image;
    if (cell_image(uid, screen, image) != 0) return -1;
    dicom_base_data_class* header = image_header(*image);
    norva_string_class longitudinal, lateral;
    if (!header || header->get_string(DICOM_tag_table_longitudinal_increment, longitudinal) != 0 ||
        header->get_string(DICOM_tag_table_lateral_increment, lateral) != 0)
        return -1;
    return 0;
}

station_cell_image_source& the_cell_image_source() {
    static station_cell_image_source source;
    return source;
}
