/*
 * Runs the dialog that lists the series of one study cell as thumbnails, with a size slider,
 * paging buttons, and drag and drop onto the cells. Handlers set up in the constructor follow the
 * program's messages: some close the tray, others look the cell up again and refill the list when
 * its study has changed or gained series. Filling ends in
 * select_series_in_tray_that_are_displayed, which marks the entries shown in cells and enables the
 * buttons. A drag or click carries the text "study ref,position", which OnImageDrop parses to swap
 * two series of the study's view before the cells are shown again. A docked tray has no buttons of
 * its own and stays out of the embedding. The object deletes itself once its window is gone, so
 * nothing may use it after close_tray.
 */
#include "tools/navigation/series_tray.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "display/controller/navigate_controller.h"
#include "display/layout/screen_format.h"
#include "port/core/clock.h"
#include "resources/zeltog32/zeltog32.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_router.h"
#include "shell/seam/shell_messages.h"
#include "shell/seam/string_table.h"
#include "shell/seam/user_profile.h"
#include "study/study_tree.h"
#include "tools/navigation/navigate_dialog.h"
#include "tools/toolbars/multibutton.h"

using namespace port::win;

namespace {

// The index in buttons is the id minus 100. 100 and 101 page backward, 102 and 103 forward, and
// 104 switches between report and icon view. It has two faces of its own, which is why the face
// table below has four entries.
constexpr int k_button_ids[5] = {100, 101, 102, 103, 104};
constexpr int k_button_faces[4] = {99, 124, 141, 100};

// A message with fewer words than expected, or with none, reads as 0 here instead of running past
// the array.
int32_t word_at(const shell_word* words, int count, int i) {
    return words && count > i ? static_cast<int32_t>(words[i]) : 0;
}

// Without a current user the answer is false, so nothing is embedded.
bool embed_trays_flag() {
    norva_ref_ptr<user_display_config_class>& profile = current_user_profile();
    return profile && profile->user_flags[USER_FLAG_EMBED_WINDOWS] == 1;
}

int32_t embed_side() { return high_resolution_station_flag() ? EMBED_TOP : EMBED_LEFT; }

// A missing controller, format or format table counts as not multiple; the caller then checks the
// tray's study instead of closing the tray.
bool multiple_study_on(int32_t screen) {
    image_controller_class* c = the_image_controller();
    int32_t format = 0;
    if (!c || c->get_current_screen_format(screen, format) != 0) return false;
    const screen_format_class* formats = station_screen_formats();
    return formats && formats->is_multiple_study_format(format);
}

norva_string_class language_text(const char* name, uint32_t id, const char* fallback) {
    norva_string_class text;
    if (get_string_table().load_string(id, text) == 0) return text;
    norva_log_error() << name << ": unable to load Language resource string" << norva_log_eol;
    return norva_string_class(fallback);
}

}  // namespace

// Slider positions 0, 1 and 2 give about a quarter, a half and three quarters of the base size.
// With a base of 256, position 1 gives (2 * 256 + 1) * 0.25 = 128.25, cut to 128. The inner 1
// lifts a base one short of a multiple of four: 255 at position 0 gives 64, not 63.
int32_t tray_thumbnail_size(int32_t p, int32_t base) {
    return static_cast<int32_t>(((static_cast<double>(p) + 1.0) * base + 1.0) * 0.25);
}

// The second argument is not used. The study may stay null, and the tray then hides itself when it
// is filled.
series_tray_dialog_class::series_tray_dialog_class(const widget_study_ref& cell, int32_t, int32_t base)
    : study_widget(cell), base_size(base) {
    static const char name[] = "series_tray_dialog_class::series_tray_dialog_class";
    if (study_widget) {
        study_view = study_widget->get_study_view();
        int32_t first = 0, last = 0;
        slot_screens(first, last);
        // The test also does the fetching: study is filled only when the cell stands on the first
        // screen of its slot. A cell further along a span therefore leaves the study null, and one
        // tray serves the whole span.
        if (study_widget->get_screen_position().screen == first &&
            (study_widget->get_associated_study(study) != 0 || !study))
            norva_log_debug() << name << ": no study associated with this widget" << norva_log_eol;
    }
    add_handlers();
}

series_tray_dialog_class::~series_tray_dialog_class() {
    if (title_font) DeleteObject(title_font);
    // The buttons went with their windows.
}

int32_t series_tray_dialog_class::tray_screen() const { return screen_number; }

// Gives the screens the study cell covers, both ends included. The drag handlers open this range
// to drops, and the rearrange handler tests screens against it.
void series_tray_dialog_class::slot_screens(int32_t& first, int32_t& last) const {
    const int32_t screens = get_display_station().screen_count();
    const study_screen_position p =
        study_widget ? study_widget->get_screen_position() : study_screen_position{};
    // A cell without a screen position, or no cell at all, falls back to the dialog's own screen.
    const int32_t own = p.screen >= 0 ? p.screen : screen_number;
    // Mode 2 covers all screens. Mode 1 covers a pair starting on an even screen: screen 3 gives 2
    // to 3, but with three screens in all, screen 2 has no partner and gives 2 to 2. Other modes
    // cover the one screen.
    switch (p.span_mode) {
    case 2: first = 0, last = screens - 1; break;
    case 1:
        first = own - own % 2;
        last = first + 1 < screens ? first + 1 : first;
        break;
    default: first = last = own; break;
    }
}

