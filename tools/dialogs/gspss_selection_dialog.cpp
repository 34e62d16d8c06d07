/*
 * Shift with a right-button release over an image cell pops up that image's presentation states;
 * the pick is set on the image and the cell is shown again. display_gspss_menu finds the cell and
 * image, has build_menu fill the list of states, and leaves all three in members. The pick comes
 * back later as a WM_COMMAND through WindowProc to OnCommand, which turns the item id into a
 * position in that list. The members must therefore stay as the menu left them until the pick has
 * been handled.
 */
#include "tools/dialogs/gspss_selection_dialog.h"

#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "port/controls/menu.h"
#include <memory>
#include <string>

#include "shell/seam/message_router.h"

using namespace port::win;

gspss_selection_dialog_class::gspss_selection_dialog_class() {
    // Registered for the run ahead of the tools: the right-button-up alone
    // is its business.
    for (uint32_t m : {image_left_up_message, image_left_down_message, image_middle_up_message,
                       image_mouse_move_message})
        remove_message_handler(m);
}

int gspss_selection_dialog_class::mode_change(int32_t, int32_t, int32_t, int32_t) { return 1; }

// GetKeyState reports a held key in its high bit; the low bit is the toggle state and is masked
// out.
bool gspss_selection_dialog_class::shift_down() const { return (GetKeyState(VK_SHIFT) & 0x8000) != 0; }

void gspss_selection_dialog_class::track_menu(HMENU menu, int32_t x, int32_t y) {
    // Without TPM_RETURNCMD the choice is sent to this window as a WM_COMMAND, not returned, so
    // nothing about the pick is known when this call ends.
    TrackPopupMenu(menu, TPM_CENTERALIGN | TPM_VCENTERALIGN | TPM_RIGHTBUTTON, x, y, 0, m_hWnd, nullptr);
}

// Item ids follow list order: the state at index 0 gets 34001, the one at index 4 gets 34005. A
// null entry still takes an id, with an empty label, so the later ids keep matching their
// positions.
HMENU gspss_selection_dialog_class::build_menu(const image_tree_ref& image) {
    HMENU menu = CreatePopupMenu();
    if (!menu) return menu;
    norva_ref_ptr<gspss_class> current;
    // Fetching the current state fills the image's list first.
    image->get_current_gspss(current);
    // Emptied first, so that index 0 belongs to this image and not to the one whose menu was shown
    // before.
    menu_states_.clear();
    image->copy_gspss_list(menu_states_);
    AppendMenu(menu, MF_STRING, GSPSS_NONE_COMMAND, "None");
    AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
    // "None" is checked to begin with; a match in the loop below moves the radio mark, since
    // checking one item of the range clears the others. It stays on "None" when no state is in
    // force or its uid is not in the list.
    CheckMenuRadioItem(menu, GSPSS_NONE_COMMAND, GSPSS_LAST_COMMAND, GSPSS_NONE_COMMAND, MF_BYCOMMAND);
    norva_string_class current_uid;
    if (current) current->get_sop_instance_uid(current_uid);
    UINT id = GSPSS_FIRST_STATE_COMMAND;
    for (const norva_ref_ptr<gspss_class>& state : menu_states_) {
        norva_string_class label, uid;
        if (state) {
            state->get_label(label);
            state->get_sop_instance_uid(uid);
        }
        AppendMenu(menu, MF_STRING, id, label.c_str());
        // The later of two matches wins.
        if (state && current && std::string(uid.c_str()) == current_uid.c_str())
            CheckMenuRadioItem(menu, GSPSS_NONE_COMMAND, GSPSS_LAST_COMMAND, id, MF_BYCOMMAND);
        ++id;
    }
    return menu;
}

