/*
 * Keeps one series tray per study cell by rebuilding trays instead of updating them. Router
 * messages lead either to a rebuild of all screens or, for a study change, of one screen; both end
 * in create_series_trays_for_screen, which closes the screen's old trays, builds new ones and
 * decides whether each is shown. Live trays are listed in trays_, and each takes itself off
 * through its on_gone callback. The manager must therefore outlive its trays.
 */
#include "tools/dialogs/series_leftovers.h"

#include <algorithm>
#include <cstdlib>

#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "display/layout/screen_format.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_router.h"
#include "shell/seam/shell_messages.h"
#include "shell/seam/user_profile.h"
#include "study/study_tree.h"
#include "tools/navigation/series_tray.h"

using namespace port::win;

namespace {

constexpr UINT k_hidden_template = 141;
series_leftovers_class* g_manager = nullptr;

// A message with too few words reads as 0, so the handlers below then work on screen 0.
int32_t word_at(const shell_word* words, int count, int i) {
    return words && count > i ? static_cast<int32_t>(words[i]) : 0;
}

}  // namespace

series_leftovers_class* the_series_leftovers() { return g_manager; }

int make_series_leftovers(port::afx::CWnd* parent) {
    static const char name[] = "make_series_leftovers";
    auto* manager = new series_leftovers_class;
    manager->set_dialog_name("series_leftovers_class");
    if (manager->create_and_register_dialog_on_demand(k_hidden_template, parent, 1) != 0) {
        norva_log_error() << name << ": could not create the series tray manager" << norva_log_eol;
        if (manager->m_hWnd) manager->DestroyWindow();
        delete manager;
        return -1;
    }
    // Set only once the window exists, so the_series_leftovers gives null before that and after a
    // failed start.
    g_manager = manager;
    return 0;
}

series_leftovers_class::series_leftovers_class() {
    // The handlers answer 1 whatever the rebuild returned; a failure shows only in the log.
    add_message_handler(summary_series_changed_message, [this](shell_word*, int) -> LRESULT {
        OnZeltoSummarySeries();
        return 1;
    });
    // These three can change the studies on more than one screen, so they share the full rebuild.
    for (uint32_t m : {static_cast<uint32_t>(patient_change_end_message),
                       static_cast<uint32_t>(study_positions_changed_message),
                       static_cast<uint32_t>(study_mode_change_end_message)})
        add_message_handler(m, [this](shell_word*, int) -> LRESULT {
            OnChangePatientEnd();
            return 1;
        });
    add_message_handler(study_change_end_message, [this](shell_word* w, int n) -> LRESULT {
        OnChangeStudyEnd(word_at(w, n, 0));
        return 1;
    });
    add_message_handler(format_change_end_message, [this](shell_word* w, int n) -> LRESULT {
        OnChangeFormatEnd(word_at(w, n, 0));
        return 1;
    });
    add_message_handler(operating_mode_changed_message, [](shell_word*, int) -> LRESULT { return 1; });
}

series_leftovers_class::~series_leftovers_class() {
    // Must happen while trays_ still exists, because each tray's on_gone callback erases from it.
    close_trays(-1);
    if (g_manager == this) g_manager = nullptr;
}

void series_leftovers_class::close_trays(int32_t screen) {
    // Works on a copy: a closing tray can erase itself from trays_ through on_gone, which would
    // invalidate a loop running over trays_ itself.
    const std::vector<series_tray_dialog_class*> live = trays_;
    for (series_tray_dialog_class* t : live) {
        if (screen >= 0 && t->screen_number != screen) continue;
        t->close_tray();
    }
}

int series_leftovers_class::OnZeltoSummarySeries() { return OnChangePatientEnd(); }

int series_leftovers_class::OnChangePatientEnd() {
    static const char name[] = "series_leftovers_class::OnChangePatientEnd";
    if (create_all_series_trays() != 0) {
        norva_log_error() << name << ": could no create all series trays" << norva_log_eol;
        return -1;
    }
    return 0;
}

int series_leftovers_class::OnChangeStudyEnd(int32_t screen) {
    static const char name[] = "series_leftovers_class::OnChangeStudyEnd";
    image_controller_class* c = the_image_controller();
    int32_t format = 0;
    const screen_format_class* formats = station_screen_formats();
    // Only a multiple-study format needs work here. A missing controller, an unknown format or no
    // format list also ends quietly with 0, and the trays stay as they are.
    if (!c || c->get_current_screen_format(screen, format) != 0 || !formats ||
        !formats->is_multiple_study_format(format))
        return 0;
    if (create_series_trays_for_screen(screen) != 0) {
        norva_log_error() << name << " : could not create series trays for screen :" << screen << norva_log_eol;
        return -1;
    }
    return 0;
}

