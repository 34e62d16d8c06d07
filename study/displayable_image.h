// One screen format's view of an image: magnification, view centre and the
// image-server requests at that size.
#pragma once
#include <cstdint>

#include "imaging/server/ip_image_server_request.h"
#include "markup/captions/caption_list.h"
#include "study/base_tree.h"
#include "study/study_seams.h"

class displayable_image_class : public base_tree_class {
public:
    explicit displayable_image_class(int32_t screen_format);
    ~displayable_image_class() override = default;

    // Requests are never shared: the copy's are released.
    int copy_from(const displayable_image_class& other);

    int get_magnification_level(float& level) const;
    int set_magnification_level(float level);
    int get_current_magnification_level(float& level) const;
    int get_minimum_magnification_level(float& level) const;
    int set_minimum_magnification_level(float level);
    int get_magnification_step(float& step) const {
        step = magnification_step;
        return 0;
    }
    // The step under the name the magnifying glass asks it by.
    int get_magnification_increment(float& step) const { return get_magnification_step(step); }
    float get_view_center_x() const { return view_center_x; }
    float get_view_center_y() const { return view_center_y; }
    int set_view_center_x(float x) {
        view_center_x = x;
        return 0;
    }
    int set_view_center_y(float y) {
        view_center_y = y;
        return 0;
    }
    float get_fixed_magnification_level() const { return fixed_magnification_level; }
    void set_fixed_magnification_level(float level) { fixed_magnification_level = level; }
    int get_dropped_to_automatic() const { return dropped_to_automatic; }
    int32_t get_screen_format() const { return screen_format; }
    void set_display_flag(int32_t flag) { display_flag = flag; }
    int32_t get_display_flag() const { return display_flag; }

    int32_t screen_format;
    int32_t display_value_a = -1;
    int32_t display_value_b = -1;
    norva_ref_ptr<ip_image_server_request_class> request;
    norva_ref_ptr<ip_image_server_request_class> second_request;
    norva_ref_ptr<study_counted_class> attachment_a;
    norva_ref_ptr<study_counted_class> attachment_b;
    int32_t display_pair[2] = {0, 0};
    // What the image cell's set-up keeps per displayable: the demographic
    // text block and the special caption (the scale ruler) it built, the
    // switch that asks for the ruler again, the switch a change of the
    // cell's size sets, and the scale the first smooth turn used.
    norva_ref_ptr<caption_class> text_block;
    norva_ref_ptr<caption_class> special_caption;
    int32_t rebuild_special_caption = 1;
    int32_t size_changed = 0;
    float rotation_scale = 0.0f;

private:
    float magnification_level = 0.0f;
    float minimum_magnification_level = 0.0f;
    // The float nearest the eighth root of 2.
    float magnification_step = 1.0905077f;
    float fixed_magnification_level = 0.0f;
    int32_t dropped_to_automatic = 0;
    float view_center_x = -1.0f;
    float view_center_y = -1.0f;
    int32_t display_flag = 1;
};