void series_tray_dialog_class::add_handlers() {
    // close_tray can delete this object by way of PostNcDestroy, so the handler returns a constant
    // and touches no member afterwards.
    auto closes = [this](shell_word*, int) -> LRESULT {
        close_tray();
        return 1;
    };
    for (uint32_t m : {static_cast<uint32_t>(new_patient_message), static_cast<uint32_t>(study_mode_change_end_message),
                       static_cast<uint32_t>(format_change_end_message), static_cast<uint32_t>(cleanup_for_exit_message),
                       static_cast<uint32_t>(summary_series_changed_message),
                       // The next user sees nothing of this one's patients.
                       static_cast<uint32_t>(logout_message)})
        add_message_handler(m, closes);
    // With a multiple study format on its screen the tray closes; otherwise the cell is looked up
    // again and the tray refilled if needed. Either branch may delete the object, so only a
    // constant follows.
    auto format_check = [this](shell_word*, int) -> LRESULT {
        if (multiple_study_on(tray_screen()))
            close_tray();
        else
            intialize_if_required(0);
        return 1;
    };
    add_message_handler(study_change_end_message, format_check);
    add_message_handler(study_positions_changed_message, format_check);
    // The cell's UID is the third word and a pointer to the dragged text the fourth, so a shorter
    // message has to be ignored. The text is used only during the call.
    add_message_handler(image_drop_message, [this](shell_word* w, int n) -> LRESULT {
        if (n >= 4) drop_on_cell(static_cast<int32_t>(w[2]), reinterpret_cast<const char*>(w[3]));
        return 0;
    });
    add_message_handler(image_drag_over_message, [this](shell_word* w, int n) -> LRESULT {
        if (n >= 3) OnImageDragOver(static_cast<int32_t>(w[2]));
        return 0;
    });
    // study_view is a kept reference, so it is fetched again from the cell before the marks are
    // worked out from it.
    add_message_handler(series_mode_changed_message, [this](shell_word*, int) -> LRESULT {
        if (study_widget) study_view = study_widget->get_study_view();
        select_series_in_tray_that_are_displayed();
        return 0;
    });
    // Docked trays and trays without a study ignore the toggle. The screen and side are stored
    // first, because embed_window_now takes no arguments. State 1 embeds before showing; other
    // states hide the window before giving its room back.
    add_message_handler(virtual_screen_toggle_message, [this](shell_word* w, int n) -> LRESULT {
        if (docked || !study) return 0;
        const int32_t screen = word_at(w, n, 0), state = word_at(w, n, 1);
        embed_screen = screen;
        embed_location = embed_side();
        if (state == 1) {
            if (embed_trays_flag()) embed_window_now();
            if (screen == tray_screen() && m_hWnd) ShowWindow(SW_SHOW);
        } else {
            if (screen == tray_screen() && m_hWnd) ShowWindow(SW_HIDE);
            unembed_window_now();
        }
        return 0;
    });
    // The range test matters for a study spread over several screens, where a change on any screen
    // of the slot alters the marks. OnImageDrop sends this same message after a swap.
    add_message_handler(series_rearrange_end_message, [this](shell_word* w, int n) -> LRESULT {
        int32_t first = 0, last = 0;
        slot_screens(first, last);
        const int32_t screen = word_at(w, n, 0);
        if (screen >= first && screen <= last) select_series_in_tray_that_are_displayed();
        return 0;
    });
    // Looks the study cell up again under the current screen format by its own number. When any
    // part of the lookup fails, the cell held so far is kept.
    add_message_handler(image_area_resized_message, [this](shell_word*, int) -> LRESULT {
        image_controller_class* c = the_image_controller();
        widget_study_ref again;
        if (c && study_widget && c->get_current_screen_format(tray_screen(), screen_format) == 0 &&
            c->get_widget_hierarchy() &&
            c->get_widget_hierarchy()->get_widget_study(tray_screen(), screen_format, study_widget->get_val(), again) ==
                0 &&
            again)
            study_widget = again;
        return 0;
    });
}

BOOL series_tray_dialog_class::OnInitDialog() {
    static const char name[] = "series_tray_dialog_class::OnInitDialog";
    CNTDialog::OnInitDialog();
    image_tray.SubclassDlgItem(SERIES_TRAY_LIST, this);
    // Three stops, with the middle one to start from, match the range 0 to 2 that
    // set_slider_position enforces.
    if (slider.SubclassDlgItem(SERIES_TRAY_SLIDER, this)) {
        slider.SetRange(0, 2);
        slider.SetPos(1);
    }
    // The order counts: select_series_in_tray_that_are_displayed writes the viewed text into
    // column 1. Each column starts half as wide again as its heading, so a heading of 80 pixels
    // gets 120.
    const struct {
        uint32_t id;
        const char* text;
    } columns[4] = {{570, "Series Description"}, {2216, "Viewed"}, {568, "Series"}, {2796, "Number of images"}};
    for (int i = 0; i < 4; ++i) {
        const norva_string_class heading = language_text(name, columns[i].id, columns[i].text);
        image_tray.InsertColumn(i, heading.c_str(), LVCFMT_LEFT, image_tray.GetStringWidth(heading.c_str()) * 3 / 2);
    }
    if (image_controller_class* c = the_image_controller()) c->get_current_screen_format(tray_screen(), screen_format);
    // Only a floating tray makes buttons. For a docked one the entries stay null, which is why the
    // code using them tests each first.
    if (!docked) {
        RECT s{};
        if (slider.m_hWnd) {
            slider.GetWindowRect(&s);
            ScreenToClient(&s);
        }
        for (int i = 0; i < 5; ++i) {
            auto* b = new CMultibutton;
            const RECT r{s.right + i * button_step, 0, s.right + i * button_step + button_size, button_size};
            // A button whose window cannot be made is deleted at once and never stored; the others
            // are still created.
            if (!b->create(r, this, static_cast<UINT>(k_button_ids[i]), 1)) {
                delete b;
                continue;
            }
            const COLORREF face = GetSysColor(COLOR_BTNFACE);
            if (i < 4) {
                b->set_number_of_states(1);
                b->set_state_bitmap(get_scaled_mapped_bitmap(k_button_faces[i], button_size, button_size,
                                                             MULTIBUTTON_KEY_COLOUR, face),
                                    0);
            } else {
                // State 0 is the icon view and state 1 the report view; the same numbers are kept
                // under SERIES_TRAY_REPORT_STATE.
                b->set_number_of_states(2);
                b->set_state_bitmap(get_scaled_mapped_bitmap(462, button_size, button_size, MULTIBUTTON_KEY_COLOUR, face), 0);
                b->set_state_bitmap(get_scaled_mapped_bitmap(463, button_size, button_size, MULTIBUTTON_KEY_COLOUR, face), 1);
            }
            buttons[i] = b;
        }
    }
    LOGFONT lf{};
    // A negative height asks for a character height of 14 units, not a cell height.
    lf.lfHeight = -14;
    lf.lfWeight = FW_BOLD;
    std::strncpy(lf.lfFaceName, "Arial Bold", sizeof(lf.lfFaceName) - 1);
    title_font = CreateFontIndirect(&lf);
    if (CWnd* label = GetDlgItem(SERIES_TRAY_LABEL)) {
        if (title_font) label->SendMessage(WM_SETFONT, static_cast<WPARAM>(title_font.id()), TRUE);
        label->SetWindowText("");
        int32_t position = 0;
        base_tree_ref patient;
        // Shows the study's place among its patient's children, counting from 1: the first child
        // shows "1". The label stays blank when the study or its patient is not known.
        if (study && study->get_parent(patient) == 0 && patient &&
            patient->get_child_position(base_tree_ref(study.get()), position) == 0)
            label->SetWindowText(std::to_string(position + 1).c_str());
    }
    RECT client{};
    GetClientRect(&client);
    layout(client.right, client.bottom);
    return TRUE;
}

