// The navigation's wizard steps: page (Percent), page_to_position
// (Position, counting from 1), nav_images, nav_series, nav_studies,
// nav_patients and move_to_selection. Each pages through the
// NavigateController (or the controller and the engine for studies and
// patients) on the context it is given.
#pragma once
#include <cstdint>

#include "tools/wizards/wizard_change_base.h"

class page_by_percent_wizard_class : public wizard_step<page_by_percent_wizard_class> {
public:
    explicit page_by_percent_wizard_class(int32_t percent = 50);
    int specific_apply(wizard_object_lists_ref context) override;
};

class page_by_image_wizard_class : public wizard_step<page_by_image_wizard_class> {
public:
    explicit page_by_image_wizard_class(int32_t position = 1);
    int specific_apply(wizard_object_lists_ref context) override;
};

// Five text parameters: direction, unit.
class nav_images_wizard_class : public wizard_step<nav_images_wizard_class, wizard_change_string_class> {
public:
    int specific_apply(wizard_object_lists_ref context) override;
};

class nav_series_wizard_class : public wizard_step<nav_series_wizard_class, wizard_change_string_class> {
public:
    int specific_apply(wizard_object_lists_ref context) override;
};

// Parameter 1 the screen counted from 1, parameter 2 the direction.
class nav_studies_wizard_class : public wizard_step<nav_studies_wizard_class> {
public:
    nav_studies_wizard_class();
    int specific_apply(wizard_object_lists_ref context) override;
};

class nav_patients_wizard_class : public wizard_step<nav_patients_wizard_class> {
public:
    nav_patients_wizard_class();
    int specific_apply(wizard_object_lists_ref context) override;
};

class move_to_selection_wizard_class : public wizard_step<move_to_selection_wizard_class> {
public:
    int specific_apply(wizard_object_lists_ref context) override;
};

// The seven actions with the program's wizard master: 0, or the number
// that failed.
int register_navigation_wizard_actions();
