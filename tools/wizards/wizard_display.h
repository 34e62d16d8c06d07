// What the wizards use of the display above the study model: the widget
// tree's cells and placements, the controller's gathers, selection and
// current patient, the screen format engine's redisplays and study order,
// the user's rights, and the main window's image handlers and bitmap
// writer. Each is a hook: the defaults answer from what the widget tree, the
// image controller and the screen format engine hold, and the libraries
// that own the rest (and the start-up, for the main window) set their own.
#pragma once
#include <cstdint>
#include <functional>

#include "base/norva_wide_string.h"
#include "display/widgets/widget_image.h"
#include "display/widgets/widget_screen.h"
#include "display/widgets/widget_series.h"
#include "display/widgets/widget_study.h"
#include "study/patient_tree.h"

// Where a study widget sits: its screen, whether its series flow over onto
// further screens, and its study mode (0 one screen, 1 two, 2 all).
struct wizard_screen_placement {
    int32_t screen_number = 0;
    int32_t overflow = 0;
    int32_t study_mode = 0;
};

// The main window's image handlers: (0, x, y, cell value); the wheel
// handler takes the extra value and then the wheel amount as well.
using wizard_image_handler = std::function<int(int32_t, int32_t, int32_t, int32_t)>;
using wizard_wheel_handler = std::function<int(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t)>;

struct wizard_display_hooks {
    // The widget tree. The image an image cell shows: 0, or -1 for an
    // empty cell (default: -1, cells know no image yet).
    std::function<int(const widget_image_ref&, image_tree_ref&)> get_associated_image;
    // Default: the screen of the study widget's screen widget, no overflow,
    // the controller's study mode.
    std::function<int(const widget_study_ref&, wizard_screen_placement&)> get_screen_placement;
    // 1 when the series widget is linked (default 0).
    std::function<int32_t(const widget_series_ref&)> get_link_marker;

    // The image controller. The series widget that stands for an overflow
    // cell's (default -1: no overflow is known).
    std::function<int(const widget_image_ref&, widget_series_ref&)> gather_non_overflow_widget_series;
    // The study widgets of all screens (default: the widget tree's, screen
    // by screen).
    std::function<int(widget_list&)> gather_all_widget_studies;
    // The series widgets of the study widget, or of all studies (study null),
    // only the linked ones with linked_only 1 (default: over the tree).
    std::function<int(const widget_study_ref&, widget_list&, int32_t linked_only)> gather_widget_series_in_study;
    // The selected study widget of a screen (default -1: none).
    std::function<int(int32_t, widget_study_ref&)> get_currently_selected_study;
    // The station's screens (default: the station's count), the screen
    // widget of a screen's current format and the extended screen widget of
    // an extended format number (defaults: the controller's; -1 without).
    std::function<int32_t()> get_number_of_monitors;
    std::function<int(int32_t, widget_screen_ref&)> get_screen_widget;
    std::function<int(int32_t, widget_screen_ref&)> get_extended_screen_widget;
    // The study widget of a screen, screen format and widget number (default:
    // the controller's top-node widget's).
    std::function<int(int32_t, int32_t, int32_t, widget_study_ref&)> get_widget_study;
    // The loaded hierarchy above the patients (default: the controller's).
    std::function<int(base_tree_ref&)> get_image_hierarchy;
    // The current patient (default -1: none known).
    std::function<int(patient_tree_ref&)> get_current_patient;

    // The screen format engine: the patient's study at a position (default:
    // the program's engine's order, else the patient's own), and the three
    // redisplays (default: the program's engine's; -1 without one).
    std::function<int(const patient_tree_ref&, int32_t, study_tree_ref&)> get_patient_study_by_position;
    std::function<int()> refresh_all_screens;
    std::function<int()> automate_redisplay_of_all_studies;
    std::function<int()> automate_redisplay_of_current_patient;
    // Redisplays the study widget with the engine's flags (default -1).
    std::function<int(const widget_study_ref&, int32_t)> redisplay_widget_study;
    // The study widgets of the extended formats of every screen (default:
    // the controller's widget tree).
    std::function<int(widget_list&)> gather_extended_widget_studies;

    // The user's rights: 1 when the mode may be used on the study (default:
    // the shell's access check on the study's status).
    std::function<int(int32_t mode, study_tree_class* study)> check_mode_access_for_study;

    // The main window (set at start-up; without them an event does nothing).
    wizard_image_handler handle_left_down_image, handle_left_up_image, handle_middle_down_image,
        handle_middle_up_image, handle_right_down_image, handle_right_up_image, handle_mouse_move_image;
    wizard_wheel_handler handle_mouse_wheel_image;
    // The screen of the last image mouse move (default none: screen 0).
    std::function<int32_t()> get_pointer_screen;
    // The main window's handle (default 0: none).
    std::function<int64_t()> get_app_window;
    // A key pressed (up 0) or released (up 1) into the station's own input
    // queue (default: port's keyboard event, as an extended key).
    std::function<void(int32_t vk, int32_t up)> send_key_event;
    // The canvas of an image cell: 0 when it has one (default -1).
    std::function<int(const widget_image_ref&)> get_image_display_widget;
    // Writes the cell's canvas as a bitmap file: 0 or -1 (default -1).
    std::function<int(const widget_image_ref&, const norva_wide_string_class&)> write_image_canvas_to_bmp_file;
};

// The hooks in force; reset_wizard_display_hooks puts the defaults back.
wizard_display_hooks& get_wizard_display_hooks();
void reset_wizard_display_hooks();
// The widget tree's and the program's image controller's answers in the
// hooks they own: the cells' images and canvases, the study widgets'
// placements (their screen layouts), the series' selection as the link
// marker, and the controller's gathers, selected study and current patient
// (-1 while there is no controller). Start-up sets them.
void use_controller_display_hooks();

// The program's wizard master behind what the controller and the engine
// call: the triggers, and the state changes recorded as steps. Start-up
// sets them.
void use_wizard_master_hooks();

// The study of the selected study widget of a screen: 0, or -1 when none.
int get_selected_study_tree_for_screen(int32_t screen, study_tree_ref& out);
