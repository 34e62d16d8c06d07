/*
 * Keeps the magnification state of one image view and works out the level to show. A stored level
 * below 0.001 means automatic: the fixed level is used if set, then the minimum level, then the
 * scale factor of the image-server request. The setters refuse negative levels and leave the
 * stored value unchanged.
 */
#include "study/displayable_image.h"

#include "base/norva_log.h"

namespace {
// Levels below this mean the display chooses.
const float automatic_level = 0.001f;
}

displayable_image_class::displayable_image_class(int32_t format) : screen_format(format) {}

// The attachments end up shared by both objects. The text block, special caption, their switches
// and the rotation scale are not copied, so the target keeps its own.
int displayable_image_class::copy_from(const displayable_image_class& other) {
    screen_format = other.screen_format;
    display_value_a = other.display_value_a;
    // Reset to its initial value, not taken from the other object.
    display_value_b = -1;
    magnification_level = other.magnification_level;
    minimum_magnification_level = other.minimum_magnification_level;
    magnification_step = other.magnification_step;
    fixed_magnification_level = other.fixed_magnification_level;
    dropped_to_automatic = other.dropped_to_automatic;
    view_center_x = other.view_center_x;
    view_center_y = other.view_center_y;
    display_flag = other.display_flag;
    request.release();
    second_request.release();
    attachment_a = other.attachment_a;
    attachment_b = other.attachment_b;
    display_pair[0] = other.display_pair[0];
    display_pair[1] = other.display_pair[1];
    return 0;
}

// Gives the stored level as it is, so automatic comes back as a value near 0;
// get_current_magnification_level resolves it.
int displayable_image_class::get_magnification_level(float& level) const {
    static const char name[] = "displayable_image_class::get_magnification_level";
    if (magnification_level < 0.0f) {
        norva_log_error() << name << ": Incorrect magnification level" << norva_log_eol;
        return -1;
    }
    level = magnification_level;
    return 0;
}

int displayable_image_class::set_magnification_level(float level) {
    static const char name[] = "displayable_image_class::set_magnification_level";
    if (level < 0.0f) {
        norva_log_error() << name << ": Incorrect magnification level." << norva_log_eol;
        return -1;
    }
    // Must run before the new level is stored, because it compares the two. Going from 1.5 to 0
    // sets the flag to 1; setting 0 again clears it, since the old level is then already
    // automatic.
    dropped_to_automatic = (level < automatic_level && magnification_level > automatic_level) ? 1 : 0;
    magnification_level = level;
    norva_log_debug() << name << ": set mag level " << level << norva_log_eol;
    return 0;
}

int displayable_image_class::get_current_magnification_level(float& level) const {
    static const char name[] = "displayable_image_class::get_current_magnification_level";
    if (magnification_level < 0.0f) {
        norva_log_error() << name << ": incorrect magnification level" << norva_log_eol;
        return -1;
    }
    // With a stored level of 0, no fixed level and a minimum of 0.25, the result is 0.25. A stored
    // 2.0 skips this branch and wins even over a fixed level.
    if (magnification_level < automatic_level) {
        if (fixed_magnification_level != 0.0f)
            level = fixed_magnification_level;
        else
            get_minimum_magnification_level(level);
        return 0;
    }
    level = magnification_level;
    return 0;
}

int displayable_image_class::get_minimum_magnification_level(float& level) const {
    static const char name[] = "displayable_image_class::get_minimum_magnification_level";
    if (fixed_magnification_level != 0.0f) {
        level = fixed_magnification_level;
        return 0;
    }
    // A minimum below 0.001 counts as not set.
    if (minimum_magnification_level >= automatic_level) {
        level = minimum_magnification_level;
        return 0;
    }
    // Returns success with level 0 when no scale is known yet, so callers must be ready for zero,
    // for instance before dividing by it.
    if (!request) {
        norva_log_debug() << name << ": null is_request, returning zero" << norva_log_eol;
        level = 0.0f;
        return 0;
    }
    float factor = 0.0f;
    if (request->get_scale_factor(&factor) != 0) {
        norva_log_debug() << name << ": could not get scaling factor, returning zero" << norva_log_eol;
        level = 0.0f;
        return 0;
    }
    level = factor;
    return 0;
}

int displayable_image_class::set_minimum_magnification_level(float level) {
    static const char name[] = "displayable_image_class::set_minimum_magnification_level";
    // Zero is accepted and puts the minimum back to not set.
    if (level < 0.0f) {
        norva_log_error() << name << ": Incorrect minimum magnification level." << norva_log_eol;
        return -1;
    }
    minimum_magnification_level = level;
    return 0;
}
