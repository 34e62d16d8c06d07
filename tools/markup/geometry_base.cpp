/*
 * Changes the display geometry of a list of images, then has the image controller show the
 * screen's cells again. The collimation, smooth rotation and turn operations share one path: the
 * changes are made inside an undo_group, the group closes, and redisplay runs. Collimation and
 * smooth rotation then go on to report_change, which is reached only when the redisplay succeeded.
 * The reset stands apart, as it opens no group and shows nothing. Null entries in an image list
 * are skipped by each loop.
 */
#include "tools/markup/geometry_base.h"

#include "base/norva_log.h"
#include "display/controller/undo_redo_controller.h"
#include "shell/seam/message_router.h"

namespace {

// Brackets the loop over the images as one undo action.
class undo_group {
public:
    // The controller is looked up once and kept, so that begin_action and end_action reach the
    // same object. With no undo controller both calls are skipped and the image changes still go
    // ahead.
    undo_group() : undo_(the_undo_controller()) {
        if (undo_) undo_->begin_action();
    }
    // Runs when the enclosing block ends, which in the callers is before the redisplay, so an
    // early return after a failed redisplay can't leave the action open.
    ~undo_group() {
        if (undo_) undo_->end_action();
    }

private:
    undo_redo_base* undo_;
};

// A missing controller and a failed redisplay give the same log line and -1. The images keep the
// changes already made to them.
int redisplay(const char* name, int32_t screen, widget_list& cells) {
    image_controller_class* controller = the_image_controller();
    if (!controller || controller->redisplay_screen_image_list(screen, cells) != 0) {
        norva_log_error() << name << ": rotation occured but couldn't redisplay the navigate images" << norva_log_eol;
        return -1;
    }
    return 0;
}

// 1198 with the first image's study and the kind; an empty list reads no
// element and fails as a missing study would.
int report_change(const char* name, const series_image_list& images, int32_t kind) {
    image_controller_class* controller = the_image_controller();
    image_tree_ref first;
    long study_ref = 0;
    // The order matters: the list is tested before its first element is used, and the controller
    // before it is called.
    if (ref_ptr_list_front(images, first) != 0 || !controller ||
        controller->get_study_ref_from_image(first, study_ref) != 0) {
        norva_log_error() << name << ": couldn't grab study ref from qdz image " << norva_log_eol;
        return -1;
    }
    send_message_words(update_save_state_message, {static_cast<int32_t>(study_ref), kind});
    return 0;
}

}  // namespace

// The cast gives null both for an empty slot and for a companion of another type, so callers must
// test the result.
geometry_base_class* the_geometry_base() {
    return dynamic_cast<geometry_base_class*>(get_controller_companions().geometry.get());
}

// Only stores the maker; no object is built until the maker is called.
void install_geometry_base() {
    get_controller_factories().geometry = [] { return controller_companion_ref(new geometry_base_class); };
}

int geometry_base_class::perform_collimate(int32_t screen, widget_list& screen_images,
                                           const series_image_list& images, int32_t x1, int32_t y1, int32_t x2,
                                           int32_t y2, float angle) {
    static const char name[] = "geometry_base_class::perform_collimate";
    if (screen_images.empty() || images.empty())
        norva_log_error() << name << ": trying to do collimation, no images given though." << norva_log_eol;
    if (x1 < 0 || y1 < 0 || x2 < 0 || y2 < 0)
        norva_log_error() << name << ":appears you have a negative collimation coordinate" << norva_log_eol;
    {
        undo_group group;
        for (const image_tree_ref& image : images)
            if (image) image->set_collimation(x1, y1, x2, y2, angle, 1, 1);
    }
    if (redisplay(name, screen, screen_images) != 0) return -1;
    return report_change(name, images, MARKUP_CHANGE_KIND);
}

int geometry_base_class::perform_smooth_rotation(int32_t screen, widget_list& screen_images,
                                                 const series_image_list& images, float angle) {
    static const char name[] = "geometry_base_class::perform_smooth_rotation";
    {
        undo_group group;
        add_smooth_rotation(images, angle);
    }
    if (redisplay(name, screen, screen_images) != 0) return -1;
    return report_change(name, images, GEOMETRY_CHANGE_KIND);
}

int geometry_base_class::add_smooth_rotation(const series_image_list& images, float angle) {
    for (const image_tree_ref& image : images) {
        if (!image) continue;
        // With an angle of 5, an image already turned by 10 goes to 15, while one that is not
        // smooth rotated goes to 5, whatever angle it still holds.
        const float turned = image->is_smooth_rotated() ? image->get_smooth_rotation_angle() + angle : angle;
        image->set_smooth_rotation_angle(turned, 1);
    }
    return 0;
}

int geometry_base_class::perform_geometry(int32_t screen, widget_list& screen_images,
                                          const series_image_list& images, int32_t code) {
    static const char name[] = "geometry_base_class::perform_geometry";
    if (screen_images.empty() || images.empty())
        norva_log_error() << name << ": trying to do geometry, no images given though." << norva_log_eol;
    {
        undo_group group;
        for (const image_tree_ref& image : images)
            if (image) image->set_geometry(code, GEOMETRY_SCREEN_FORMATS);
    }
    return redisplay(name, screen, screen_images);
}

int geometry_base_class::perform_geometry_reset(const series_image_list& images) {
    static const char name[] = "geometry_base_class::perform_geometry_reset";
    if (images.empty()) {
        norva_log_error() << name << ": trying to do geometry, no images given though." << norva_log_eol;
        return -1;
    }
    for (const image_tree_ref& image : images) {
        if (!image) continue;
        image->reset_smooth_rotation();
        // The code comes from the image itself, so images stored with different geometries each go
        // back to their own.
        image->reset_geometry(image->get_original_geometry());
        image->remove_all_children();
    }
    return 0;
}