// Places the list below the slider and buttons, the buttons at the right edge, and the slider in
// what is left. It reads the slider's present top and height and keeps them, so repeated calls do
// not shift the row.
void series_tray_dialog_class::layout(int cx, int cy) {
    // A WM_SIZE can arrive while the dialog is still being created, before the list is attached;
    // OnInitDialog calls layout again once it is.
    if (!image_tray.m_hWnd) return;
    int32_t slider_top = 0, slider_h = 0;
    if (slider.m_hWnd) {
        RECT s{};
        slider.GetWindowRect(&s);
        ScreenToClient(&s);
        slider_top = s.top;
        slider_h = s.bottom - s.top;
    }
    const int32_t y0 = docked ? 0 : button_size + slider_top + 8;
    image_tray.MoveWindow(0, y0, cx, std::max(0, cy - y0), TRUE);
    image_tray.SendMessage(LVM_ARRANGE, LVA_ALIGNTOP, 0);
    sort_by_id();
    // Keeps one button_step for each button at the right. With a width of 300 and a step of 26, a
    // floating tray gets 300 - 130 = 170, which is also the slider's width. In a very narrow
    // dialog this goes negative, so the slider's width is held at 0.
    const int32_t x0 = cx - (docked ? 4 : 5) * button_step;
    for (int i = 0; i < 5; ++i) {
        if (!buttons[i] || !buttons[i]->m_hWnd || (docked && i == 4)) continue;
        buttons[i]->MoveWindow(x0 + i * button_step, slider_top, button_size, button_size, TRUE);
    }
    if (!docked && slider.m_hWnd) {
        slider.MoveWindow(0, slider_top, std::max(0, x0), slider_h, TRUE);
        if (CWnd* label = GetDlgItem(SERIES_TRAY_LABEL)) label->MoveWindow(0, 0, cx, slider_top, TRUE);
    }
}

// Sets the thumbnail size for a slider position, after holding it to 0 to 2. The slider itself is
// written only when it differs, since WM_HSCROLL calls this with the position it already has.
void series_tray_dialog_class::set_slider_position(int32_t p) {
    if (p < 0) p = 0;
    if (p > 2) p = 2;
    if (slider.m_hWnd && slider.GetPos() != p) slider.SetPos(p);
    image_tray.set_image_list(tray_thumbnail_size(p, base_size), 1);
    // Stored before update_window_position runs, so that call finds the new slider position in
    // window_data.
    window_data = norva_string_class(std::to_string(p).c_str());
    update_window_position();
    if (image_tray.m_hWnd) image_tray.SendMessage(LVM_ARRANGE, LVA_ALIGNTOP, 0);
    sort_by_id();
    select_series_in_tray_that_are_displayed();
}

// The ids are compared, not subtracted, because the difference of two LPARAMs need not fit the int
// the callback returns.
void series_tray_dialog_class::sort_by_id() {
    // Ids grow with the series' view position, so this is the study's order.
    if (image_tray.m_hWnd)
        image_tray.SortItems([](LPARAM a, LPARAM b, LPARAM) { return a < b ? -1 : (a > b ? 1 : 0); }, 0);
}

int32_t series_tray_dialog_class::get_slider_position() const { return slider.m_hWnd ? slider.GetPos() : 0; }

// Logs where each thumbnail stands, in screen coordinates and for the icon part of the entry only.
// Entries without an item or a rectangle are left out.
void series_tray_dialog_class::log_entries() {
    static const char name[] = "series_tray_dialog_class::log_entries";
    if (!image_tray.m_hWnd) return;
    for (int i = 0; i < image_tray.GetItemCount(); ++i) {
        image_tray_item_ref item;
        RECT r{};
        if (!image_tray.get_item_at(i, item) || !image_tray.GetItemRect(i, &r, LVIR_ICON)) continue;
        image_tray.ClientToScreen(&r);
        norva_log_info() << name << ": entry " << item->position << " of screen " << tray_screen() << " at " << r.left
                         << "," << r.top << " (" << (r.right - r.left) << " x " << (r.bottom - r.top) << ")"
                         << norva_log_eol;
    }
}

