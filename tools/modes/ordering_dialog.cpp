/*
 * Re-sorts the images of a series, either from a popup menu opened by a click or as a replayed
 * wizard step. A click keeps the series and its cell, builds the menu from the ordering list and
 * passes the picked command to OnMenuOrdering, which sorts, records the step if a wizard is
 * recording, and redisplays. The wizard step sorts each series of its context through the same
 * helper. Menu and step number their entries differently, because the menu has Reverse in front,
 * so the two lists must keep the same order otherwise.
 */
#include "tools/modes/ordering_dialog.h"

#include <cstring>

#include "archive/qdz_attribute.h"
#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "display/layout/layout_shell.h"
#include "markup/geometry/image_plane.h"
#include "port/controls/menu.h"
#include "port/res/res.h"
#include "shell/seam/display_station.h"
#include "study/image_ordering.h"
#include "tools/wizards/wizard_master_base.h"

namespace {

// Shared by all dialogs of the process. When false, image_left_up still builds the list and the
// greyed ids but returns without waiting for a pick.
bool g_menu_shown = true;

ordering_attribute attribute_of(const char* attribute_class, const char* attribute_name, int32_t message) {
    ordering_attribute a{};
    // The struct starts zeroed and one byte is held back, so both names end in a null even when
    // cut to 32 characters; the strcpy calls in OnMenuOrdering rely on this.
    std::strncpy(a.attribute_class, attribute_class, sizeof a.attribute_class - 1);
    std::strncpy(a.attribute_name, attribute_name, sizeof a.attribute_name - 1);
    a.message_index = message;
    return a;
}

// Reverse names no attribute: its command flips the present order and never reaches sort_series.
// Original order is an ordinary attribute sort.
const ordering_attribute k_reverse = attribute_of("", "Reverse", 1066);
const ordering_attribute k_original = attribute_of("object", "original_order", 6240);

// The entry's text: the string library's, else its name.
norva_string_class entry_text(const char* name, const ordering_attribute& a) {
    norva_string_class text;
    // An id below 1 means the entry has no translated text, so its name is used without logging an
    // error.
    if (a.message_index < 1) return norva_string_class(a.attribute_name);
    if (display_load_string(static_cast<uint32_t>(a.message_index), text) != 0) {
        norva_log_error() << name << ": unable to load Language resource string" << norva_log_eol;
        return norva_string_class(a.attribute_name);
    }
    return text;
}

// The series sorted by the attribute, up (order type 1) or down (2).
int sort_series(const char* name, const series_tree_ref& series, const ordering_attribute& a, int32_t descending) {
    const qdz_object_attribute_class attribute(a.attribute_class, a.attribute_name);
    qdz_dicom_tree_image_ordering_class order(series);
    const int32_t type = descending ? 2 : 1;
    // The direction is stored on the series as well, where image_left_up reads it back at the next
    // click.
    series->set_order_type(type);
    // A negative reference means the attribute is unknown; the test comes first so that no sort is
    // tried with it.
    if (attribute.get_attribute_ref() < 0 ||
        order.sort_by_attribute(qdz_attribute_container_class(attribute.get_attribute_ref(), 1), type) != 0) {
        norva_log_error() << name << " : failed to sort by " << a.attribute_name << norva_log_eol;
        return -1;
    }
    return 0;
}

}  // namespace

std::vector<ordering_attribute> read_ordering_attributes(const char* name) {
    std::vector<ordering_attribute> out;
    ordering_class list;
    // Failures here are logged and not returned; whatever rows were obtained are still used.
    if (list.read_ordering_list_from_database(get_display_station().database()) != 0)
        norva_log_error() << name << ": unable to read ordering attributes fromdatabase." << norva_log_eol;
    std::vector<ordering_attribute_entry> rows;
    if (list.get_ordering_attributes(rows) != 0)
        norva_log_error() << name << ": could not image attributes" << norva_log_eol;
    for (const ordering_attribute_entry& row : rows)
        out.push_back(attribute_of(row.attribute_class, row.attribute_name, row.message_index));
    // Guarantees at least three entries. Their message id of 0 makes the menu show the bare
    // attribute names.
    if (out.empty())
        out = {attribute_of("object", "image_number", 0), attribute_of("object_detail", "acquisition_time", 0),
               attribute_of("object_detail", "slice_location", 0)};
    return out;
}

void ordering_dialog_class::set_menu_shown(bool shown) { g_menu_shown = shown; }

ordering_dialog_class::ordering_dialog_class() = default;

