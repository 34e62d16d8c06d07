/*
 * Pops up a menu of colour palettes at the pointer, then gives the chosen one to the images of the
 * screen that goes with each clicked cell. start_mode builds and tracks the menu, OnPaletteCommand
 * stores the choice in current_palette_ and sets palette_chosen, and image_left_up reads both, so
 * a click before the first choice changes no image. Every application is also offered to a
 * recording wizard as a step, which specific_apply replays on a list of images without touching a
 * canvas. make_nm_palette_dialog builds the one dialog and enters it in the mode map.
 */
#include "tools/dialogs/nm_palette_dialog_nt.h"

#include <string>

#include "base/norva_log.h"
#include "display/canvas/canvas_widget_functions.h"
#include "display/canvas/image_canvas.h"
#include "display/controller/image_controller.h"
#include "display/controller/undo_redo_controller.h"
#include "imaging/presentation/pseudo_color_palette.h"
#include "port/ui/screens.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_box.h"
#include "shell/seam/message_router.h"
#include "shell/seam/string_table.h"
#include "study/series_tree.h"
#include "study/study_seams.h"
#include "tools/modes/controller_mode_map.h"
#include "tools/modes/mode_dialogs.h"
#include "tools/toolbars/toolbar_dialog.h"
#include "tools/wizards/wizard_master_base.h"

using namespace port::win;
using port::afx::CWnd;

const char NM_PALETTE_DIALOG_NAME[] = "nm_palette_dialog_class_nt";

namespace {
// Builds a new record on each call, so that its colour tables are shared with no record handed out
// earlier.
norva_ref_ptr<palette_record_class> palette_record(int32_t number) {
    norva_ref_ptr<palette_record_class> record(new palette_record_class);
    get_pseudo_color_palette(static_cast<uint32_t>(number), record->red, record->green, record->blue);
    record->palette_number = static_cast<uint32_t>(number);
    return record;
}
}  // namespace

// The range test comes before the cast: a negative number turned into uint32_t would become a huge
// index. An answer of 0 stands for no text.
int32_t nm_palette_text_id(int32_t number) {
    return number >= 0 && number < NM_PALETTE_COUNT ? pseudo_color_palette_string_id(static_cast<uint32_t>(number))
                                                    : 0;
}

// A screen 480 high with items of 20 gives r = 24 - 3 = 21. The 55 palettes then need 3 columns,
// and 19 rows fill them as 19, 19 and 17. An item height of 0 is not divided by; it ends in the
// fallback of 50, which makes 2 columns of 28 rows.
int32_t nm_palette_rows(int32_t screen_height, int32_t item_height, const char* name) {
    int32_t r = item_height > 0 ? screen_height / item_height - 3 : 0;
    // A screen of three items or fewer would leave no rows to divide by.
    if (r <= 0) {
        norva_log_error() << name << ": weird system metrics.  could not calculate maximum number of patients"
                          << norva_log_eol;
        r = 50;
    }
    // Both divisions round up. Rounding the columns down would make them taller than r, and
    // rounding the rows down would start one column too many. The result is at least 1, which
    // initialize_palette_menu relies on when it takes n % rows.
    const int32_t columns = (NM_PALETTE_COUNT + r - 1) / r;
    return (NM_PALETTE_COUNT + columns - 1) / columns;
}

BEGIN_MESSAGE_MAP(nm_palette_dialog_class_nt, port::afx::CDialog)
    ON_COMMAND_RANGE(NM_PALETTE_FIRST_COMMAND, NM_PALETTE_LAST_COMMAND, &nm_palette_dialog_class_nt::OnPaletteCommand)
END_MESSAGE_MAP()

nm_palette_dialog_class_nt::nm_palette_dialog_class_nt() : current_palette_(new palette_record_class) {
    set_dialog_name(NM_PALETTE_DIALOG_NAME);
    menu_.CreatePopupMenu();
}

nm_palette_dialog_class_nt::~nm_palette_dialog_class_nt() = default;

