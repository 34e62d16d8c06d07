// The scout mode's logic half (operating mode 2, button 2091): it keeps
// the button's highlight and state 2091 in step with whether a shown study
// has a scout, leaves the mode when none has, opens one scout window per
// study cell after each display change through the window half, and
// replays the recorded scout click ("scout_mode"). GUI thread only.
#pragma once
#include <cstdint>

#include "tools/modes/controller_mode.h"
#include "tools/wizards/wizard_change_base.h"

enum { SCOUT_BUTTON = 2091, SCOUT_MODE_TEXT = 1542 };

class scout_mode_dialog_class : public controller_mode_dialog_class {
public:
    scout_mode_dialog_class();
    ~scout_mode_dialog_class() override = default;

    int start_mode(int32_t mode) override;
    int stop_mode() override;
    int register_wizard_actions() override;
    int image_right_up(int32_t x, int32_t y, int32_t cell) override;
    // The scout windows' own tools (window level on the scout, spine
    // labelling) run over the scout mode and keep its windows.
    int mode_change(int32_t new_base, int32_t new_current, int32_t old_base, int32_t old_current) override;

    // 0 when the button follows what is shown; -1 when mode 2 could not
    // be left (logged).
    int check_if_valid_mode();
    // The open windows closed, then one made for each study cell: 0.
    int spawn_dialogs();
    // The replay of a scout click: mode 2 started and a click in the
    // middle of the cell sent to the registered dialogs. 0 or -1.
    int automate_scout(const widget_image_ref& cell);

    // ---- the window half
    // A scout window for the study cell at (screen, position): 0 when one
    // opened, 1 when none did (the cell has no scout to show, or there is
    // no window half), -1 when it could not be made.
    virtual int create_scout_window(int32_t screen, int32_t position) { return 1; }
    virtual int close_scout_windows() { return 0; }

private:
    int32_t active = 0;
};

// "scout_mode": the click on an image that chose a slice on the scout.
class scout_wizard_class : public wizard_step<scout_wizard_class> {
public:
    int specific_apply(wizard_object_lists_ref context) override;
};

// The scout mode's dialog of the program's controller-mode map, or null
// (logged under name).
scout_mode_dialog_class* find_scout_mode_dialog(const char* name);
