// One change of display geometry over a set of images: a collimation
// rectangle, a smooth rotation, a quarter turn or flip, or the geometry the
// images were stored with. Collimation, smooth rotation and turns are one
// undo action each and redisplay the screen's cells; the reset records
// its entries into the caller's action and leaves the redisplay to it.
// The image controller holds the one object, which start-up's maker gives
// it. GUI thread only.
#pragma once
#include <cstdint>
#include <vector>

#include "display/controller/image_controller.h"
#include "display/widgets/widget_base.h"
#include "study/series_tree.h"

// The first element of a list that is not empty, as a new reference: 0, or
// -1 for an empty list (out untouched).
template <class T>
int ref_ptr_list_front(const std::vector<norva_ref_ptr<T>>& list, norva_ref_ptr<T>& out) {
    if (list.empty()) return -1;
    out = list.front();
    return 0;
}

// The save-state kinds the operations report with 1198.
enum { GEOMETRY_CHANGE_KIND = 64, MARKUP_CHANGE_KIND = 65 };
// The screen formats whose displayables a turned image marks.
enum { GEOMETRY_SCREEN_FORMATS = 200 };

class geometry_base_class : public controller_companion_class {
public:
    geometry_base_class() = default;
    ~geometry_base_class() override = default;

    // Every image collimated to the rectangle (mode 1), shown again and
    // reported as a markup change. 0 or -1.
    int perform_collimate(int32_t screen, widget_list& screen_images, const series_image_list& images, int32_t x1,
                          int32_t y1, int32_t x2, int32_t y2, float angle);
    // The angle added to every image's smooth rotation, shown again and
    // reported as a geometry change. 0 or -1.
    int perform_smooth_rotation(int32_t screen, widget_list& screen_images, const series_image_list& images,
                                float angle);
    // The angle added to every image's smooth rotation (single precision;
    // a sum inside (-1, 1) is no rotation); nothing shown. 0.
    int add_smooth_rotation(const series_image_list& images, float angle);
    // The turn or flip code applied to every image and the cells shown
    // again; nothing reported (the tool does). 0 or -1.
    int perform_geometry(int32_t screen, widget_list& screen_images, const series_image_list& images,
                         int32_t code);
    // Every image back to its stored geometry and smooth rotation, its
    // displayables dropped; nothing shown. 0, -1 for an empty list.
    int perform_geometry_reset(const series_image_list& images);
};
typedef norva_ref_ptr<geometry_base_class> geometry_base_ref;

// The controller's object (null before start-up's maker ran).
geometry_base_class* the_geometry_base();
// Fills the controller's maker of the object.
void install_geometry_base();
