// The small click tools on series and studies: the study pin (mode 97),
// tab stops (53), linking series by slice position (134) and splitting a
// multiphasic series into its runs (135); and the demographics notice, a
// hidden dialog that warns once per study whose demographics are unverified
// or inconsistent. Each tool takes the left clicks while it is current; a
// right click returns to the base mode (inherited).
#pragma once
#include <cstdint>
#include <vector>

#include "display/widgets/widget_series.h"
#include "shell/seam/message_box.h"
#include "study/series_tree.h"
#include "tools/modes/controller_mode.h"
#include "tools/wizards/wizard_change_base.h"

enum {
    IMAGE_SELECTION_MODE = 43,
    TAB_STOP_MODE = 53,
    PIN_STUDY_MODE = 97,
    SERIES_LINK_MODE = 37,
    LINK_BY_ATTRIBUTE_MODE = 134,
    MULTIPHASIC_SPLITTING_MODE = 135,
};

class image_selection_dialog_class : public controller_mode_dialog_class {
public:
    int reset_mode() override { return 0; }
    int register_wizard_actions() override;
    // Image scope toggles the clicked cell's selection dot; series or study
    // scope gives the images going with it the clicked dot's new value
    // (recorded as a "select_image" step while a wizard records). 1.
    int image_left_up(int32_t x, int32_t y, int32_t cell) override;
};

// The replayed step: 1 ("true") selects the context's images, 0 clears.
class select_image_wizard_class : public wizard_step<select_image_wizard_class, wizard_change_boolean_class> {
public:
    explicit select_image_wizard_class(int32_t value = 0);
    int get_parameter_count() override { return 1; }
    int get_parameter_type(int32_t) override { return PARAMETER_INTEGER; }
    int specific_apply(wizard_object_lists_ref context) override;
};

class pinnable_study_dialog_class : public controller_mode_dialog_class {
public:
    // 1; -1 when the cell has no study cell above it. A station without a
    // multi-study format shows why nothing is pinned.
    int image_left_up(int32_t x, int32_t y, int32_t cell) override;
};

class tab_dialog_class : public controller_mode_dialog_class {
public:
    int reset_mode() override { return 0; }
    // The clicked image's tab stop toggled: 1.
    int image_left_up(int32_t x, int32_t y, int32_t cell) override;
};

class link_by_attribute_dialog_class : public controller_mode_dialog_class {
public:
    int reset_mode() override { return 0; }
    int register_wizard_actions() override;
    // shared_step(cell, 1), recorded while a wizard records: 1.
    int image_left_up(int32_t x, int32_t y, int32_t cell) override;
    // The link of the cell's series toggled (the same series position on
    // every screen of the slot in series mode 1 with the study-layout
    // flag), the navigation told (1215) and marker 1 shown while linked;
    // with redraw 1 the first cell is drawn at once. 0 (also for an image
    // without a patient-space plane), or -1 (logged).
    static int shared_step(int32_t cell, int32_t redraw);
};

class multiphasic_splitting_dialog_class : public controller_mode_dialog_class {
public:
    int reset_mode() override { return 0; }
    int register_wizard_actions() override;
    // The clicked series split, the patient shown again, the step recorded
    // while a wizard records: 0, or -1 (logged).
    int image_left_up(int32_t x, int32_t y, int32_t cell) override;
    // 0 when the series was split or cannot be (no plane), -1 (logged).
    static int split_step(const series_tree_ref& series);
};

class multiphasic_splitting_wizard_class : public wizard_step<multiphasic_splitting_wizard_class> {
public:
    // Each series cell's study paged to the series, then the series split.
    int specific_apply(wizard_object_lists_ref context) override;
};

class link_by_slice_position_wizard_class : public wizard_step<link_by_slice_position_wizard_class> {
public:
    // shared_step on each series cell's first image cell, without a redraw.
    int specific_apply(wizard_object_lists_ref context) override;
};

// The series link tool (mode 37): a click toggles the link of the image's
// series (over the study's group of screens, as below); linked series page,
// level and magnify together as the link state (key 2157) says.
class series_link_dialog_class : public controller_mode_dialog_class {
public:
    int reset_mode() override { return 0; }
    int register_wizard_actions() override;
    // shared_step(cell, 1), recorded as "link_series" while a wizard
    // records: 1.
    int image_left_up(int32_t x, int32_t y, int32_t cell) override;
    // The user's right for mode 37 on the image first; then the link
    // toggled, the navigation told (1215 {uid, 0}) and marker 1 shown on
    // the reference series' first cell while linked, drawn at once when
    // interactive. 0, or -1 (logged).
    static int shared_step(int32_t uid, int32_t interactive);
};

class link_series_wizard_class : public wizard_step<link_series_wizard_class> {
public:
    // shared_step on each series cell's first image cell, without a redraw.
    int specific_apply(wizard_object_lists_ref context) override;
};

// The link of the series cell toggled, and in series mode 1 with a study
// laid over a group of screens (study mode 1 or 2) the link of the series
// at the same study and series positions on each screen of the group;
// reference is the series on the group's first screen (else the cell). 0,
// or -1 after a line under name.
int toggle_series_link_over_screens(const char* name, int32_t screen, const widget_series_ref& series,
                                    widget_series_ref& reference);

class demographics_notice_dialog_class : public messaging_dialog_class {
public:
    // 1166 reaches display_study, 1169 empties the warned studies.
    demographics_notice_dialog_class();

    // Warns once per study ("F": unverified, "X": inconsistent) on the
    // screens the study mode lets warn; a study met first on another
    // screen is remembered unwarned. 0, or -1 without a study there.
    int display_study(int32_t screen, int32_t study_number = 0);

    const std::vector<long>& warned() const { return warned_studies_; }

private:
    std::vector<long> warned_studies_;
    messagebox_class box_;
};
