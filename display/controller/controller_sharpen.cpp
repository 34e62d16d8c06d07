/*
 * Sets one sharpen level on a scope of images as a single undoable action and then repaints their
 * cells; the scope is gathered from the clicked cell's screen, or falls back to the image passed
 * in.
 */
#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "display/controller/undo_redo_controller.h"

int image_controller_class::toggle_sharpen_algorithm_on_image(widget_image_ref cell, image_tree_ref image,
                                                              int32_t level) {
    static const char name[] = "image_controller_class::toggle_sharpen_algorithm_on_image";
    int32_t screen = 0;
    widget_list cells;
    series_image_list images;
    if (cell && cell->get_image_widget_screen(screen) == 0) {
        // A failed gather leaves the clicked image alone to change.
        if (gather_screen_images_given_image(screen, cell, cells, 0) != 0 ||
            gather_screen_images_given_image(screen, cell, images, 0) != 0) {
            norva_log_error() << name << ": could not gather the images of the scope" << norva_log_eol;
            cells.clear();
            images.clear();
        }
    }
    // The list is empty here without a cell or its screen, or when the gather failed or found
    // nothing. The cell is listed with the image so that the redisplay below still reaches it.
    if (images.empty() && image) {
        images.push_back(image);
        if (cell) cells.push_back(cell);
    }
    if (images.empty()) {
        norva_log_error() << name << ": no valid images to sharpen" << norva_log_eol;
        return -1;
    }
    undo_redo_controller_class* undo = the_undo_controller();
    if (undo) undo->begin_action();
    for (const image_tree_ref& each : images)
        if (each) each->set_sharpen_level(level);
    if (undo) undo->end_action();
    norva_log_info() << name << ": level " << level << " on " << images.size() << " images" << norva_log_eol;
    // Without a cell the level is set but nothing is repainted, and that still counts as success.
    if (!cells.empty() && redisplay_screen_image_list(screen, cells) != 0) {
        norva_log_error() << name << ": could not redisplay the sharpened images" << norva_log_eol;
        return -1;
    }
    return 0;
}