// Empties and refills the menu, so it can run at every start without doubling items. The position
// deleted is always 0 because the remaining items move up after each deletion.
int nm_palette_dialog_class_nt::initialize_palette_menu() {
    static const char name[] = "nm_palette_dialog_class_nt::initialize_palette_menu";
    while (menu_.GetMenuItemCount() > 0) menu_.DeleteMenu(0, MF_BYPOSITION);
    const int32_t rows = nm_palette_rows(GetSystemMetrics(SM_CYSCREEN), GetSystemMetrics(SM_CYMENU), name);
    for (int32_t n = 0; n < NM_PALETTE_COUNT; ++n) {
        norva_string_class text;
        // A text that cannot be loaded still gets its row. Skipping it would shift the column
        // breaks, which are counted by palette number; the command is the first command plus n
        // either way.
        if (get_string_table().load_string(static_cast<uint32_t>(nm_palette_text_id(n)), text) != 0) {
            norva_log_error() << name << ": unable to load Language resource string" << norva_log_eol;
            text = "XXXX";
        }
        // The flag starts a new column at this item. With 19 rows it is set for palettes 19 and
        // 38, and n > 0 keeps the first item from opening an empty column.
        const UINT flags = MF_STRING | (n > 0 && n % rows == 0 ? UINT(MF_MENUBARBREAK) : UINT(0));
        if (!menu_.AppendMenu(flags, NM_PALETTE_FIRST_COMMAND + n, text.c_str())) {
            norva_log_error() << name << ": Unable to add menu item to the palette menu" << norva_log_eol;
            return -1;
        }
    }
    norva_log_info() << name << ": " << NM_PALETTE_COUNT << " palettes, " << rows << " to a column" << norva_log_eol;
    return 0;
}

bool nm_palette_dialog_class_nt::track_menu() {
    POINT at{};
    GetCursorPos(&at);
    return menu_.TrackPopupMenu(TPM_CENTERALIGN | TPM_LEFTBUTTON | TPM_RIGHTBUTTON, at.x, at.y, this) != 0;
}

// Runs the menu on every call, also while the mode is already active, which is how another palette
// is picked without leaving the mode. Only the first successful call goes on to the base class. A
// failure before that leaves active as it was.
int nm_palette_dialog_class_nt::start_mode(int32_t mode) {
    static const char name[] = "nm_palette_dialog_class_nt::start_mode";
    // A window that cannot be made is a failed start.
    if (create_now() != 0) {
        norva_log_error() << name << ": Could not execute base implementations " << norva_log_eol;
        return -1;
    }
    // Tested before the menu is built and before any toolbar is touched. The user gets a message
    // box and the answer is 0, but active stays unset and the base class is not started.
    if (get_monitor_layout_record().bits_per_pixel <= 8) {
        norva_log_info() << name << ": colour depth " << get_monitor_layout_record().bits_per_pixel
                         << ", no palettes" << norva_log_eol;
        messagebox_class box(this);
        box.show(0, 5, "OK", "", "Insufficient color depth to display color palette", "Nuclear medicine palette");
        return 0;
    }
    if (initialize_palette_menu() != 0) {
        norva_log_error() << name << ": Failed to initialize menu" << norva_log_eol;
        return -1;
    }
    const int32_t screens = get_display_station().screen_count();
    // The toolbars are remembered here as well as their states, so that exactly the ones changed
    // are set back, whatever toolbar_of would answer after the menu has closed. Screens beyond the
    // array's size are left alone.
    toolbar_dialog_class* held[NM_PALETTE_STATION_SCREENS] = {};
    for (int32_t s = 0; s < screens && s < NM_PALETTE_STATION_SCREENS; ++s) {
        held[s] = toolbar_of ? toolbar_of(s) : nullptr;
        if (!held[s]) continue;
        saved_scope_states_[s] = held[s]->pinned;
        held[s]->set_scope_state(1);
    }
    const bool shown = track_menu();
    // Restored before the result is looked at, so a menu that could not be shown does not leave
    // the toolbars pinned.
    for (int32_t s = 0; s < NM_PALETTE_STATION_SCREENS; ++s)
        if (held[s]) held[s]->set_scope_state(saved_scope_states_[s]);
    if (!shown) {
        norva_log_error() << name << ": Could not show NM Palette Menu" << norva_log_eol;
        return -1;
    }
    if (active) return 0;
    active = 1;
    return controller_mode_dialog_class::start_mode(mode);
}

// Clears only active. The last choice and palette_chosen survive, so a later start begins with
// that palette still chosen, even if its menu is closed without a new choice.
int nm_palette_dialog_class_nt::reset_mode() {
    active = 0;
    return 0;
}