int ordering_dialog_class::register_wizard_actions() {
    wizard_master_base_class* master = the_wizard_master();
    // Without a wizard master there is nothing to register with, which counts as success.
    if (!master) return 0;
    wizard_script_details_ref details(
        new wizard_script_details_class("ordering_dialog", 6259, 2, 1, ORDERING_MODE, 3, 0, 3, 1));
    // Names and types go by parameter position: first the attribute's number, then the direction,
    // as get_parameter_type also reports them.
    const int32_t names[WIZARD_PARAMETERS] = {2102, 6242, 0, 0, 0};
    const int32_t types[WIZARD_PARAMETERS] = {PARAMETER_INTEGER, PARAMETER_STRING, 0, 0, 0};
    int32_t contexts[WIZARD_CONTEXTS] = {};
    contexts[0] = contexts[1] = 1;
    details->set_parameter_name_ids(names);
    details->set_parameter_types(types);
    details->set_allowed_contexts(contexts);
    // Each call of the factory makes a fresh step preset to entry 1, ascending; with the built-in
    // list that is image_number, as entry 0 is the original order.
    return master->register_wizard_action([] { return wizard_change_ref(new ordering_wizard_class(1, 0)); }, details);
}

int ordering_dialog_class::image_left_up(int32_t x, int32_t y, int32_t uid) {
    static const char name[] = "ordering_dialog_class::image_left_up";
    namespace w = port::win;
    // Both start as missing and are cleared only when the first image proves otherwise, so an
    // early return leaves them set.
    no_image_plane = no_acquisition_time = 1;
    image_controller_class* controller = the_image_controller();
    int32_t screen = -1, index = -1;
    widget_image_ref cell;
    if (!controller || controller->get_widget_image_by_uid(uid, &screen, &index, cell) != 0 || !cell) {
        norva_log_error() << name << ": could not get widget image by uid " << uid << norva_log_eol;
        return 1;
    }
    if (controller->verify_widget_image(screen, cell) != 0) {
        norva_log_error() << name << ": problems verifying widget image" << norva_log_eol;
        return 1;
    }
    // The cell and its series are kept in members because OnMenuOrdering works on them after the
    // menu closes.
    if (cell->get_widget_series_parent(series_cell_) != 0 || !series_cell_) {
        norva_log_error() << name << ": could not get image widget parent series" << norva_log_eol;
        return 1;
    }
    if (series_cell_->get_associated_series(series_) != 0 || !series_) {
        norva_log_debug() << name << ": could not get_associated_series" << norva_log_eol;
        return -1;
    }
    if (series_->get_number_of_children() <= 1) {
        norva_log_debug() << name << ": Only 1 image in the associated series, do nothing " << norva_log_eol;
        return -1;
    }
    // The first image stands for the whole series when deciding which entries are greyed; the
    // others are not looked at.
    image_tree_ref first;
    if (series_->get_first_image(first) != 0 || !first) {
        norva_log_error() << name << ": cannot find displayed associated image" << norva_log_eol;
        return -1;
    }
    const qdz_object_attribute_class acquisition("object_detail", "acquisition_time");
    const char* time = acquisition.get_attribute_ref() >= 0 ? first->get_string_attribute(acquisition.get_attribute_ref())
                                                            : nullptr;
    if (time && *time) no_acquisition_time = 0;
    norva_ref_ptr<image_plane_class> plane;
    if (first->get_image_plane_class(plane) == 0 && plane && plane->is_initialized()) {
        no_image_plane = 0;
        norva_log_debug() << name << ": the clicked image, support an image_plane_class" << norva_log_eol;
    }
    menu_list_ = read_ordering_attributes(name);
    sort_direction = series_->get_order_type() == 2 ? 1 : 0;
    // These two must be at indexes 0 and 1, since the command ids are computed from the position
    // in this list.
    menu_list_.insert(menu_list_.begin(), {k_reverse, k_original});

    greyed_.clear();
    w::HMENU menu = w::CreatePopupMenu();
    // A null module asks Windows for its own predefined arrow bitmaps.
    w::HBITMAP up = w::LoadBitmap(w::HMODULE(), w::MAKEINTRESOURCE(w::OBM_UPARROWD));
    w::HBITMAP down = w::LoadBitmap(w::HMODULE(), w::MAKEINTRESOURCE(w::OBM_DNARROWD));
    // Turns false at the first item that cannot be added, which stops the loop and leads to -1
    // without showing a half-built menu.
    bool built = menu != w::HMENU();
    for (size_t k = 0; built && k < menu_list_.size(); ++k) {
        const ordering_attribute& a = menu_list_[k];
        const norva_string_class text = entry_text(name, a);
        if (k < 2) {
            // Indexes 0 and 1 become commands 200 and 201, with a separator after the second.
            built = w::AppendMenu(menu, w::MF_STRING, ORDERING_REVERSE + k, text.c_str()) &&
                    (k == 0 || w::AppendMenu(menu, w::MF_SEPARATOR, 0, nullptr));
            continue;
        }
        // Both items greyed when the first image has no value to sort by.
        bool grey = false;
        const qdz_object_attribute_class attribute(a.attribute_class, a.attribute_name);
        if (attribute.get_attribute_type() == QDZ_STRING) {
            const char* value = first->get_string_attribute(attribute.get_attribute_ref());
            grey = !value || !*value;
        } else if (attribute.get_attribute_type() == QDZ_LONG) {
            // A value of -1 is taken as not set.
            grey = first->get_long_attribute(attribute.get_attribute_ref()) == -1;
        } else {
            // An entry of another type is logged but stays selectable unless one of the name
            // checks below greys it.
            norva_log_error() << name << ": unsupported attribute type of " << attribute.get_attribute_type()
                              << norva_log_eol;
        }
        if (std::strcmp(a.attribute_name, "acquisition_time") == 0 && no_acquisition_time == 1) grey = true;
        if (std::strcmp(a.attribute_name, "slice_location") == 0 && no_image_plane == 1) grey = true;
        // Each attribute takes two ids, even for up and odd for down: index 2 gets 202 and 203,
        // index 3 gets 204 and 205. OnMenuOrdering reverses this sum, so both must change
        // together.
        const uint32_t ascending = static_cast<uint32_t>(198 + 2 * k);
        for (uint32_t id : {ascending, ascending + 1}) {
            built = built && w::AppendMenu(menu, w::MF_STRING | (grey ? w::MF_GRAYED : 0u), id, text.c_str());
            if (grey) greyed_.push_back(id);
            w::HBITMAP mark = id == ascending ? up : down;
            // The item is found by its command id, so it must have been appended first. The same
            // arrow serves for the checked and unchecked state.
            if (built) w::SetMenuItemBitmaps(menu, id, w::MF_BYCOMMAND, mark, mark);
        }
    }
    int result = 1;
    if (!built) {
        norva_log_error() << name << ": Unable to add menu item to the ordering menu" << norva_log_eol;
        result = -1;
    } else if (g_menu_shown) {
        w::POINT at{0, 0};
        w::GetCursorPos(&at);
        norva_log_debug() << name << ": menu of " << static_cast<int32_t>(menu_list_.size()) << " entries at "
                          << static_cast<int32_t>(at.x) << ", " << static_cast<int32_t>(at.y) << norva_log_eol;
        // TPM_RETURNCMD makes the call return the chosen id instead of sending a command message,
        // hence the direct call below; 0 means nothing was picked.
        const w::BOOL picked = w::TrackPopupMenu(menu, w::TPM_CENTERALIGN | w::TPM_RIGHTBUTTON | w::TPM_RETURNCMD,
                                                 at.x, at.y, 0, m_hWnd, nullptr);
        if (picked) OnMenuOrdering(static_cast<uint32_t>(picked));
    }
    // A menu does not own its item bitmaps, so they are deleted separately, and only once the menu
    // that uses them is gone.
    if (menu != w::HMENU()) w::DestroyMenu(menu);
    if (up != w::HBITMAP()) w::DeleteObject(up);
    if (down != w::HBITMAP()) w::DeleteObject(down);
    return result;
}

