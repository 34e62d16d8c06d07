// The eraser and the erase operations other tools clean up with.
#include <cmath>

#include "base/norva_log.h"
#include "display/canvas/canvas_widget_functions.h"
#include "tools/markup/display_markup.h"

// Removes captions from an image, either by a click near one or by taking the last in the list.
// The eraser works in steps: the first click raises eraser_in_progress and shows one square per
// caption, and each later click erases the caption whose control point is nearest, until none is
// left. Three of the four erase paths go through erase_at, which pairs the deletion with its undo
// entry; erase_last_spline_caption deletes directly and stores none. The owner test lets an empty
// owner match every caption, and remove_last_caption_on_image does not apply it.
bool display_markup_class::owner_passes(const base_caption_item_class& item, const norva_string_class& owner) {
    if (owner.length() == 0) return true;
    norva_string_class who;
    item.get_owner(who);
    return who == owner;  // the string class compares without case
}

// Needs a non-null selected_image and a reference to the item held by the caller, because after
// the deletion that reference is what the undo entry, or the way back into the list, is made from.
int display_markup_class::erase_at(const char* name, int32_t index,
                                   const norva_ref_ptr<base_caption_item_class>& item) {
    const norva_ref_ptr<caption_class> list = selected_image->get_markup_list();
    if (list->delete_caption(index) != 0) {
        norva_log_error() << name << ": could not delete caption " << index << norva_log_eol;
        return -1;
    }
    if (undo_for_erase_item(selected_image, index, item) != 0) {
        norva_log_error() << name << ": could not save information for undo" << norva_log_eol;
        // Without an undo entry the deletion is taken back: the caption returns to its old index,
        // so the captions after it keep their positions too.
        list->add_a_caption(item, index);
        return -1;
    }
    // Set here as well as in the undo code, because undo_for_erase_item returns 0 early for some
    // captions without marking the image.
    selected_image->set_markup_changed(1);
    return 0;
}

int display_markup_class::perform_eraser_select(int32_t, int32_t x, int32_t y, widget_image_ref cell,
                                                int32_t screen_format, norva_string_class owner) {
    static const char name[] = "display_markup_class::perform_eraser_select";
    // A click on another cell ends the running erase, but there is no return: after the reset the
    // same click is examined again below.
    if (eraser_in_progress && refs_differ(cell, selected_widget_image)) {
        norva_log_info() << name << ": selected image was not the same one for this erase" << norva_log_eol;
        if (canvas) set_widget_caption_cleared(canvas.get(), handle_overlay);
        reset_markup_state();
    }
    if (eraser_in_progress) {
        if (!selected_image || !selected_image->get_markup_list()) {
            norva_log_debug() << name << ": no caption to delete" << norva_log_eol;
            reset_markup_state();
            return 0;
        }
        if (selected_image->get_markup_list()->get_number_of_captions() < 1) {
            norva_log_info() << name << ": No captions to erase in image" << norva_log_eol;
            cancel_drawing();
            reset_markup_state();
            return 0;
        }
        // The result is not used; what decides is how many captions remain. While there are some,
        // the eraser stays active for the next click, and with none left the drawing is cancelled.
        erase_selected_caption(x, y, owner);
        if (selected_image && selected_image->get_markup_list() &&
            selected_image->get_markup_list()->get_number_of_captions() > 0)
            return 0;
        cancel_drawing();
        return 0;
    }
    if (create_image_objects(cell, screen_format) != 0) {
        norva_log_error() << name << ": could not create image objects" << norva_log_eol;
        return -1;
    }
    if (!selected_image->get_markup_list()) {
        norva_log_debug() << name << ": no caption to delete" << norva_log_eol;
        reset_markup_state();
        return 0;
    }
    eraser_in_progress = 1;
    const int32_t n = selected_image->get_markup_list()->get_number_of_captions();
    if (n < 1) {
        norva_log_info() << name << ": No captions to erase in image" << norva_log_eol;
        reset_markup_state();
        return 0;
    }
    // With a single caption there is nothing to choose, so this first click erases it wherever it
    // landed, provided the owner matches.
    if (n == 1) {
        if (erase_only_caption(owner) != 0) {
            norva_log_error() << name << ": could not erase last caption" << norva_log_eol;
            return -1;
        }
        return 0;
    }
    // Has to come before the squares, since create_caption_squares takes its items from the
    // overlay and not from the image's list.
    refresh_image_captions(0);
    if (create_caption_squares(owner) != 0) {
        norva_log_error() << name << ": could not create caption squares" << norva_log_eol;
        return -1;
    }
    return 0;
}