// Undoes the offset given in initialize_palette_menu: command 107 is palette 7. The tables are
// written into the existing record, which is why image_left_up puts a new record in its place
// after canvases have received the old one.
void nm_palette_dialog_class_nt::OnPaletteCommand(UINT command) {
    const int32_t number = static_cast<int32_t>(command) - NM_PALETTE_FIRST_COMMAND;
    get_pseudo_color_palette(static_cast<uint32_t>(number), current_palette_->red, current_palette_->green,
                             current_palette_->blue);
    current_palette_->palette_number = static_cast<uint32_t>(number);
    palette_chosen = 1;
    norva_log_info() << "nm_palette_dialog_class_nt::OnPaletteCommand: palette " << number << norva_log_eol;
}

// Everything that can refuse the click (cell, screen, image, series, lists) is checked before the
// first image is changed. Without a choice the whole block is passed over and only the record is
// renewed.
int nm_palette_dialog_class_nt::image_left_up(int32_t, int32_t, int32_t uid) {
    static const char name[] = "nm_palette_dialog_class_nt::image_left_up";
    const int32_t number = static_cast<int32_t>(current_palette_->palette_number);
    if (palette_chosen) {
        image_controller_class* controller = the_image_controller();
        int32_t screen = -1, index = -1;
        widget_image_ref cell;
        if (!controller || controller->get_widget_image_by_uid(uid, &screen, &index, cell) != 0 || !cell) {
            norva_log_error() << name << ": could not get widget image by uid " << uid << norva_log_eol;
            return -1;
        }
        if (controller->verify_widget_image(screen, cell) != 0) {
            norva_log_error() << name << ": widget image failed verification" << norva_log_eol;
            return -1;
        }
        if (screen < 0 || screen >= get_display_station().screen_count()) {
            norva_log_error() << name << ": could not get screen information" << norva_log_eol;
            return -1;
        }
        image_tree_ref image;
        if (cell->get_associated_image(image) != 0 || !image) {
            norva_log_error() << name << ": could not get associated image" << norva_log_eol;
            return -1;
        }
        series_tree_ref series;
        if (get_series_parent(image, series) != 0 || !series) {
            norva_log_error() << name << ": could not get parent of image tree" << norva_log_eol;
            return -1;
        }
        // A multiframe series is switched to series scope before the gathering below. The order
        // matters if the gathered lists are to follow the new scope.
        if (series->is_multiframe() == 1 && controller->set_global_scope(GLOBAL_SCOPE_SERIES) != 0) {
            norva_log_error() << name << ": could not set geometry state" << norva_log_eol;
            return -1;
        }
        // Two lists come from the same cell and arguments: the cells, whose canvases must be
        // redrawn, and the images, which store the palette number. They are walked separately and
        // may differ in length.
        widget_list cells;
        if (controller->gather_screen_images_given_image(screen, cell, cells, 0) != 0) {
            norva_log_error() << name << ":failed to gather screen images, screen image invalid?" << norva_log_eol;
            return -1;
        }
        series_image_list images;
        if (controller->gather_screen_images_given_image(screen, cell, images, 0) != 0) {
            norva_log_error() << name << ":failed to gather all images, screen image invalid?" << norva_log_eol;
            return -1;
        }
        {
            // The changes must all lie between begin_action and end_action to count as one step.
            // Without an undo controller the palettes are set all the same.
            undo_redo_controller_class* undo = the_undo_controller();
            if (undo) undo->begin_action();
            for (const image_tree_ref& each : images)
                if (each) each->set_palette(number);
            if (undo) undo->end_action();
        }
        for (const widget_base_ref& base : cells) {
            auto* shown = dynamic_cast<widget_image_class*>(base.get());
            norva_ref_ptr<NTnorvaImageCanvas> canvas;
            if (!shown || shown->get_image_display_widget(canvas) != 0 || !canvas) {
                norva_log_error() << name << ": widget image could not get image display container" << norva_log_eol;
                return -1;
            }
            // All canvases get the same record object, not one each, so the record must stay
            // unchanged from here on.
            if (canvas->canvas_set_palette(current_palette_.get()) != 0) {
                norva_log_error() << name << ": could not set the palette in the image container" << norva_log_eol;
                return -1;
            }
            force_widget_redraw(canvas.get());
        }
        norva_log_info() << name << ": palette " << number << " on " << images.size() << " images, "
                         << cells.size() << " cells" << norva_log_eol;
        wizard_master_base_class* master = the_wizard_master();
        // A step is recorded only while the master's flag is 1, and only after images and canvases
        // have been changed, so a refused click leaves no step behind.
        if (master && master->recording_flag == 1) master->record_action(new apply_palette_wizard_class(number), 0);
        send_message_words(wizard_run_ended_message, {0, 0});
    }
    // The canvases keep the record they were given.
    current_palette_ = palette_record(number);
    return 0;
}

