// The wizard mode (operating mode 104): a stored wizard started from a
// toolbar button or the wizard menu runs at once on the screen's selected
// study (one state), or waits, held, for a left click on an image cell (two
// states). The same dialog registers the general wizard actions and, from
// its creation to its destruction, gathers the study positions the display
// shows between the begin and end messages of a display operation, for the
// "study viewed" wizards. The program makes it once, as the step host
// dialog. GUI thread only.
#pragma once
#include <cstdint>

#include "tools/modes/controller_mode.h"
#include "tools/wizards/user_wizard.h"

enum { WIZARD_MODE = 104 };

class wizard_dialog_class : public controller_mode_dialog_class {
public:
    wizard_dialog_class();
    ~wizard_dialog_class() override;

    // The wizard of that number: 0, or -1 (a line) for a number not stored,
    // a context that cannot be set or a mode that cannot be entered; 0 after
    // a line when the screen has no selected study.
    int start_mode(int32_t wizard_number) override;
    int reset_mode() override { return 0; }
    // The general actions (the step-type table): 0.
    int register_wizard_actions() override;
    // Stays registered with the router: the display messages keep coming.
    int stop_mode() override { return 0; }
    int image_left_up(int32_t x, int32_t y, int32_t cell) override;
    int image_right_up(int32_t x, int32_t y, int32_t cell) override;
    int image_left_down(int32_t, int32_t, int32_t) override { return 1; }
    int image_middle_up(int32_t, int32_t, int32_t) override { return 1; }
    int image_mouse_move(int32_t, int32_t, int32_t) override { return 1; }

    const wizard_definition_ref& get_held_wizard() const { return held_wizard; }
    int32_t in_display_operation() const { return display_operation; }

private:
    // A button's or a click's run of the wizard, and its step while a
    // recording goes on.
    void run_and_record(const char* name, const wizard_definition_ref& wizard);

    wizard_definition_ref held_wizard;
    int32_t display_operation = 0;
};