// Hides the window but keeps it and its handlers, so a later intialize_series_tray can fill the
// same tray again.
int series_tray_dialog_class::clear_and_hide_the_series_tray() {
    if (m_hWnd) ShowWindow(SW_HIDE);
    image_tray.delete_all_items();
    return 0;
}

// Rebuilds the whole list from the cell's study. count receives the number of elements in the
// study view, which need not equal the entries added, and is 0 on the returns before it is set. No
// study is a normal case that hides the tray and returns 0.
int series_tray_dialog_class::intialize_series_tray(int32_t& count) {
    static const char name[] = "series_tray_dialog_class::intialize_series_tray";
    const uint64_t started = port::monotonic_ms();
    count = 0;
    if (study_widget) {
        study_view = study_widget->get_study_view();
        int32_t first = 0, last = 0;
        slot_screens(first, last);
        // Cleared first, so that a cell not on the first screen of its slot cannot leave the
        // former study in place.
        study = study_tree_ref();
        if (study_widget->get_screen_position().screen == first &&
            (study_widget->get_associated_study(study) != 0 || !study))
            norva_log_debug() << name << ": no study associated with this widget" << norva_log_eol;
    }
    if (!study) {
        if (clear_and_hide_the_series_tray() != 0)
            norva_log_error() << name << ": could not clear and hide tray" << norva_log_eol;
        return 0;
    }
    if (!study_view) {
        norva_log_error() << name << ": study view is null" << norva_log_eol;
        return -1;
    }
    if (m_hWnd) SetWindowText(study->get_study_accession_number());
    image_tray.set_drag_enabled(1);
    // Remembered so that intialize_if_required can tell when the same study has gained series.
    number_of_series = study->get_number_of_children();
    count = static_cast<int32_t>(study_view->get_children().size());
    if (image_tray.initialize_image_tray(0) != 0) {
        norva_log_error() << name << ": could not setup the image tray " << norva_log_eol;
        return -1;
    }
    // p is the series' position in the study, and it travels with the entry as its drag text. A
    // series that cannot be fetched is passed over, while one that cannot be added ends the fill
    // with -1 and leaves the earlier entries in the list.
    for (int32_t p = 0; p < number_of_series; ++p) {
        series_tree_ref series;
        if (study->get_series_by_position(series, p) != 0 || !series) {
            norva_log_error() << name << " : could not get series by position" << norva_log_eol;
            continue;
        }
        if (add_series_to_tray(series, p) != 0) {
            norva_log_error() << name << ": could not add series to tray" << norva_log_eol;
            return -1;
        }
    }
    image_controller_class* c = the_image_controller();
    int32_t report = 0, sort = 0, shown = 0;
    // The view mode is kept for each screen by the controller; multibutton_click writes it. The
    // button is set along with the list so that the two agree.
    if (c && c->get_state(SERIES_TRAY_REPORT_STATE, tray_screen(), &report) == 0) {
        if (buttons[4]) buttons[4]->set_current_state(report == 1 ? 1 : 0);
        if (report == 1)
            image_tray.set_report_view();
        else if (image_tray.m_hWnd)
            image_tray.set_icon_view();
    }
    // Entries go in at the front: sorted, they follow the study's order.
    if (c && c->get_state(SERIES_TRAY_SORT_STATE, &sort) == 0) sort_by_id();
    // Comes after the view mode and the sorting, because both decide which entries are in sight.
    image_tray.load_visible_thumbnails();
    select_series_in_tray_that_are_displayed();
    if (!c || c->get_state(SERIES_TRAY_FEATURE, tray_screen(), &shown) != 0) {
        norva_log_error() << name << ": could not get virtual screen toggle state" << norva_log_eol;
        return -1;
    }
    embed_screen = tray_screen();
    embed_location = embed_side();
    // Room is taken from the images only when the view has series, the tray feature is on for this
    // screen, the user embeds trays and the tray is not docked.
    if (count > 0 && shown == 1 && embed_trays_flag() && !docked) embed_window_now();
    norva_log_info() << name << ": TIME " << static_cast<int32_t>(port::monotonic_ms() - started) << norva_log_eol;
    return 0;
}

// Finds the study cell again and refills the tray only when there is a reason to. A flag of 1
// switches off the test for a different study, leaving only a changed count of series as a reason.
int series_tray_dialog_class::intialize_if_required(int32_t flag) {
    static const char name[] = "series_tray_dialog_class::intialize_if_required";
    image_controller_class* c = the_image_controller();
    if (!study_widget || !c) return 0;
    widget_study_ref again;
    if (c->get_current_screen_format(tray_screen(), screen_format) != 0 || !c->get_widget_hierarchy() ||
        c->get_widget_hierarchy()->get_widget_study(tray_screen(), screen_format, study_widget->get_val(), again) != 0 ||
        !again) {
        // The cell no longer exists in the current format, so the tray goes with it. The object
        // may be deleted here, hence the immediate return.
        close_tray();
        return 0;
    }
    study_widget = again;
    study_tree_ref now;
    study_widget->get_associated_study(now);
    // Studies are compared by their ref, not by pointer, so another tree object for the same study
    // does not count as a change.
    const long old_ref = study_tree_class::get_study_ref_checked(study.get());
    const long new_ref = study_tree_class::get_study_ref_checked(now.get());
    const bool changed = old_ref != new_ref && flag != 1;
    // Catches series arriving while the study is shown: filled with 5 series and now holding 7,
    // the tray is rebuilt although the study ref is the same.
    const bool grown = old_ref == new_ref && now && study && study->get_number_of_children() != number_of_series;
    if (!changed && !grown) {
        norva_log_debug() << name << ": no change in study widget association not updating series tray" << norva_log_eol;
        return 0;
    }
    if (now) {
        int32_t count = 0;
        return intialize_series_tray(count);
    }
    clear_and_hide_the_series_tray();
    // With the count at 0 and study still holding the old tree, the same study coming back with 5
    // series passes the test above (5 is not 0) and the tray is filled again.
    number_of_series = 0;
    return 0;
}