int display_markup_class::erase_selected_caption(int32_t x, int32_t y, norva_string_class owner) {
    static const char name[] = "display_markup_class::erase_selected_caption";
    const norva_ref_ptr<caption_class> list = selected_image ? selected_image->get_markup_list()
                                                             : norva_ref_ptr<caption_class>();
    if (!list) {
        norva_log_info() << name << ": no caption to delete" << norva_log_eol;
        return -1;
    }
    const int32_t n = list->get_number_of_captions();
    if (n < 1) {
        norva_log_info() << name << ": no caption items to delete" << norva_log_eol;
        return -1;
    }
    int32_t px = 0, py = 0;
    canvas_pixel(x, y, px, py);
    // Starts above any distance expected on an image, so the first caption that passes the owner
    // test becomes the candidate.
    float best = 9999999.0f;
    int32_t best_index = -1;
    norva_ref_ptr<base_caption_item_class> best_item;
    for (int32_t i = 0; i < n; ++i) {
        norva_ref_ptr<base_caption_item_class> item;
        if (list->get_caption(i, item) != 0 || !item) {
            norva_log_error() << name << ": problem getting markup caption item." << norva_log_eol;
            return -1;
        }
        if (!owner_passes(*item, owner)) continue;
        int32_t cx = 0, cy = 0;
        if (get_control_point(item, cx, cy) != 0) {
            norva_log_error() << name << ": problem getting caption item control point " << i
                              << " from caption list of " << n << " items" << norva_log_eol;
            return -1;
        }
        // Only one point per caption is compared, the same one its square is drawn around. With a
        // click at (100, 100), a control point at (103, 104) is 5 away and beats one at (110,
        // 100), which is 10 away. On a tie the earlier caption stays.
        const float d = std::sqrt(static_cast<float>((cx - px) * (cx - px) + (cy - py) * (cy - py)));
        if (d < best) {
            best = d;
            best_index = i;
            best_item = item;
        }
    }
    if (best_index < 0) {
        norva_log_error() << name << ": could not find closest handle" << norva_log_eol;
        return -1;
    }
    if (erase_at(name, best_index, best_item) != 0) return -1;
    // The spline is already out of the list, but best_item still refers to it. A failure is only
    // logged, because the erase itself is done and the display still has to be brought up to date.
    if (best_item->get_caption_type() == CAPTION_TYPE_SPLINE &&
        set_spline_volumes(selected_image, norva_ref_ptr<caption_spline_class>(
                                               static_cast<caption_spline_class*>(best_item.get())),
                           1) != 0)
        norva_log_error() << name << ": could not set_spline_volume" << norva_log_eol;
    refresh_image_captions(0);
    if (canvas) {
        // The old squares include the erased caption's, and with an empty list no new ones are
        // made, so the overlay is cleared first.
        set_widget_caption_cleared(canvas.get(), handle_overlay);
        if (list->get_number_of_captions() > 0) create_caption_squares(owner);
        force_widget_redraw(canvas.get());
    }
    return 0;
}