void ordering_dialog_class::OnMenuOrdering(uint32_t id) {
    static const char name[] = "ordering_dialog_class::OnMenuOrdering";
    // Needs an earlier click that found a series; ids outside 200 to 300 are refused.
    if (id < ORDERING_REVERSE || id > ORDERING_LAST_COMMAND || !series_) {
        norva_log_error() << name << " : menu id not valid" << norva_log_eol;
        return;
    }
    if (id == ORDERING_REVERSE) {
        // Reversing leaves sort_direction and the last attribute as they were and is not recorded
        // for wizards, but still goes on to the redisplay below.
        qdz_dicom_tree_image_ordering_class(series_).reverse_order();
    } else {
        // Command 205 gives (205 - 198) / 2 = 3, the fourth entry of the list.
        const size_t k = id == ORDERING_ORIGINAL ? 1 : (id - 198) / 2;
        // The permitted id range can be wider than the present list, so the index is checked as
        // well.
        if (k >= menu_list_.size()) {
            norva_log_error() << name << " : menu id not valid" << norva_log_eol;
            return;
        }
        const ordering_attribute& a = menu_list_[k];
        std::strcpy(last_class_, a.attribute_class);
        std::strcpy(last_name_, a.attribute_name);
        // Command 201 must be excluded by name: 201 - 198 is 3, which is odd and would sort the
        // original order downwards.
        const int32_t descending = id != ORDERING_ORIGINAL && (id - 198) % 2 == 1 ? 1 : 0;
        sort_direction = descending;
        // A failed sort ends here, so it is neither recorded nor redisplayed.
        if (sort_series(name, series_, a, descending) != 0) return;
        norva_log_debug() << name << ": sorted by " << a.attribute_name << (descending ? " down" : " up")
                          << norva_log_eol;
        wizard_master_base_class* master = the_wizard_master();
        // The step's list has no Reverse entry, so its numbers are one lower: command 205, menu
        // index 3, is recorded as attribute 2, descending.
        if (master && master->recording_flag == 1)
            master->record_action(new ordering_wizard_class(static_cast<int32_t>(k) - 1, descending), 0);
    }
    screen_format_engine_base_class* engine = get_controller_companions().screen_format_engine.get();
    // The cell must refresh its images before the engine redraws them in the new order; a failed
    // refresh skips the redraw.
    if (series_cell_->refresh_images() != 0 || !engine || engine->redisplay_entire_series_for_screen(series_cell_) != 0)
        norva_log_error() << name << ": could not display widget series" << norva_log_eol;
}

