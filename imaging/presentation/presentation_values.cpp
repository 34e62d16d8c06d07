/*
 * Defines what a copy of an image's presentation values or subtraction record takes over and what
 * starts afresh, how an unset value range is recognised, and how mask items are freed.
 */
#include "imaging/presentation/presentation_values.h"

displayable_image_attributes::displayable_image_attributes(int32_t width, int32_t centre, int32_t initial_width,
                                                           int32_t initial_centre, float width_fraction,
                                                           float centre_fraction, int32_t inverted,
                                                           int32_t stored_inverted)
    : window_width_(width),
      window_center_(centre),
      initial_window_width_(initial_width),
      initial_window_center_(initial_centre),
      width_fraction_(width_fraction),
      centre_fraction_(centre_fraction),
      inverted_(inverted),
      stored_inverted_(stored_inverted) {}

// The base is default-constructed, so the copy does not take over the original's reference count.
// A new field has to be listed here, or copies silently get its default.
displayable_image_attributes::displayable_image_attributes(const displayable_image_attributes& o)
    : norva_refable_class(),
      window_width_(o.window_width_),
      window_center_(o.window_center_),
      initial_window_width_(o.initial_window_width_),
      initial_window_center_(o.initial_window_center_),
      width_fraction_(o.width_fraction_),
      centre_fraction_(o.centre_fraction_),
      inverted_(o.inverted_),
      stored_inverted_(o.stored_inverted_),
      palette_(o.palette_),
      apply_fractions_(o.apply_fractions_) {}

int displayable_image_attributes::set_value_range(int32_t lowest, int32_t highest) {
    value_range_lowest_ = lowest;
    value_range_highest_ = highest;
    return 0;
}

// Equal ends mean unset, so storing 5 and 5 clears the range. The outputs are then left untouched.
int displayable_image_attributes::get_value_range(int32_t& lowest, int32_t& highest) const {
    if (value_range_lowest_ == value_range_highest_) return -1;
    lowest = value_range_lowest_;
    highest = value_range_highest_;
    return 0;
}

dsa_info_class::dsa_info_class(const dsa_info_class& o)
    : norva_refable_class(),
      mask_image_(o.mask_image_),
      first_shift_(o.first_shift_),
      second_shift_(o.second_shift_),
      weight_(o.weight_) {
    for (int i = 0; i < DSA_SUBTRACTION_SETTINGS; ++i) subtraction_settings[i] = o.subtraction_settings[i];
    // Has to follow the loop, which would otherwise copy the old setting back.
    subtraction_settings[1] = 0;
}

dsa_info_class::~dsa_info_class() {
    mask_image_.reset();
    clear_mask_items();
}

// add_mask_item() pushes only mask_item_node objects, which makes the cast valid. Each node leaves
// the list before it is deleted, and its destructor releases the item's reference.
void dsa_info_class::clear_mask_items() {
    while (norva_listable_class* node = mask_items_.remove_first()) delete static_cast<mask_item_node*>(node);
}