// Adds one entry, shown by the middle image of the series: 25 images give position 12, a single
// one gives 0. A series without a middle image gives -1, which ends the fill. study must be set,
// as intialize_series_tray makes sure before calling.
int series_tray_dialog_class::add_series_to_tray(const series_tree_ref& series, int32_t position) {
    static const char name[] = "series_tray_dialog_class::add_series_to_tray";
    image_tree_ref middle;
    if (!series || series->get_image_by_position(middle, series->get_number_of_children() / 2) != 0 || !middle) {
        norva_log_error() << name << ": could not get middle image" << norva_log_eol;
        return -1;
    }
    const long study_ref = study->get_study_ref();
    // This is the text a drop or a click brings back. Study ref 1234 and position 2 give "1234,2",
    // the position counting from 0 although the label below counts from 1.
    const std::string drag = std::to_string(study_ref) + "," + std::to_string(position);
    const char* attribute = series->get_series_description();
    norva_string_class description(attribute ? attribute : "");
    const char* modality = series->get_series_modality();
    const norva_string_class kind(modality ? modality : "");
    image_controller_class* c = the_image_controller();
    norva_ref_ptr<user_display_config_class>& profile = current_user_profile();
    // For MR with the user's flag set, a generated description replaces the stored one, but only
    // if it has text; a failure or an empty result keeps the stored one.
    if (kind == "MR" && c && profile && profile->user_flags[USER_FLAG_MR_SERIES_DESCRIPTIONS] == 1) {
        norva_string_class generated;
        if (c->generate_series_description(series, generated) != 0)
            norva_log_error() << name << " : could not generate MR series description" << norva_log_eol;
        else if (generated.c_str()[0])
            description = generated;
    }
    // For XA the generated text is added behind the stored description, not put in its place.
    if (kind == "XA" && c) {
        norva_string_class xa;
        if (c->generate_series_description_for_XA(series, xa) != 0)
            norva_log_error() << name << " : could not generate XA series description" << norva_log_eol;
        else
            description += xa.c_str();
    }
    const std::string label = std::to_string(position + 1) + " : " + description.c_str();
    // The key is built from the view position while the drag text uses the study position: ref
    // 1234 and view position 3 give "1234-3".
    const norva_wide_string_class key((std::to_string(study_ref) + "-" + std::to_string(series->get_view_position())).c_str());
    if (image_tray.add_image_from_tray(middle, norva_wide_string_class(label.c_str()),
                                       norva_wide_string_class(drag.c_str()), &key, position, nullptr, 0) != 0) {
        norva_log_error() << name << ": could not delete images from tray " << norva_log_eol;
        return -1;
    }
    return 0;
}

// Brings marks and buttons in line with what the cells show, in two passes: the first resets each
// entry to viewed or unmarked, the second marks the entries whose series stand in a cell. Called
// after a fill, a resize of the thumbnails, a series mode change or a rearrangement.
int series_tray_dialog_class::select_series_in_tray_that_are_displayed() {
    static const char name[] = "series_tray_dialog_class::select_series_in_tray_that_are_displayed";
    if (!study_view) return 0;
    image_controller_class* c = the_image_controller();
    widget_list related, boxes;
    if (!c || !study_widget || c->gather_all_related_widget_studies(study_widget, related) != 0) {
        norva_log_error() << name << " : could not gather all related widget studies" << norva_log_eol;
        return -1;
    }
    // Collects the series cells of the related study cells into one list, so a study shown in
    // several cells has them all marked.
    for (const widget_base_ref& w : related)
        if (auto* s = dynamic_cast<widget_study_class*>(w.get())) s->gather_widget_series(boxes);
    const norva_string_class viewed_text = language_text(name, 2216, "Viewed");
    const int count = image_tray.m_hWnd ? image_tray.GetItemCount() : 0;
    for (int i = 0; i < count; ++i) {
        image_tray_item_ref item;
        if (!image_tray.get_item_at(i, item)) {
            norva_log_debug() << name << " : could not get item from index, continuing" << norva_log_eol;
            continue;
        }
        if (!item->image) {
            norva_log_debug() << name << " : no image associated with list item, continuing..." << norva_log_eol;
            continue;
        }
        // The entry holds only an image; its series is the image's parent. Without one the entry
        // counts as not viewed.
        base_tree_ref parent;
        auto* series = item->image->get_parent(parent) == 0 ? dynamic_cast<series_tree_class*>(parent.get()) : nullptr;
        const bool viewed = series && series->is_viewed() == 1;
        // Also removes the displayed mark of an earlier pass, so a series that has left the cells
        // does not keep it.
        image_tray.set_item_overlay(i, viewed ? IMAGE_TRAY_VIEWED : IMAGE_TRAY_OVERLAY_NONE);
        image_tray.SetItemText(i, 1, viewed ? viewed_text.c_str() : "");
    }
    if (count == 0) return 0;
    // Both directions stay enabled unless the loop finds the cell that comes first on this screen.
    bool previous = true, next = true;
    for (const widget_base_ref& w : boxes) {
        auto* box = dynamic_cast<widget_series_class*>(w.get());
        series_tree_ref series;
        if (!box || box->get_associated_series(series) != 0 || !series) {
            norva_log_debug() << name << " : associated series is null, continuing..." << norva_log_eol;
            continue;
        }
        // Entries are ordered by the series' position in the study.
        int32_t at = -1;
        for (int i = 0; i < count; ++i) {
            image_tray_item_ref item;
            // Matches the entry's position against the series' view position. The loop does not
            // stop at a match, so with duplicates the last one would be taken.
            if (image_tray.get_item_at(i, item) && item->position == series->get_view_position()) at = i;
        }
        if (at >= 0) {
            image_tray.set_item_overlay(at, series->is_viewed() == 1 ? IMAGE_TRAY_BOTH : IMAGE_TRAY_DISPLAYED);
            image_tray.EnsureVisible(at, FALSE);
        }
        // Comes after the overlay is chosen: a series not viewed before first gets the displayed
        // mark alone, and the combined mark only at the next refresh.
        series->set_series_to_viewed();
        int32_t element = -1;
        // Only the series standing first on the tray's screen decides the buttons. In a view of 6
        // series, position 0 turns previous off and position 5 turns next off, as 5 < 5 is false.
        // The remainder keeps the screen within the first_position array.
        if (study_view->get_series_element_position_by_tree(series.get(), element) &&
            element == study_view->first_position[tray_screen() % VIEW_SCREENS]) {
            previous = series->get_view_position() > 0;
            next = series->get_view_position() < static_cast<int32_t>(study_view->get_children().size()) - 1;
        }
    }
    // Buttons 0 and 1 page backward and 2 and 3 forward, matching the ids in multibutton_click.
    for (int i = 0; i < 4; ++i)
        if (buttons[i]) buttons[i]->set_enabled(i < 2 ? previous : next);
    return 0;
}

