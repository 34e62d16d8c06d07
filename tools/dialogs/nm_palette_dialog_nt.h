// The nuclear medicine palette tool, operating mode 95: starting it pops up
// a menu of the 55 pseudo-colour palettes at the pointer (toolbars held
// pinned while it is open); after a choice, each left click gives that
// palette to every image of the screen that shows the clicked one, as one
// undo step, each canvas handed the palette and redrawn. Replayed as the
// "apply_palette" step. Its window (template 141) is never shown: it owns
// the menu and takes its commands.
#pragma once
#include <cstdint>
#include <functional>

#include "display/canvas/canvas_external_palette.h"
#include "imaging/presentation/pseudo_color_palette.h"
#include "port/afx/afx.h"
#include "port/afx/menu.h"
#include "tools/modes/controller_mode.h"
#include "tools/wizards/wizard_change_base.h"

class toolbar_dialog_class;

enum {
    NM_PALETTE_MODE = 95,
    NM_PALETTE_FEATURE = 2225,
    NM_PALETTE_TEMPLATE = 141,
    NM_PALETTE_COUNT = PSEUDO_COLOR_PALETTE_COUNT,
    NM_PALETTE_FIRST_COMMAND = 100,
    NM_PALETTE_LAST_COMMAND = 155,
    NM_PALETTE_STATION_SCREENS = 10,
};

// The record a canvas draws a palette with.
typedef canvas_external_palette_class palette_record_class;

extern const char NM_PALETTE_DIALOG_NAME[];

// The language text of palette number n (0 to 54); 0 outside.
int32_t nm_palette_text_id(int32_t number);
// Items per menu column for a screen and menu item height in pixels: r =
// height / item - 3, 50 when r is not positive (logged under name), then
// spread evenly over the fewest columns.
int32_t nm_palette_rows(int32_t screen_height, int32_t item_height, const char* name);

class nm_palette_dialog_class_nt : public controller_mode_dialog_class {
public:
    enum { IDD = NM_PALETTE_TEMPLATE };
    nm_palette_dialog_class_nt();
    ~nm_palette_dialog_class_nt() override;

    int start_mode(int32_t mode) override;
    int reset_mode() override;
    int register_wizard_actions() override;
    int image_left_up(int32_t x, int32_t y, int32_t cell) override;
    int initialize_palette_menu();
    void OnPaletteCommand(port::win::UINT command);

    // The toolbar of a screen whose scope state the menu holds (null for
    // none); the main window sets it.
    std::function<toolbar_dialog_class*(int32_t screen)> toolbar_of;

    port::afx::CMenu& palette_menu() { return menu_; }
    const norva_ref_ptr<palette_record_class>& current_palette() const { return current_palette_; }
    int32_t palette_chosen = 0;
    int32_t active = 0;

protected:
    // Shows the menu at the pointer; false when it could not be shown.
    virtual bool track_menu();
    DECLARE_MESSAGE_MAP()

private:
    port::afx::CMenu menu_;
    norva_ref_ptr<palette_record_class> current_palette_;
    int32_t saved_scope_states_[NM_PALETTE_STATION_SCREENS] = {};
};

// "apply_palette": the palette number (parameter 0) on the context's images.
class apply_palette_wizard_class : public wizard_step<apply_palette_wizard_class, wizard_change_enumerated_class> {
public:
    explicit apply_palette_wizard_class(int32_t number = 0);
    int get_parameter_count() override { return 1; }
    int get_parameter_values_list(int32_t index, wizard_parameter_value_list& out) override;
    int specific_apply(wizard_object_lists_ref context) override;
};

// The dialog made under parent (its window hidden) and its key entered into
// the program's controller-mode map: 0 or -1 (logged). toolbar_of as above.
int make_nm_palette_dialog(port::afx::CWnd* parent, std::function<toolbar_dialog_class*(int32_t)> toolbar_of);
