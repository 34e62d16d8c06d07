// The presentation-state menu: Shift with a right click on an image cell
// pops up the image's grey-scale presentation states by label ("None"
// first), the one in force radio-checked; a pick applies it (or none) and
// shows that cell again. Registered for the run and deaf to mode changes,
// it sees every right-button-up before the active tool and never consumes
// it. Made once by the main window's table of tool dialogs; GUI thread.
#pragma once
#include <cstdint>
#include <vector>

#include "tools/modes/controller_mode.h"

enum {
    GSPSS_NONE_COMMAND = 34000,
    GSPSS_FIRST_STATE_COMMAND = 34001,
    GSPSS_LAST_COMMAND = 36000,
};

class gspss_selection_dialog_class : public controller_mode_dialog_class {
public:
    gspss_selection_dialog_class();
    ~gspss_selection_dialog_class() override = default;

    // Stays registered whatever the mode: 1.
    int mode_change(int32_t new_base, int32_t new_current, int32_t old_base, int32_t old_current) override;
    int image_right_up(int32_t x, int32_t y, int32_t cell) override { return display_gspss_menu(x, y, cell); }
    // 1 (also without Shift, doing nothing), or -1 when the cell is lost.
    int display_gspss_menu(int32_t x, int32_t y, int32_t cell_uid);
    // A pick of the menu's: 34000 (or out of range) no state, else the k-th.
    using controller_mode_dialog_class::OnCommand;
    void OnCommand(uint32_t id);

    // The menu of the last shown: items and checks as built.
    const std::vector<norva_ref_ptr<gspss_class>>& menu_states() const { return menu_states_; }
    const widget_image_ref& menu_cell() const { return menu_cell_; }

    port::win::LRESULT WindowProc(port::win::UINT message, port::win::WPARAM w, port::win::LPARAM l) override;

protected:
    // Whether Shift is held (the keyboard's state unless a test answers).
    virtual bool shift_down() const;
    // Shows the menu at the screen point, owned by the chooser's window,
    // the pick posted to it; the menu is destroyed by the caller.
    virtual void track_menu(port::win::HMENU menu, int32_t x, int32_t y);
    // The menu built for the image's states: the caller destroys it.
    port::win::HMENU build_menu(const image_tree_ref& image);

private:
    widget_image_ref menu_cell_;
    image_tree_ref menu_image_;
    std::vector<norva_ref_ptr<gspss_class>> menu_states_;
};

// Made under parent and registered with the router for the run. 0 or -1.
int make_gspss_selection_dialog(port::afx::CWnd* parent);