ordering_wizard_class::ordering_wizard_class(int32_t sort_by, int32_t order_type)
    : attributes_(read_ordering_attributes("ordering_wizard_class::ordering_wizard_class")) {
    // Puts the original order at 0 and the first ordering attribute at 1, the numbering that
    // OnMenuOrdering records.
    attributes_.insert(attributes_.begin(), k_original);
    parameters[0].set_integer(sort_by);
    parameters[1].set_integer(order_type);
}

int ordering_wizard_class::get_parameter_type(int32_t index) {
    return index == 0 ? PARAMETER_INTEGER : PARAMETER_STRING;
}

int ordering_wizard_class::get_parameter_values_list(int32_t index, wizard_parameter_value_list& out) {
    static const char name[] = "ordering_wizard_class::get_parameter_values_list";
    if (index == 1) {
        // The values 0 and 1 are passed on unchanged by specific_apply as the descending flag of
        // sort_series.
        internal_add(2103, "ascending", 0, out);
        internal_add(2104, "descending", 1, out);
        return 0;
    }
    if (index != 0) return -1;
    for (size_t n = 0; n < attributes_.size(); ++n) {
        const ordering_attribute& a = attributes_[n];
        // The word, such as object-image_number, is the same in every language; it also serves as
        // the visible text when no translation is available.
        norva_string_class word(a.attribute_class);
        word += "-";
        word += a.attribute_name;
        norva_string_class text;
        if (a.message_index < 1 || display_load_string(static_cast<uint32_t>(a.message_index), text) != 0) {
            if (a.message_index >= 1)
                norva_log_error() << name << ": unable to load Language resource string" << norva_log_eol;
            text = word;
        }
        // The position in the list is the value that specific_apply later uses as its index.
        add_parameter_value(norva_wide_string_class(text), word.c_str(), static_cast<int32_t>(n), out);
    }
    return 0;
}

int ordering_wizard_class::specific_apply(wizard_object_lists_ref context) {
    static const char name[] = "ordering_wizard_class::specific_apply";
    const int32_t number = parameters[0].integer_value, type = parameters[1].integer_value;
    // Stays in place when the number lies outside the list, so the vector is not read past its
    // end.
    ordering_attribute a = attribute_of("", "", 0);
    if (number >= 0 && static_cast<size_t>(number) < attributes_.size()) a = attributes_[static_cast<size_t>(number)];
    // An empty context makes the loop do nothing. The first cell without a series, or the first
    // failed sort, stops the rest, while series already sorted keep their new order.
    for (size_t i = 0; context && i < context->widget_series.size(); ++i) {
        series_tree_ref series;
        if (!context->widget_series[i] || context->widget_series[i]->get_associated_series(series) != 0 || !series) {
            norva_log_error() << name << ": cannot find displayed associated series_tree" << norva_log_eol;
            break;
        }
        // Any other direction leaves the series untouched.
        if (type != 0 && type != 1) continue;
        if (sort_series(name, series, a, type) != 0) break;
        context->widget_series[i]->refresh_images();
    }
    return 0;
}
