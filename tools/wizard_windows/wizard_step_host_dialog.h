// The program's one wizard dialog: the wizard mode with three more actions
// registered before the general ones (set_operating_mode, browser,
// export_dcm_image), made on first request and shared by reference. The
// toolbar buttons of wizards, the wizard menus and the start-up reach it.
#pragma once
#include <cstdint>

#include "base/norva_refable.h"
#include "tools/wizard_windows/wizard_dialog.h"
#include "tools/wizards/wizard_change_base.h"

enum { WIZARD_HOST_TEMPLATE = 141 };

class wizard_step_host_dialog_class : public wizard_dialog_class, public norva_refable_class {
public:
    wizard_step_host_dialog_class() { set_dialog_name("wizard_step_host_dialog_class"); }
    ~wizard_step_host_dialog_class() override = default;
    // The three, then the general actions: 0.
    int register_wizard_actions() override;
};
typedef norva_ref_ptr<wizard_step_host_dialog_class> wizard_step_host_dialog_ref;

// Makes the shared dialog on the first call (the program keeps one
// reference), then puts a new reference into out: 0.
int wizard_step_host_dialog_singleton(wizard_step_host_dialog_ref& out);
// The program lets go of its reference (close-down, tests).
void release_wizard_step_host_dialog();

// The operating modes a script may switch to: mode number and text id, in
// the order offered.
struct operating_mode_row {
    int32_t mode, text_id;
};
const operating_mode_row* operating_mode_rows(size_t& count);

class set_operating_mode_wizard_class
    : public wizard_step<set_operating_mode_wizard_class, wizard_change_enumerated_class> {
public:
    explicit set_operating_mode_wizard_class(int32_t mode = 1) { parameters[0].set_integer(mode); }
    int get_parameter_values_list(int32_t index, wizard_parameter_value_list& out) override;
    // 0 leaves the display (the script stops: -1); 13 and 62 are their
    // buttons' clicks; any other starts its tool once the user may use it
    // on the selected study (refused: a line, -1).
    int specific_apply(wizard_object_lists_ref context) override;
};

class show_web_browser_wizard_class : public wizard_step<show_web_browser_wizard_class> {
public:
    show_web_browser_wizard_class(const char* location = "", const char* title = "");
    // A page window (template 142) on screen 0 for the location, its
    // "{ACCESSION_NUMBER}" and "{PATIENT_ID}" the context study's, encoded.
    int specific_apply(wizard_object_lists_ref context) override;
};

class export_dcm_image_wizard_class : public wizard_step<export_dcm_image_wizard_class> {
public:
    explicit export_dcm_image_wizard_class(const char* location = "");
    // The clicked image's header file, read through the file opener in
    // pieces of 131072 bytes, into the location below the wizards' output
    // folder: written beside it and renamed into place, nothing left on a
    // failure.
    int specific_apply(wizard_object_lists_ref context) override;
};