// A format change on one screen rebuilds the trays of all screens; the screen number serves only
// the log line.
int series_leftovers_class::OnChangeFormatEnd(int32_t screen) {
    static const char name[] = "series_leftovers_class::OnChangeFormatEnd";
    if (create_all_series_trays() != 0) {
        norva_log_error() << name << " : could not create all series trays for screen : " << screen << norva_log_eol;
        return -1;
    }
    return 0;
}

int series_leftovers_class::create_all_series_trays() {
    static const char name[] = "series_leftovers_class::create_all_series_trays";
    base_thumbnail_size = high_resolution_station_flag() ? 420 : 240;
    // Every old tray goes before the first new one is made. If a screen then fails, the screens
    // before it have their new trays and those after it have none.
    close_trays(-1);
    for (int32_t s = 0; s < get_display_station().screen_count(); ++s) {
        if (create_series_trays_for_screen(s) != 0) {
            norva_log_error() << name << " : could not create_series_trays_for_screen : " << s << norva_log_eol;
            return -1;
        }
    }
    return 0;
}

int series_leftovers_class::create_series_trays_for_screen(int32_t s) {
    static const char name[] = "series_leftovers_class::create_series_trays_for_screen";
    base_thumbnail_size = high_resolution_station_flag() ? 420 : 240;
    image_controller_class* c = the_image_controller();
    widget_list cells;
    // The cells are gathered before the old trays are closed, so when a study change calls this
    // and gathering fails, the screen keeps the trays it had.
    if (!c || c->gather_widget_studies_for_screen(s, cells) != 0) {
        norva_log_error() << name << ": could not gather widget studies" << norva_log_eol;
        return -1;
    }
    close_trays(s);
    norva_ref_ptr<user_display_config_class>& profile = current_user_profile();
    // Without a profile, remaining series are shown and nothing is embedded. The vantrel edition
    // doesn't embed here whatever the user's flag says.
    const bool show_remaining = !profile || profile->show_remaining_series != 0;
    const bool embed = profile && profile->user_flags[USER_FLAG_EMBED_WINDOWS] == 1 && !vantrel_edition;
    // The study slot passed to tray_required. It advances only for cells that got a tray: with
    // three cells and no study in the middle one, the third cell is slot 1.
    int32_t k = 0;
    for (const widget_base_ref& w : cells) {
        widget_study_ref cell(dynamic_cast<widget_study_class*>(w.get()));
        study_tree_ref study;
        if (!cell) continue;
        if (cell->get_associated_study(study) != 0 || !study) {
            // An empty cell is normal, not a failure: it gets no tray and the loop goes on.
            norva_log_debug() << name << ": No study in this widget, continue ... " << norva_log_eol;
            continue;
        }
        auto* tray = new series_tray_dialog_class(cell, 50, base_thumbnail_size);
        widget_screen_ref screen_cell;
        if (cell->get_widget_screen_parent(screen_cell) != 0 || !screen_cell) {
            norva_log_error() << name << ": could not get widget screen" << norva_log_eol;
            // There is no window yet, so the tray is deleted directly. Once Create has succeeded,
            // destroying the window deletes it, and a delete as well would free it twice.
            delete tray;
            return -1;
        }
        tray->screen_number = screen_cell->get_screen_number();
        tray->study_number = cell->get_val();
        tray->set_dialog_name("DISPLAY_SERIES_LEFTOVERS");
        tray->docked = vantrel_edition ? 1 : 0;
        const UINT template_id = vantrel_edition ? SERIES_TRAY_DOCKED_TEMPLATE : SERIES_TRAY_TEMPLATE;
        // A tray whose build fails from here on goes with its window.
        auto fail = [&](const char* line) {
            norva_log_error() << name << line << norva_log_eol;
            tray->DestroyWindow();
            return -1;
        };
        if (!tray->Create(template_id, this)) {
            norva_log_error() << name << ": could not create the series tray" << norva_log_eol;
            delete tray;
            return -1;
        }
        // Set before the tray enters trays_, so a tray destroyed by a later failure in this loop
        // also leaves the list.
        tray->on_gone = [this](series_tray_dialog_class* gone) {
            trays_.erase(std::remove(trays_.begin(), trays_.end(), gone), trays_.end());
        };
        trays_.push_back(tray);
        tray->register_with_router();
        // With no stored position the tray keeps its height, becomes 100 wide and goes to the top
        // left. The vantrel edition skips the whole step, stored position included.
        if (!vantrel_edition && tray->set_stored_window_position() != 0) {
            RECT r{};
            tray->GetWindowRect(&r);
            tray->move_window_in_screen_coordinates(r.left, r.top, 100, r.bottom - r.top, FALSE);
            tray->set_default_window_position(DEFAULT_POSITION_TOP_LEFT);
        }
        // The kept slider step, held to 0 to 2. Empty or non-numeric text gives 0, "7" gives 2 and
        // "-1" gives 0. The same p picks the thumbnail size and sets the slider, so the two agree.
        const int32_t p = std::max(0, std::min(2, static_cast<int32_t>(std::atoi(tray->window_data.c_str()))));
        tray->get_image_tray().set_image_list(tray_thumbnail_size(p, base_thumbnail_size), 0);
        int32_t n = 0;
        if (tray->intialize_series_tray(n) != 0) return fail(": could not init series tray for widget study");
        tray->get_image_tray().SendMessage(LVM_ARRANGE, LVA_SNAPTOGRID, 0);
        if (CWnd* slider = tray->GetDlgItem(SERIES_TRAY_SLIDER)) slider->SendMessage(TBM_SETPOS, TRUE, p);
        int32_t button = 0;
        // Read before the set_state calls below overwrite it, since the button decides whether the
        // tray shows when remaining series aren't shown by themselves.
        if (c->get_state(SERIES_TRAY_FEATURE, s, &button) != 0)
            return fail(": could not get virtual screen toggle state");
        // Screen and edge have to be in place before embed_window_now is called below.
        tray->embed_screen = s;
        tray->embed_location = high_resolution_station_flag() ? EMBED_TOP : EMBED_LEFT;
        // Either the profile shows remaining series and this study has some that don't fit, or it
        // doesn't and the button is on. Because of the short circuit, tray_required isn't run for
        // a tray without series.
        const bool shown = (show_remaining && n > 0 && tray_required(s, k) == 1) || (!show_remaining && button == 1);
        if (shown) {
            c->set_state(SERIES_TRAY_FEATURE, s, 1);
            if (embed) tray->embed_window_now();
            // Shown without activation, so the keyboard focus stays where the user is working.
            tray->ShowWindow(SW_SHOWNOACTIVATE);
            tray->log_entries();
            norva_log_info() << name << ": tray of screen " << s << " slot " << k << " shown with " << n << " series"
                             << (embed ? ", embedded" : "") << norva_log_eol;
        } else {
            c->set_state(SERIES_TRAY_FEATURE, s, 0);
            if (embed) tray->unembed_window_now();
            tray->ShowWindow(SW_HIDE);
        }
        ++k;
    }
    return 0;
}