// Erases the last caption in the list and does not check that it is the only one. No image, an
// empty list or another owner gives 0, a missing list gives -1.
int display_markup_class::erase_only_caption(norva_string_class owner) {
    static const char name[] = "display_markup_class::erase_only_caption";
    if (!selected_image) {
        norva_log_debug() << name << ": selected_image does not exist" << norva_log_eol;
        return 0;
    }
    const norva_ref_ptr<caption_class> list = selected_image->get_markup_list();
    if (!list) {
        norva_log_info() << name << ": no caption to delete" << norva_log_eol;
        return -1;
    }
    const int32_t n = list->get_number_of_captions();
    if (n < 1) {
        norva_log_info() << name << ": no caption items to delete" << norva_log_eol;
        return 0;
    }
    norva_ref_ptr<base_caption_item_class> item;
    if (list->get_caption(n - 1, item) != 0 || !item) {
        norva_log_error() << name << ": could not get last caption item" << norva_log_eol;
        return -1;
    }
    if (!owner_passes(*item, owner)) return 0;
    if (erase_at(name, n - 1, item) != 0) return -1;
    if (item->get_caption_type() == CAPTION_TYPE_SPLINE &&
        set_spline_volumes(selected_image,
                           norva_ref_ptr<caption_spline_class>(static_cast<caption_spline_class*>(item.get())),
                           1) != 0) {
        norva_log_error() << name << ": could not set_spline_volume" << norva_log_eol;
        return -1;
    }
    refresh_image_captions(0);
    if (canvas) {
        set_widget_caption_cleared(canvas.get(), handle_overlay);
        if (list->get_number_of_captions() > 0) create_caption_squares(owner);
        force_widget_redraw(canvas.get());
    }
    return 0;
}

// Works on the image passed in, not on selected_image, and neither stores an undo entry nor
// redraws. It deletes only if the very last caption is a spline of the given group; otherwise it
// returns 0 and changes nothing.
int display_markup_class::erase_last_spline_caption(image_tree_ref image, int32_t group) {
    static const char name[] = "display_markup_class::erase_last_spline_caption";
    if (!image || !image->get_markup_list()) return 0;
    const norva_ref_ptr<caption_class> list = image->get_markup_list();
    const int32_t n = list->get_number_of_captions();
    if (n < 1) return 0;
    norva_ref_ptr<base_caption_item_class> item;
    if (list->get_caption(n - 1, item) != 0 || !item) {
        norva_log_error() << name << ": could not get last caption " << norva_log_eol;
        return -1;
    }
    if (item->get_caption_type() == CAPTION_TYPE_SPLINE &&
        static_cast<caption_spline_class&>(*item).get_group_num() == group)
        return list->delete_caption(n - 1) == 0 ? 0 : -1;
    return 0;
}

// Resets the markup state before looking at the cell, so no running edit or erase is carried over.
// The three unnamed arguments have no influence on which caption goes.
int display_markup_class::remove_last_caption_on_image(int32_t, int32_t, int32_t, widget_image_ref cell,
                                                       int32_t screen_format) {
    static const char name[] = "display_markup_class::remove_last_caption_on_image";
    reset_markup_state();
    if (create_image_objects(cell, screen_format) != 0) {
        norva_log_error() << name << ": could not create image objects" << norva_log_eol;
        return -1;
    }
    const norva_ref_ptr<caption_class> list = selected_image->get_markup_list();
    if (!list) {
        norva_log_debug() << name << ": no caption to delete" << norva_log_eol;
        reset_markup_state();
        return 0;
    }
    const int32_t n = list->get_number_of_captions();
    if (n < 1) {
        norva_log_info() << name << ": No captions to erase in image" << norva_log_eol;
        reset_markup_state();
        return 0;
    }
    norva_ref_ptr<base_caption_item_class> item;
    if (list->get_caption(n - 1, item) != 0 || !item) {
        norva_log_error() << name << ": could not get last caption item" << norva_log_eol;
        return -1;
    }
    if (erase_at(name, n - 1, item) != 0) return -1;
    refresh_image_captions(0);
    if (canvas) force_widget_redraw(canvas.get());
    return 0;
}