// Describes the step and registers a factory for it. Only the first parameter is in use, the other
// slots are 0, and every context is allowed. The factory starts with palette 0. With no wizard
// master there is nothing to register and the answer is still 0.
int nm_palette_dialog_class_nt::register_wizard_actions() {
    wizard_master_base_class* master = the_wizard_master();
    if (!master) return 0;
    wizard_script_details_ref details(
        new wizard_script_details_class("apply_palette", 2636, 1, 1, NM_PALETTE_MODE, 0, 0, 1, 1));
    const int32_t names[WIZARD_PARAMETERS] = {2770, 0, 0, 0, 0};
    const int32_t types[WIZARD_PARAMETERS] = {PARAMETER_STRING, 0, 0, 0, 0};
    int32_t contexts[WIZARD_CONTEXTS];
    for (int32_t& c : contexts) c = 1;
    details->set_parameter_name_ids(names);
    details->set_parameter_types(types);
    details->set_allowed_contexts(contexts);
    master->register_wizard_action([] { return wizard_change_ref(new apply_palette_wizard_class(0)); }, details);
    return 0;
}

apply_palette_wizard_class::apply_palette_wizard_class(int32_t number) { parameters[0].set_integer(number); }

// Offers one value per palette for parameter 0: its language text, its number as text and the
// number itself. Any other index is refused.
int apply_palette_wizard_class::get_parameter_values_list(int32_t index, wizard_parameter_value_list& out) {
    if (index != 0) return -1;
    for (int32_t n = 0; n < NM_PALETTE_COUNT; ++n) internal_add(nm_palette_text_id(n), std::to_string(n).c_str(), n, out);
    return 0;
}

// A missing context counts as success with nothing to do. The image list is emptied after use, so
// the count has to be logged before that.
int apply_palette_wizard_class::specific_apply(wizard_object_lists_ref context) {
    const int32_t number = parameters[0].integer_value;
    if (!context) return 0;
    for (const image_tree_ref& image : context->images)
        if (image) image->set_palette(number);
    norva_log_info() << "apply_palette_wizard_class::specific_apply: palette " << number << " on "
                     << context->images.size() << " images" << norva_log_eol;
    context->images.clear();
    return 0;
}

namespace {
// The variant that frees itself: once its window is destroyed the object is gone, so it must come
// from new and nothing may touch it after PostNcDestroy.
class station_nm_palette_dialog final : public nm_palette_dialog_class_nt {
protected:
    void PostNcDestroy() override {
        nm_palette_dialog_class_nt::PostNcDestroy();
        delete this;
    }
};
}  // namespace

// The map is tested before the dialog is allocated, so that failure has nothing to free. When
// creation fails the dialog is deleted here; after success its lifetime follows its window.
int make_nm_palette_dialog(CWnd* parent, std::function<toolbar_dialog_class*(int32_t)> toolbar_of) {
    static const char name[] = "make_nm_palette_dialog";
    const norva_ref_ptr<controller_mode_map_class>& map = the_controller_mode_map();
    if (!map) {
        norva_log_error() << name << ": no controller-mode map" << norva_log_eol;
        return -1;
    }
    auto* dialog = new station_nm_palette_dialog;
    dialog->toolbar_of = std::move(toolbar_of);
    if (dialog->create_and_register_dialog_on_demand(NM_PALETTE_TEMPLATE, parent, 1) != 0) {
        norva_log_error() << name << ": could not create the palette dialog" << norva_log_eol;
        delete dialog;
        return -1;
    }
    // The creating call also registers the dialog with the router. That registration is taken back
    // here, and the dialog is entered under its name in the controller-mode map instead.
    dialog->unregister_from_router();
    enter_tool_dialog_keys(*map, *dialog, NM_PALETTE_DIALOG_NAME);
    return 0;
}