// Shows again the related study cells that hold the same study as target, since a swap in the view
// concerns them too. Cells with another study are left alone, and the first failure ends the loop
// with -1.
int series_tray_dialog_class::display_study(const widget_study_ref& target) {
    static const char name[] = "display_study";
    image_controller_class* c = the_image_controller();
    widget_list related;
    if (!c || !target || c->gather_all_related_widget_studies(target, related) != 0) return -1;
    study_tree_ref wanted;
    target->get_associated_study(wanted);
    for (const widget_base_ref& w : related) {
        widget_study_ref other(dynamic_cast<widget_study_class*>(w.get()));
        if (!other) continue;
        study_tree_ref s;
        other->get_associated_study(s);
        if (study_tree_class::get_study_ref_checked(s.get()) != study_tree_class::get_study_ref_checked(wanted.get()))
            continue;
        const navigate_display_hooks& hooks = get_navigate_display_hooks();
        // Hooks can be replaced, and calling an empty std::function throws, so an unset one is
        // treated as a failed display.
        if (!hooks.redisplay_widget_study || hooks.redisplay_widget_study(other) != 0) {
            norva_log_error() << name << ": could not display study" << norva_log_eol;
            return -1;
        }
    }
    return 0;
}

int series_tray_dialog_class::stop_mode() {
    static const char name[] = "series_tray_dialog_class::stop_mode";
    if (reset_mode() != 0) {
        norva_log_error() << name << ": Unable to reset operating mode: " << operating_mode << norva_log_eol;
        return -1;
    }
    return 0;
}

// A docked tray takes no room from the image area, so embedding and its undoing do nothing for it.
void series_tray_dialog_class::embed_window_now() {
    if (!docked) embedded_dialog_class_nt::embed_window_now();
}

void series_tray_dialog_class::hide_and_unembed() {
    if (!docked) embedded_dialog_class_nt::hide_and_unembed();
}

// The image area is given back first, while the object still exists: DestroyWindow leads to
// PostNcDestroy, which deletes it.
void series_tray_dialog_class::close_tray() {
    if (!docked) restore_image_area();
    if (m_hWnd) DestroyWindow();
}

// ---- drag and drop ----

int series_tray_dialog_class::OnImageTrayBeginDrag() {
    // Marks the drag as this tray's own. OnImageDragOver does nothing without it, so a drag begun
    // elsewhere selects no cells through this tray.
    drag_running = 1;
    int32_t first = 0, last = 0;
    slot_screens(first, last);
    // The whole slot is opened, so a study spread over two screens takes a drop on either.
    if (image_controller_class* c = the_image_controller()) c->start_all_images_to_accept_drag(first, last);
    return 0;
}

int series_tray_dialog_class::OnImageTrayEndDrag() {
    static const char name[] = "series_tray_dialog_class::OnImageTrayEndDrag";
    // Cleared before the early return, so the flag cannot stay set when the study or the
    // controller is missing.
    drag_running = 0;
    image_controller_class* c = the_image_controller();
    if (!study || !c || c->get_current_mode() == 34) return 0;
    int32_t first = 0, last = 0;
    slot_screens(first, last);
    c->end_all_images_to_accept_drag(first, last);
    if (drag_over_box) {
        // The reference is dropped only once the box has been unselected.
        if (drag_over_box->select_box(0) != 0)
            norva_log_error() << name << ": could select image widget" << norva_log_eol;
        else
            drag_over_box = widget_series_ref();
    }
    return 0;
}

// Turns a UID into a verified image cell and the series cell around it. The two results may be
// used only when this returns true; each failure has been logged by then.
bool series_tray_dialog_class::cell_of(const char* name, int32_t uid, widget_image_ref& cell, widget_series_ref& box) {
    image_controller_class* c = the_image_controller();
    int32_t screen = 0, index = 0;
    if (!c || c->get_widget_image_by_uid(uid, &screen, &index, cell) != 0 || !cell) {
        norva_log_error() << name << ": could not get widget image by uid " << uid << norva_log_eol;
        return false;
    }
    if (c->verify_widget_image(screen, cell) != 0 || cell->get_widget_series_parent(box) != 0 || !box) {
        norva_log_error() << name << ": widget image failed verification" << norva_log_eol;
        return false;
    }
    return true;
}