int gspss_selection_dialog_class::display_gspss_menu(int32_t, int32_t, int32_t cell_uid) {
    static const char name[] = "gspss_selection_dialog_class::display_gspss_menu";
    if (!shift_down()) return 1;
    POINT at{};
    GetCursorPos(&at);
    image_controller_class* controller = the_image_controller();
    // Both references are dropped before the lookup. A menu that fails to find its cell or image
    // then leaves OnCommand with a null reference, and it does nothing.
    menu_cell_.release();
    menu_image_.release();
    if (!controller || controller->get_widget_image_by_uid(cell_uid, nullptr, nullptr, menu_cell_) != 0) {
        norva_log_error() << name << ": could not get widget image by uid " << cell_uid << norva_log_eol;
        menu_cell_.release();
        return -1;
    }
    if (!menu_cell_) {
        norva_log_debug() << name << " : no widget for id" << norva_log_eol;
        return 1;
    }
    if (menu_cell_->get_associated_image(menu_image_) != 0) {
        norva_log_error() << name << ": could not get associated image" << norva_log_eol;
        menu_cell_.release();
        return 1;
    }
    if (!menu_image_) {
        norva_log_debug() << name << " : no image here" << norva_log_eol;
        return 1;
    }
    HMENU menu = build_menu(menu_image_);
    if (!menu) return 1;
    norva_log_info() << name << ": " << static_cast<int32_t>(menu_states_.size()) << " presentation states offered"
                     << norva_log_eol;
    track_menu(menu, at.x - 1, at.y - 1);
    // The handle can go at once: the command still to come carries just an id, and what it refers
    // to is held in menu_states_.
    DestroyMenu(menu);
    return 1;
}

void gspss_selection_dialog_class::OnCommand(uint32_t id) {
    static const char name[] = "gspss_selection_dialog_class::OnCommand";
    if (!menu_cell_ || !menu_image_) {
        norva_log_debug() << name << " : image widget or iamge tree null, not changing GSPSS state" << norva_log_eol;
        return;
    }
    const uint32_t count = static_cast<uint32_t>(menu_states_.size());
    norva_ref_ptr<gspss_class> chosen;
    // With three states, 34003 gives 3 <= 3 and picks index 2, while 34004 fails and falls through
    // to clearing the state. The first test also keeps the unsigned subtraction from wrapping for
    // ids below 34000.
    if (id > GSPSS_NONE_COMMAND && id - GSPSS_NONE_COMMAND <= count) {
        chosen = menu_states_[id - GSPSS_FIRST_STATE_COMMAND];
    } else if (id != GSPSS_NONE_COMMAND) {
        norva_log_debug() << name << " : command index outside of expected range clearing GSPSS" << norva_log_eol;
    }
    menu_image_->set_current_gspss(chosen);
    // What the cell derived from the state before goes with it.
    if (!chosen) menu_image_->set_presentation_lut(norva_ref_ptr<presentation_lut_class>());
    norva_string_class label;
    if (chosen) chosen->get_label(label);
    norva_log_info() << name << ": presentation state " << (chosen ? static_cast<int32_t>(id - GSPSS_NONE_COMMAND) : 0)
                     << " of " << static_cast<int32_t>(count) << " applied: \"" << label << "\"" << norva_log_eol;
    int32_t screen = 0;
    menu_cell_->get_image_widget_screen(screen);
    widget_list cells;
    cells.push_back(menu_cell_);
    image_controller_class* controller = the_image_controller();
    if (!controller || controller->redisplay_screen_image_list(screen, cells) != 0)
        norva_log_error() << name << " : trouble displaying image" << norva_log_eol;
}

LRESULT gspss_selection_dialog_class::WindowProc(UINT message, WPARAM w, LPARAM l) {
    // Ids 34000 to 36000 are handled here and go no further; other commands and messages keep the
    // base class's handling.
    if (message == WM_COMMAND && LOWORD(w) >= GSPSS_NONE_COMMAND && LOWORD(w) <= GSPSS_LAST_COMMAND) {
        OnCommand(LOWORD(w));
        return 0;
    }
    return controller_mode_dialog_class::WindowProc(message, w, l);
}

namespace {
class heap_gspss_selection_dialog : public gspss_selection_dialog_class {
protected:
    void PostNcDestroy() override {
        // The base runs first because the object no longer exists after the delete; nothing may
        // follow it.
        gspss_selection_dialog_class::PostNcDestroy();
        delete this;
    }
};
}  // namespace

int make_gspss_selection_dialog(port::afx::CWnd* parent) {
    static const char name[] = "make_gspss_selection_dialog";
    // Owned here until registration succeeds, so the early return frees it. After the release
    // below, the window's own destruction deletes the object.
    std::unique_ptr<gspss_selection_dialog_class> dialog(new heap_gspss_selection_dialog);
    dialog->set_dialog_name("gspss_selection_dialog_class");
    if (dialog->create_and_register_dialog_on_demand(141, parent, 1) != 0) {
        norva_log_error() << name << ": could not create the presentation-state menu" << norva_log_eol;
        return -1;
    }
    dialog.release();
    return 0;
}