// Builds a tray on an empty cell reference, loads its image list and destroys it again. A failed
// image list still lets the window go, but the result is -1.
int series_leftovers_class::warm_tray_resources() {
    static const char name[] = "series_leftovers_class::warm_tray_resources";
    base_thumbnail_size = high_resolution_station_flag() ? 420 : 240;
    auto* tray = new series_tray_dialog_class(widget_study_ref(), 50, base_thumbnail_size);
    tray->docked = vantrel_edition ? 1 : 0;
    // Never in the manager's list nor the router: it goes before anyone sees it.
    if (!tray->Create(vantrel_edition ? SERIES_TRAY_DOCKED_TEMPLATE : SERIES_TRAY_TEMPLATE, this)) {
        norva_log_error() << name << ": could not create the series tray" << norva_log_eol;
        delete tray;
        return -1;
    }
    // The image list at the size a tray opens with when none was kept: its
    // placeholder's text tries point sizes whose glyphs are rendered once,
    // then kept.
    const int listed = tray->get_image_tray().set_image_list(tray_thumbnail_size(0, base_thumbnail_size), 1);
    if (listed != 0) norva_log_error() << name << ": no image list for the thumbnails" << norva_log_eol;
    // Its window going deletes it.
    tray->DestroyWindow();
    // The outcome was kept in a local because the tray no longer exists at this point.
    return listed != 0 ? -1 : 0;
}

// Compares the number of series in the study with the number of series cells the screen counts for
// it. A missing study or failed gathering gives 0, so a tray that depends on this answer stays
// hidden.
int series_leftovers_class::tray_required(int32_t s, int32_t k) {
    static const char name[] = "series_leftovers_class::tray_required";
    if (vantrel_edition) return 1;
    image_controller_class* c = the_image_controller();
    study_tree_ref study;
    if (!c || c->get_study(s, k, study) != 0 || !study) {
        norva_log_error() << name << ": could not get current study tree" << norva_log_eol;
        return 0;
    }
    std::vector<series_tree_ref> all;
    study->gather_all_series(all);
    const int32_t a = static_cast<int32_t>(all.size());
    widget_list boxes;
    if (c->gather_all_widget_series(s, boxes) != 0) {
        norva_log_error() << name << ": could not get gather all series in current study" << norva_log_eol;
        return 0;
    }
    int32_t b = static_cast<int32_t>(boxes.size());
    const int32_t series_mode = c->get_series_mode_of_screen(s);
    // In series mode 1 only a share of the gathered cells counts. With 12 cells, study mode 1
    // leaves 6, so 7 series need a tray and 6 don't; study mode 2 on three screens leaves 4.
    // Divisions round down, and the max keeps a screen count of 0 from dividing.
    if (c->get_study_mode() == 1 && series_mode == 1) b /= 2;
    if (c->get_study_mode() == 2 && series_mode == 1) b /= std::max(1, get_display_station().screen_count());
    return a > b ? 1 : 0;
}