int series_tray_dialog_class::OnImageDragOver(int32_t uid) {
    static const char name[] = "series_tray_dialog_class::OnImageDragOver";
    if (!drag_running) return 0;
    widget_image_ref cell;
    widget_series_ref box;
    if (!cell_of(name, uid, cell, box)) return -1;
    // The pointer is still over the same series cell, so the selection stays as it is.
    if (box == drag_over_box) return 0;
    if (!drag_over_box) {
        drag_over_box = box;
        if (box->select_box(1) != 0) norva_log_error() << name << ": could select image widget" << norva_log_eol;
        return 0;
    }
    // The new box is selected before the old one is released, and drag_over_box changes only when
    // both have worked. After a failure it still names the old box, which OnImageTrayEndDrag then
    // unselects.
    if (box->select_box(1) != 0) {
        norva_log_error() << name << ": could select image widget" << norva_log_eol;
        return -1;
    }
    if (drag_over_box->select_box(0) != 0) {
        norva_log_error() << name << ": could unselect image widget" << norva_log_eol;
        return -1;
    }
    drag_over_box = box;
    return 0;
}

// Sorts out whose drop it is before any cell is looked up. A drop that is not this tray's is a
// normal case and returns 0, not an error.
int series_tray_dialog_class::drop_on_cell(int32_t uid, const char* text) {
    static const char name[] = "series_tray_dialog_class::OnImageDrop";
    if (!study) return 0;
    // Every tray and tool hears every drop on a cell: one whose text does
    // not start with this tray's study is another's.
    char* end = nullptr;
    const long ref = text ? std::strtol(text, &end, 10) : 0;
    // The null test has to come first, as end is still null without a text. "1234,2" stops at the
    // comma and gives 1234; "1234x" is turned away, as is a text that does not start with a
    // number.
    if (!text || end == text || (*end != ',' && *end != '\0') || ref != study->get_study_ref()) {
        norva_log_debug() << name << ": the drop on cell " << uid << " is not this tray's" << norva_log_eol;
        return 0;
    }
    widget_image_ref cell;
    widget_series_ref box;
    if (!cell_of(name, uid, cell, box)) return -1;
    return OnImageDrop(cell, text);
}

// Swaps the dropped series with the one in the cell's series box and shows the study again. It
// checks the study token itself because OnImageTrayItemClick calls it without going through
// drop_on_cell; here a wrong token is an error.
int series_tray_dialog_class::OnImageDrop(const widget_image_ref& cell, const char* dropped) {
    static const char name[] = "series_tray_dialog_class::OnImageDrop";
    char text[IMAGE_TRAY_DRAG_TEXT_BYTES] = {};
    // Copies one byte less than the buffer holds; as the buffer starts zeroed, the text is always
    // terminated. A longer text is cut.
    if (dropped) std::strncpy(text, dropped, IMAGE_TRAY_DRAG_TEXT_BYTES - 1);
    const char* comma = std::strchr(text, ',');
    char* end = nullptr;
    const long ref = std::strtol(text, &end, 10);
    if (!study || end == text || (*end != ',' && *end != '\0') || ref != study->get_study_ref()) {
        norva_log_error() << name << ": invalid study ref token" << norva_log_eol;
        return -1;
    }
    char* position_end = nullptr;
    const long position = comma ? std::strtol(comma + 1, &position_end, 10) : 0;
    // An end pointer still at comma + 1 means there were no digits. The range test must come
    // before the casts to int32_t further down. "1234,2" gives position 2.
    if (!comma || position_end == comma + 1 || position < 0 || position > INT32_MAX) {
        norva_log_error() << name << ": invalid series view token" << norva_log_eol;
        return -1;
    }
    if (!cell) {
        norva_log_error() << name << ": widget image is null" << norva_log_eol;
        return -1;
    }
    // The way up from the image cell collects what the swap needs: the box's series, the study
    // cell with its view, and the screen for the messages. Nothing has been changed yet if one of
    // them is missing.
    widget_series_ref box;
    widget_study_ref target;
    series_tree_ref box_series;
    widget_screen_ref screen_cell;
    if (cell->get_widget_series_parent(box) != 0 || !box) {
        norva_log_error() << name << ": could not get series parent" << norva_log_eol;
        return -1;
    }
    if (box->get_widget_study_parent(target) != 0 || !target) {
        norva_log_error() << name << ": could not get study parent" << norva_log_eol;
        return -1;
    }
    if (target->get_widget_screen_parent(screen_cell) != 0 || !screen_cell) {
        norva_log_error() << name << ": could not get image widget screen" << norva_log_eol;
        return -1;
    }
    if (box->get_associated_series(box_series) != 0 || !box_series) {
        norva_log_error() << name << ": could not get associated series" << norva_log_eol;
        return -1;
    }
    base_tree_ref parent;
    auto* box_study = box_series->get_parent(parent) == 0 ? dynamic_cast<study_tree_class*>(parent.get()) : nullptr;
    if (!box_study) {
        norva_log_error() << name << ": could no get study parent" << norva_log_eol;
        return -1;
    }
    // The swap works within a single study view, so the box must hold the study the drag came
    // from.
    if (box_study->get_study_ref() != ref) {
        norva_log_info() << name << " can't swap with different study " << norva_log_eol;
        return -1;
    }
    const study_view_ref& view = target->get_study_view();
    series_tree_ref dropped_series;
    // The position counts in the study's order, the same order in which intialize_series_tray
    // numbered the entries.
    if (!view || box_study->get_series_by_position(dropped_series, static_cast<int32_t>(position)) != 0 ||
        !dropped_series) {
        norva_log_error() << name << ": get_series_by_position failed" << norva_log_eol;
        return -1;
    }
    const int32_t screen = screen_cell->get_screen_number();
    send_message_words(series_rearrange_start_message, {screen, target->get_val()});
    // 1222 follows 1193 on every way out, the failed redisplay included.
    int rc = 0;
    if (view->swap_series_elements(box_series.get(), dropped_series.get()) != 0) {
        norva_log_error() << name << ": could not swap series" << norva_log_eol;
        rc = -1;
    } else {
        // Hides the drag image without locking the window, so that redrawing the cells beneath it
        // leaves no traces of it.
        if (image_tray.get_drag_image()) port::afx::CImageList::DragShowNolock(FALSE);
        if (display_study(target) != 0) {
            norva_log_error() << name << ": could not display" << norva_log_eol;
            rc = -1;
        } else {
            norva_log_info() << name << ": series " << static_cast<int32_t>(position) << " shown on screen " << screen
                             << norva_log_eol;
        }
    }
    send_message_words(series_rearrange_end_message, {screen, target->get_val()});
    return rc;
}

