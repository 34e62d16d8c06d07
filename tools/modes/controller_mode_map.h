// The toolbar's map to the tools: a button's feature id and the state it
// was clicked with (1 pressed, 0 released, 2 the cursor tool's third) give
// the operating mode and the dialog that serves it (none for a key that only
// names a mode). The main window fills the one map at start-up; the
// toolbar's clicks, wizard steps and tools read it.
#pragma once
#include <cstdint>
#include <map>
#include <utility>

#include "base/norva_refable.h"
#include "tools/modes/controller_mode.h"

class controller_mode_entry : public norva_refable_class {
public:
    controller_mode_entry(int32_t mode, controller_mode_skeleton_class* mode_dialog)
        : operating_mode(mode), dialog(mode_dialog) {}
    int32_t operating_mode;
    // Not owned.
    controller_mode_skeleton_class* dialog;
};

class controller_mode_map_class : public norva_refable_class {
public:
    // A later entry for the key replaces the earlier. 0.
    int insert_controller_mode(int32_t feature, int32_t variant, int32_t mode, controller_mode_skeleton_class* dialog);
    // 1 with the mode; 0 (mode 0, a debug line) for a key not entered.
    int get_controller_mode(int32_t feature, int32_t variant, int32_t& mode) const;
    // 1 with the key's dialog (its window made), or null for a key without
    // one; 0 and null for a key not entered or a window that cannot be made.
    int get_controller_mode_dialog(int32_t feature, int32_t variant, controller_mode_skeleton_class*& out) const;
    // The dialog of the first key (in key order) that serves the mode with
    // a dialog: 1, else 0 and null (no line).
    int get_controller_mode_dialog(int32_t mode, controller_mode_skeleton_class*& out) const;

private:
    std::map<std::pair<int32_t, int32_t>, norva_ref_ptr<controller_mode_entry>> entries_;
};

// The program's map, replaced (the earlier released) at the main window's
// set-up; null before.
norva_ref_ptr<controller_mode_map_class>& the_controller_mode_map();

// A toolbar click the main window does not handle itself: the key's dialog
// started with its mode on the clicked toolbar's screen, or, for a key
// without a dialog released, the base mode back. A mode the user may not
// use is not started (the controller's permit_mode: a line, the button up
// and greyed). 1 when the key is in the map (the click is the map's), 0
// when not.
int start_mode_for_button(int32_t screen, int32_t feature, int32_t variant);
