// What the image controller asks of the markup engine, which lies above
// it: the engine implements this and is the controller's markup companion.
#pragma once
#include <cstdint>
#include <vector>

#include "base/norva_string.h"
#include "display/controller/image_controller.h"

class markup_engine_interface_class : public controller_companion_class {
public:
    ~markup_engine_interface_class() override = default;
    // Copies the last caption of the cell's image to the series' other
    // images; mode is the operating mode (some tools reach turned images).
    virtual int apply_current_caption_to_series(const series_tree_ref& series, const widget_image_ref& cell,
                                                int32_t screen_format, int32_t mode) = 0;
    // Makes the user's canned texts of the modality current; out their copy.
    virtual int set_markup_text_list(const norva_string_class& user, const norva_string_class& modality,
                                     std::vector<norva_string_class>& out) = 0;
};

// The program's markup companion as the engine's interface; null before
// start-up made it.
markup_engine_interface_class* the_markup_engine();
