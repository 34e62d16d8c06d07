// The window-side object of the user's rights: keeps every mode's button
// enabled on all toolbars as the user may use the mode, whenever the shown
// patient, study or selection changes, and tells the customisation pages
// whether a button may be offered. GUI thread only.
#pragma once
#include <cstdint>

#include "shell/seam/access_control.h"

class access_control_interface_class : public access_control_class {
public:
    access_control_interface_class();

    // The enabled flag of every mode's button (modes 54 and 55 and modes
    // without a button left alone) set on all toolbars through the main
    // window: the number of mode table entries.
    int update_context_toolbar_for_visible_studies() override;
    // 1 when the button may be offered for the modality and body part, 0
    // when not; a button of no mode always is.
    int check_button_access(int32_t button_id, const char* modality, const char* body_part);
    // 1 when the user may use the mode at all, else 0.
    int is_feature_allowed(int32_t mode) { return check_mode_access(mode, RIGHT_ANY) == 1 ? 1 : 0; }

    // A new patient or study shown, the selected study or the study
    // positions changed: the buttons follow the rights (1).
    bool take_internal_message(port::win::UINT message, port::win::WPARAM w, port::win::LPARAM l,
                               port::win::LRESULT* result) override;

};