// A click acts as a drop on the study's first image cell, but only where the layout has one cell
// to fill and passes the span test. Elsewhere it would be unclear which cell is meant, so only the
// marks are refreshed.
int series_tray_dialog_class::OnImageTrayItemClick(const char* text) {
    static const char name[] = "series_tray_dialog_class::OnImageTrayItemClick";
    const study_screen_position p = study_widget ? study_widget->get_screen_position() : study_screen_position{};
    if (!study_widget || p.one_cell != 1 || !(p.span_mode == 0 || p.spans_screens == 1)) {
        select_series_in_tray_that_are_displayed();
        return 0;
    }
    widget_list cells;
    study_widget->gather_widget_images(cells, 0);
    // The empty test guards front(), and the cast gives null for a widget that is not an image
    // cell; both end in the error below.
    widget_image_ref first(cells.empty() ? nullptr : dynamic_cast<widget_image_class*>(cells.front().get()));
    if (!first) {
        norva_log_error() << name << " : could not get widget image for study" << norva_log_eol;
        return -1;
    }
    if (OnImageDrop(first, text) != 0) {
        norva_log_error() << name << " : could not process image drop" << norva_log_eol;
        return -1;
    }
    return select_series_in_tray_that_are_displayed();
}

void series_tray_dialog_class::multibutton_click(int32_t id, int32_t state) {
    static const char name[] = "series_tray_dialog_class::OnMultibuttonClick";
    if (id == 104) {
        if (state == 1)
            image_tray.set_report_view();
        else
            image_tray.set_icon_view();
        // Stored for this screen so that the next fill restores the chosen view.
        if (image_controller_class* c = the_image_controller()) c->set_state(SERIES_TRAY_REPORT_STATE, tray_screen(), state);
        return;
    }
    if (id < 100 || id > 103) return;
    navigate_controller_ref& nav = the_navigate_controller();
    // 100 gives backward by 2, 101 backward by 1, 102 forward by 1 and 103 forward by 2. A step of
    // 2 means a page and 1 a single series, as in the nav_series wizard step.
    const int32_t backward = id < 102 ? 1 : 0;
    const int32_t step = id == 100 || id == 103 ? 2 : 1;
    if (!nav || nav->page_study(tray_screen(), study_widget, backward, step, 3) != 0)
        norva_log_error() << name << " : error paging study" << norva_log_eol;
}

LRESULT series_tray_dialog_class::WindowProc(UINT message, WPARAM w, LPARAM l) {
    switch (message) {
    case WM_SIZE: {
        // The base class handles the new size first; the controls are then placed by the client
        // width and height packed in l.
        const LRESULT r = embedded_dialog_class_nt::WindowProc(message, w, l);
        layout(LOWORD(l), HIWORD(l));
        return r;
    }
    case WM_HSCROLL:
        if (slider.m_hWnd) set_slider_position(slider.GetPos());
        return 0;
    case WM_SYSCOMMAND:
        // Windows uses the low four bits of a system command itself, so they are masked off before
        // comparing. The feature state goes to 0 for this screen, and the message still reaches
        // the base class, which does the closing.
        if ((w & 0xFFF0) == SC_CLOSE)
            if (image_controller_class* c = the_image_controller()) c->set_state(SERIES_TRAY_FEATURE, tray_screen(), 0);
        break;
    // Sets the text colours for the label and returns the brush for its background, which is what
    // Windows expects as the result of this message.
    case WM_CTLCOLORSTATIC: {
        HDC dc(static_cast<uint32_t>(w));
        SetTextColor(dc, RGB(192, 192, 192));
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        return static_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE).id());
    }
    case WM_IMAGE_TRAY_BEGIN_DRAG: return OnImageTrayBeginDrag();
    case WM_IMAGE_TRAY_END_DRAG: return OnImageTrayEndDrag();
    case WM_IMAGE_TRAY_ITEM_CLICK: return OnImageTrayItemClick(reinterpret_cast<const char*>(w));
    case WM_MULTIBUTTON_CLICK:
        multibutton_click(static_cast<int32_t>(w), static_cast<int32_t>(l));
        return 0;
    case WM_SHOWWINDOW:
        if (w) shown_once = 1;
        break;
    case WM_DESTROY:
        // A tray never shown keeps the stored place: it was never the user's.
        if (shown_once) update_window_position();
        // Child windows still exist when their parent gets WM_DESTROY, so the list can still be
        // emptied here.
        clear_and_hide_the_series_tray();
        // The button objects go with their windows, so the pointers are cleared before they
        // dangle; later uses test for null.
        for (CMultibutton*& b : buttons) b = nullptr;
        break;
    default: break;
    }
    if (message == WM_COMMAND && (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL)) {
        // Enter does nothing; Escape gives the area back and hides the tray.
        if (LOWORD(w) == IDCANCEL && !docked) {
            restore_image_area();
            ShowWindow(SW_HIDE);
        }
        // Both commands stop here and do not reach the base class, so neither key ends the dialog.
        return 0;
    }
    return embedded_dialog_class_nt::WindowProc(message, w, l);
}

// The last call the window makes. on_gone runs while the object is still whole, so its receiver
// can drop its pointer, and the delete comes last. The tray must therefore be made with new and
// not deleted by its owner as well.
void series_tray_dialog_class::PostNcDestroy() {
    embedded_dialog_class_nt::PostNcDestroy();
    if (on_gone) on_gone(this);
    delete this;
}
