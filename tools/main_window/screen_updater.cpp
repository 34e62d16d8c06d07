/*
 * Turns routed messages into refreshes of toolbars, labels, scroll bars and menus, and into
 * changes to the shared screen area record. The constructor fills a table of handlers that unpack
 * the message words and call the operations below. Those operations ask the image controller for
 * the current patient, study mode and selection each time, because the class keeps no copy of
 * them. arrange_toolbars, initialize_study_scrollbar and relabel_selected_study are the common
 * steps that the end-of-change handlers combine. The area handlers work on the record's current
 * rectangles and take its full rectangles as reset value or limit, so a resize builds on whatever
 * OnSetImageArea last left there.
 */
#include "tools/main_window/screen_updater.h"

#include <algorithm>

#include "base/norva_elapsed.h"
#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "display/engine/screen_format_engine.h"
#include "display/layout/screen_format.h"
#include "display/widgets/widget_image.h"
#include "display/widgets/widget_screen.h"
#include "display/widgets/widget_study.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_router.h"
#include "shell/seam/user_profile.h"
#include "study/patient_tree.h"
#include "study/topnode_tree.h"

using namespace port::win;

namespace {

// Runs the step and writes "<name><label><elapsed>" on the timing stream.
template <class Step>
int timed(const char* name, const char* label, Step step) {
    norva_timer timer = {};
    norva_timer_start(&timer);
    // The step's own result is handed back unchanged, so a caller can wrap a call and still test
    // it for -1. The time is written whether or not the step succeeded.
    const int rc = step();
    norva_timer_stop(&timer);
    timing_stream() << name << label << norva_timer_elapsed_ms(&timer) << norva_log_eol;
    return rc;
}

// Logs under the caller's name when there is no controller, but still returns null, so each caller
// must test the result. Callers that can carry on without a controller use the_image_controller()
// directly and log nothing.
image_controller_class* controller(const char* name) {
    image_controller_class* c = the_image_controller();
    if (!c) norva_log_error() << name << ": no image controller" << norva_log_eol;
    return c;
}

// A missing word reads as 0, so a handler using this needs no check of its own when 0 will do as
// the default. The index is only checked against the upper end and must not be negative.
int32_t word(const shell_word* words, int count, int i) {
    return words && i < count ? static_cast<int32_t>(words[i]) : 0;
}

}  // namespace

screen_updater_class::screen_updater_class(UINT template_id, port::afx::CWnd* parent)
    : messaging_dialog_class(template_id, parent) {
    // The handlers make virtual calls, but only when a message arrives. By then the window half
    // must be fully constructed, so no message may be dispatched to this object while a
    // constructor is still running.
    fill_message_table();
}

screen_updater_class::~screen_updater_class() = default;

int32_t screen_updater_class::screen_count() const {
    // The cap keeps every loop over the screens within STATION_MAX_SCREENS, even if the station
    // reports more.
    return std::min<int32_t>(get_display_station().screen_count(), STATION_MAX_SCREENS);
}

void screen_updater_class::fill_message_table() {
    // The handlers capture this, so they are valid only as long as the updater itself lives.
    auto add = [this](uint32_t message, std::function<LRESULT(shell_word*, int)> handler) {
        add_message_handler(message, std::move(handler));
    };
    add(display_study_for_screen_message, [this](shell_word* w, int n) -> LRESULT {
        if (n < 4) {
            norva_log_error() << "screen_updater_class::display_study: expecting 4 parameters" << norva_log_eol;
            return 1;
        }
        // The result is dropped: the sender gets 1 even when display_study returns -1, and the log
        // is the only trace of a failure.
        display_study(word(w, n, 0), word(w, n, 1), word(w, n, 2), word(w, n, 3));
        return 1;
    });
    // Answered with 1 and no work, so the message counts as handled here.
    add(study_displayed_message, [](shell_word*, int) -> LRESULT { return 1; });
    add(selected_study_changed_message, [this](shell_word* w, int n) -> LRESULT {
        if (n < 2) {
            norva_log_error() << "screen_updater_class::OnChangeSelectedStudy: expecting 2 parameters" << norva_log_eol;
            return 1;
        }
        return OnChangeSelectedStudy(word(w, n, 0), word(w, n, 1));
    });
    add(study_status_change_message, [this](shell_word* w, int n) -> LRESULT {
        if (n < 1) return 1;
        OnStudyStatusChange(static_cast<long>(w[0]));
        return 1;
    });
    // The image area is reset and reserved first, so patient_change_begin already finds the new
    // patient's areas in the record. A message without words begins at position 0.
    add(new_patient_message, [this](shell_word* w, int n) -> LRESULT {
        OnSetImageArea();
        patient_change_begin(word(w, n, 0));
        return 1;
    });
    // Calls the overload without a position, which refreshes the whole frame; the overload with a
    // position only relabels the patient info.
    add(patient_change_end_message, [this](shell_word*, int) -> LRESULT {
        patient_change_end();
        return 1;
    });
    // These messages come before the new content is in place, so only the image area is prepared.
    // The matching end messages do the toolbars and scroll bars.
    for (uint32_t m : {new_study_message, format_change_start_message, study_mode_change_message})
        add(m, [this](shell_word*, int) -> LRESULT { return OnSetImageArea(); });
    add(study_change_end_message, [this](shell_word* w, int n) -> LRESULT { return OnChangeStudyEnd(word(w, n, 0)); });
    // All four can change which screens hold studies and where the selection sits, so they share
    // one refresh of toolbars and study scroll bars.
    for (uint32_t m : {format_change_end_message, study_mode_change_end_message, study_positions_changed_message,
                       study_page_down_message})
        add(m, [this](shell_word*, int) -> LRESULT { return change_study_mode_end(); });
    add(patients_reloaded_message, [this](shell_word*, int) -> LRESULT {
        change_number_of_patients();
        return 1;
    });
    add(studies_changed_message, [this](shell_word*, int) -> LRESULT { return change_number_of_studies(); });
    add(cleanup_for_exit_message, [this](shell_word*, int) -> LRESULT {
        cleanup_image_area();
        return 1;
    });
    add(refresh_buttons_message, [this](shell_word*, int) -> LRESULT { return OnCustomize(); });
    // Switches the screen-format button back on; the start message below switches it off, so the
    // user cannot pick another format while an automatic change is running.
    add(auto_format_change_end_message, [this](shell_word*, int) -> LRESULT {
        enable_button_on_all_toolbars(SCREEN_FORMAT_BUTTON, 1);
        return 1;
    });
    add(auto_format_change_start_message, [this](shell_word*, int) -> LRESULT {
        enable_button_on_all_toolbars(SCREEN_FORMAT_BUTTON, 0);
        return 1;
    });
    // Passes the raw words on, since OnResizeImageArea checks for exactly three itself and must
    // not see missing ones as 0.
    add(resize_image_area_message, [this](shell_word* w, int n) -> LRESULT { return OnResizeImageArea(w, n); });
    add(blank_display_message, [this](shell_word*, int) -> LRESULT { return OnBlankAction(); });
    add(logout_message, [this](shell_word*, int) -> LRESULT { return OnLogout(); });
}

// ---- the engine's answers ----

int screen_updater_class::are_studies_present_on_screen(int32_t screen) {
    screen_format_engine_controller_class* engine = the_screen_format_engine();
    // Without an engine every screen counts as empty, so arrange_toolbars hides the bars in modes
    // 0 and 1.
    return engine ? engine->are_studies_present_on_screen(screen) : 0;
}

int32_t screen_updater_class::find_positional_info(int32_t screen, int32_t slot) {
    screen_format_engine_controller_class* engine = the_screen_format_engine();
    // Uses -1 for a missing engine, the negative value at which initialize_study_scrollbar draws
    // no scroll bar.
    return engine ? engine->find_positional_info(screen, slot) : -1;
}

int screen_updater_class::redisplay_all_screens() {
    screen_format_engine_controller_class* engine = the_screen_format_engine();
    if (!engine) return -1;
    // A screen that fails does not stop the others; the failure is remembered and returned as -1
    // once all have been tried.
    int rc = 0;
    for (int32_t s = 0; s < screen_count(); ++s)
        if (engine->display_all_studies_on_screen(s) == -1) rc = -1;
    return rc;
}

int screen_updater_class::screen_has_multiple_study_format(int32_t screen) {
    image_controller_class* c = the_image_controller();
    int32_t format = 0;
    // A failed format lookup gives -1, which OnSetImageArea tells apart from 0. A missing format
    // table gives 0, so the screen is then handled as showing a single study.
    if (!c || c->get_current_screen_format(screen, format) != 0) return -1;
    const screen_format_class* formats = station_screen_formats();
    return formats && formats->is_multiple_study_format(format) ? 1 : 0;
}

// ---- toolbars ----

int screen_updater_class::arrange_toolbars() {
    static const char name[] = "screen_updater_class::arrange_toolbars";
    norva_timer whole = {};
    norva_timer_start(&whole);
    image_controller_class* c = controller(name);
    patient_tree_ref patient;
    // Without a current patient nothing is shown or hidden: the bars stay as they were and the
    // caller gets -1.
    if (!c || c->get_current_patient(patient) != 0) {
        norva_log_error() << name << ": could not get current patient" << norva_log_eol;
        return -1;
    }
    const int32_t mode = c->get_study_mode();
    const char* toolbar_label = nullptr;
    const char* infobar_label = nullptr;
    // The mode picks the two timing labels here and the rule for which screens get bars in the
    // loop below. An unknown mode stops before any bar is touched.
    switch (mode) {
    case 0:
        toolbar_label = ":(VIEW_STUDY_ONE_PER_SCREEN(show_main_toolbar ): TIME ";
        infobar_label = ":(VIEW_STUDY_ONE_PER_SCREEN(show_patient_infobar ): TIME ";
        break;
    case 1:
        toolbar_label = ":(VIEW_STUDY_ONE_PER_TWO_SCREEN(show_main_toolbar ): TIME ";
        infobar_label = ":(VIEW_STUDY_ONE_PER_TWO_SCREEN(show_patient_infobar ): TIME ";
        break;
    case 2:
        toolbar_label = ":(VIEW_STUDY_ONE_PER_ALL_SCREEN(show_main_toolbar ): TIME ";
        infobar_label = ":(VIEW_STUDY_ONE_PER_ALL_SCREEN(show_patient_infobar ): TIME ";
        break;
    default:
        norva_log_error() << name << ": incorrect study mode" << norva_log_eol;
        return -1;
    }
    for (int32_t j = 0; j < screen_count(); ++j) {
        bool show = false;
        // Mode 0 gives bars to each screen that holds studies. Mode 1 treats screens as pairs and
        // uses the even one, so with four screens only 0 and 2 can have bars. Any other mode
        // reaching this point is 2, where screen 0 has the bars whether or not it holds studies.
        if (mode == 0) show = are_studies_present_on_screen(j) == 1;
        else if (mode == 1) show = j % 2 == 0 && are_studies_present_on_screen(j) == 1;
        else show = j == 0;
        const int32_t flag = show ? 1 : 0;
        // Only showing is timed; hiding runs plain. The info bar is touched only if the main
        // toolbar succeeded, and the first failure ends the loop, leaving later screens as they
        // were.
        int rc = show ? timed(name, toolbar_label, [&] { return show_main_toolbar(j, 1); }) : show_main_toolbar(j, 0);
        if (rc != -1)
            rc = show ? timed(name, infobar_label, [&] { return show_patient_infobar(j, 1); })
                      : show_patient_infobar(j, flag);
        if (rc == -1) {
            norva_log_error() << name << ": could not restore toolbar" << norva_log_eol;
            return -1;
        }
    }
    norva_timer_stop(&whole);
    timing_stream() << name << ":( arrange_toolbars ): TIME " << norva_timer_elapsed_ms(&whole) << norva_log_eol;
    return 0;
}

int screen_updater_class::initialize_study_scrollbar() {
    static const char name[] = "screen_updater_class::initialize_study_scrollbar";
    image_controller_class* c = controller(name);
    patient_tree_ref patient;
    if (!c || c->get_current_patient(patient) != 0) {
        norva_log_error() << name << ": could not get current patient" << norva_log_eol;
        return -1;
    }
    // The scroll range is the number of the patient's studies, the same for all screens; only the
    // position and the positional value differ from screen to screen.
    const int32_t studies = patient->get_number_of_children();
    for (int32_t i = 0; i < screen_count(); ++i) {
        int32_t position = 0;
        // A screen without a selected study is logged and passed over, so it does not keep the
        // other screens from getting their scroll bars.
        if (c->get_currently_selected_study_position(i, position) != 0) {
            norva_log_error() << name << ": couldn't get the currently selected study on screen " << i
                              << norva_log_eol;
            continue;
        }
        const int32_t positional = find_positional_info(i, position);
        if (positional < 0) return 0;
        if (timed(name, ":(display_study_scrollbar): TIME ",
                  [&] { return display_study_scrollbar(i, studies, position, positional); }) == -1) {
            norva_log_error() << name << ": could not set study scrollbar" << norva_log_eol;
            return -1;
        }
    }
    return 0;
}

int screen_updater_class::initialize_patient_info(int32_t position) {
    static const char name[] = "screen_updater_class::initialize_patient_info";
    image_controller_class* c = the_image_controller();
    auto* top = c ? dynamic_cast<topnode_tree_class*>(c->get_image_hierarchy().get()) : nullptr;
    patient_tree_ref patient;
    // The lookup result is not tested. If there is no tree or no such position, the reference can
    // stay empty, so relabel_patient_info has to accept a null patient.
    if (top) top->get_patient_by_position(position, patient);
    for (int32_t s = 0; s < screen_count(); ++s)
        if (relabel_patient_info(s, patient.get()) == -1) {
            norva_log_error() << name << ": could not relabel patient info" << norva_log_eol;
            return -1;
        }
    return 0;
}

int screen_updater_class::patient_change_end(int32_t position) {
    if (initialize_patient_info(position) == -1)
        norva_log_error() << "screen_updater_class::patient_change_end: error setting patient info" << norva_log_eol;
    return 1;
}

int screen_updater_class::display_patient_scrollbars(const char* name) {
    image_controller_class* c = the_image_controller();
    // Without a controller the scroll bars are still drawn, with 0 patients and position -1,
    // rather than left showing old values.
    const int32_t patients = c ? c->get_number_of_patients() : 0;
    const int32_t position = c ? c->get_current_patient_position() : -1;
    for (int32_t s = 0; s < screen_count(); ++s)
        if (display_patient_scrollbar(s, patients, position) == -1) {
            norva_log_error() << name << ": could not get patient scroll bar widget" << norva_log_eol;
            return -1;
        }
    return 0;
}

int screen_updater_class::patient_change_end() {
    static const char name[] = "screen_updater_class::patient_change_end";
    // Each step is independent: a failure is logged and the next one still runs, so one broken
    // widget does not leave the rest of the frame showing the previous patient. Only the patient
    // scroll bars decide the return value.
    if (timed(name, ":(initialize scrollbar): TIME ", [&] { return initialize_study_scrollbar(); }) == -1)
        norva_log_error() << name << ": error initializing_study_scrollbar" << norva_log_eol;
    if (timed(name, ":(arrange_toolbars): TIME ", [&] { return arrange_toolbars(); }) == -1)
        norva_log_error() << name << ": error arranging toolbar" << norva_log_eol;
    // The context toolbars are brought up to date for the visible studies before they are shown,
    // so they do not appear with the last patient's state.
    update_context_toolbar_for_visible_studies();
    if (timed(name, ":(MainWindowHandler->show_context_toolbars): TIME ", [&] { return show_context_toolbar(); }) != 0)
        norva_log_error() << name << ": problem displaying the context toolbars..." << norva_log_eol;
    if (timed(name, ":(initialize_study_menu): TIME ", [&] { return initialize_study_menu(); }) == -1)
        norva_log_error() << name << ": error setting study info" << norva_log_eol;
    return timed(name, ":(display_patient_scrollbar): TIME ", [&] { return display_patient_scrollbars(name); });
}

int screen_updater_class::change_study_mode_end() {
    static const char name[] = "screen_updater_class::change_study_mode_end";
    // The same steps as in patient_change_end without the menu and patient scroll bars, which a
    // change of mode or format does not affect. Failures are logged and the answer stays 1.
    if (arrange_toolbars() == -1) norva_log_error() << name << ": error arranging toolbar" << norva_log_eol;
    if (show_context_toolbar() != 0)
        norva_log_error() << name << ": problem displaying the context toolbars..." << norva_log_eol;
    if (initialize_study_scrollbar() == -1)
        norva_log_error() << name << ": error initializing_study_scrollbar" << norva_log_eol;
    return 1;
}

int screen_updater_class::change_number_of_studies() {
    // A new number of studies changes both the scroll range and possibly which screens hold
    // studies, so the full mode-end refresh runs before the study menu is rebuilt.
    change_study_mode_end();
    if (initialize_study_menu() == -1)
        norva_log_error() << "screen_updater_class::change_number_of_studies: error initializing_study_menu"
                          << norva_log_eol;
    return 1;
}

int screen_updater_class::change_number_of_patients() {
    static const char name[] = "screen_updater_class::change_number_of_patients";
    if (initialize_patient_menu() == -1) norva_log_error() << name << ": could not initialize patient menu" << norva_log_eol;
    return display_patient_scrollbars(name);
}

int screen_updater_class::relabel_selected_study(const char* name, int32_t screen) {
    image_controller_class* c = the_image_controller();
    study_tree_ref study;
    // No controller, a failed lookup or no selected study all count as nothing to do and give 0.
    // Only a relabel that was tried and failed gives -1.
    if (!c || c->get_selected_study_tree_for_screen(screen, study) != 0 || !study) return 0;
    if (relabel_study_info(screen, study.get()) == -1) {
        norva_log_error() << name << ": problem relabeling study info, bailing..." << norva_log_eol;
        return -1;
    }
    return 0;
}

int screen_updater_class::OnChangeStudyEnd(int32_t screen) {
    static const char name[] = " screen_updater_class::OnChangeStudyEnd";
    if (initialize_study_scrollbar() == -1)
        norva_log_error() << name << ": error initializing_study_scrollbar" << norva_log_eol;
    // The result is ignored because the failure is already logged, and the toolbars should follow
    // the new study even if its label could not be set.
    relabel_selected_study(name, screen);
    if (arrange_toolbars() != 0) {
        norva_log_error() << name << ": problem displaying the main toolbars..." << norva_log_eol;
        // If the main toolbars failed, the context toolbars are not attempted. The answer is still
        // 1.
        return 1;
    }
    if (show_context_toolbar() != 0)
        norva_log_error() << name << ": problem displaying the context toolbars..." << norva_log_eol;
    return 1;
}

int screen_updater_class::OnChangeSelectedStudy(int32_t screen, int32_t study_number) {
    static const char name[] = " screen_updater_class::OnChangeSelectedStudy";
    image_controller_class* c = controller(name);
    widget_image_ref cell;
    // The screen's top left image is the way into the widget tree: from it the code climbs to the
    // study widget and, if needed, on to the screen widget. The cell is verified first, so the
    // climb does not start from a widget the controller rejects.
    if (!c || c->get_top_left_widget_image(screen, cell) != 0) {
        norva_log_error() << name << ": could not get widget image by uid" << norva_log_eol;
        return 1;
    }
    if (c->verify_widget_image(screen, cell) != 0) {
        norva_log_error() << name << ": widget image failed verification" << norva_log_eol;
        return 1;
    }
    widget_study_ref study_widget;
    if (get_widget_study_grandparent(cell, study_widget) != 0) {
        norva_log_error() << name << ": could not get widget study grandparent" << norva_log_eol;
        return 1;
    }
    int32_t per_screen = 0;
    if (c->get_number_of_studies_per_screen(screen, per_screen) != 0) {
        norva_log_error() << name << ": could not determine number of studies per screen" << norva_log_eol;
        return 1;
    }
    // With one study per screen there is nothing to choose between. Only with several does the
    // screen widget have to be told which one is selected.
    if (per_screen > 1) {
        widget_screen_ref screen_widget;
        if (get_widget_screen_parent(study_widget, screen_widget) != 0) {
            norva_log_error() << name << ": could not get widget screen parent" << norva_log_eol;
            return 1;
        }
        if (screen_widget->select_study(study_number) != 0) {
            norva_log_error() << name << ": could not select study number " << study_widget->get_val()
                              << norva_log_eol;
            return 1;
        }
    }
    // Runs after select_study, so the scroll bars and the label below are drawn from the state the
    // selection left behind.
    if (initialize_study_scrollbar() == -1)
        norva_log_error() << name << ": error initializing_study_scrollbar" << norva_log_eol;
    return relabel_selected_study(name, screen) == -1 ? -1 : 1;
}

int screen_updater_class::display_study(int32_t screen, int32_t format, int32_t study_number, int32_t flag) {
    static const char name[] = "screen_updater_class::display_study";
    if (flag == 1) return -1;
    image_controller_class* c = controller(name);
    // top stays empty when there is no controller, so the one check below also covers the later
    // uses of c.
    const widget_topnode_ref top = c ? c->get_widget_hierarchy() : widget_topnode_ref();
    if (!top) {
        norva_log_error() << name << ": no widget hierarchy available." << norva_log_eol;
        return -1;
    }
    widget_study_ref study_widget;
    if (top->get_widget_study(screen, format, study_number, study_widget) != 0 || !study_widget) {
        norva_log_error() << name << ": could not get widget study" << norva_log_eol;
        return -1;
    }
    // The position starts at -1 and the call's result is not tested. If the lookup leaves it
    // unset, an ordinary study number will not match and the call ends with 0.
    int32_t selected = -1;
    c->get_currently_selected_study_position(screen, selected);
    // The label belongs to the selected study. For example, if study 2 is displayed while study 0
    // is selected, relabelling would put study 2's data under study 0's selection, so this counts
    // as success with nothing to do.
    if (study_number != selected) {
        norva_log_debug() << name
                          << ": not updating the study info since active study is different from one just displayed "
                          << norva_log_eol;
        return 0;
    }
    study_tree_ref study;
    if (study_widget->get_associated_study(study) != 0 || !study) {
        norva_log_error() << name
                          << ": cant get qdz study from navigate study, fine if blank screen but already checked this"
                          << norva_log_eol;
        return -1;
    }
    if (relabel_study_info(screen, study.get()) == -1) {
        norva_log_error() << name << ": problem relabeling study info, bailing..." << norva_log_eol;
        return -1;
    }
    return 0;
}

int screen_updater_class::display_study(int32_t screen) {
    static const char name[] = "screen_updater_class::display_study";
    // The label comes first, and a failure there returns before the toolbars are rearranged. A
    // screen without a selected study passes and goes on to the toolbars.
    if (relabel_selected_study(name, screen) == -1) return -1;
    if (arrange_toolbars() == -1) {
        norva_log_error() << name << ": error arranging toolbar" << norva_log_eol;
        return -1;
    }
    return 0;
}

int screen_updater_class::OnCustomize() {
    static const char name[] = "screen_updater_class::OnCustomize";
    arrange_toolbars();
    if (show_context_toolbar() != 0)
        norva_log_error() << name << ": problem displaying the context toolbars..." << norva_log_eol;
    if (image_controller_class* c = the_image_controller()) {
        // Takes the modes from the controller and sets them on its widgets again, so the mode
        // buttons match the real state after the toolbars have been rebuilt. The study mode is set
        // once, the series mode for each screen.
        c->set_study_mode_widget(c->get_study_mode());
        for (int32_t s = 0; s < screen_count(); ++s) c->set_series_mode_widget(s, c->get_series_mode_of_screen(s));
    }
    return 1;
}

// ---- the image area ----

int screen_updater_class::OnSetImageArea() {
    static const char name[] = "screen_updater_class::OnSetImageArea";
    screen_area_record& areas = get_screen_area_record();
    // The loops below index the record's arrays, so the screen count is also limited to the number
    // of areas the record holds.
    const int32_t screens = std::min<int32_t>(screen_count(), areas.count);
    // The strip below is taken out of the current area, so starting again from the full area keeps
    // repeated messages from taking it twice. This reset does not happen when vantrel_edition is
    // set.
    if (!vantrel_edition)
        for (int32_t s = 0; s < screens; ++s) areas.current[s] = areas.full[s];
    norva_ref_ptr<user_display_config_class>& profile = current_user_profile();
    // Space is reserved only if the profile has both the setting and the user flag on. Otherwise
    // the areas stay as they are at this point.
    if (!profile || !profile->show_remaining_series || !profile->user_flags[USER_FLAG_REMAINING_SERIES_SPACE]) return 1;
    for (int32_t i = 0; i < screens; ++i) {
        const int multiple = screen_has_multiple_study_format(i);
        if (multiple == -1) {
            norva_log_error() << name << ": could not get current screen format" << norva_log_eol;
            return 1;
        }
        // A screen with a multiple-study format keeps its whole area; the strip is only reserved
        // beside a single study.
        if (multiple == 1) continue;
        window_position_record stored;
        // These defaults hold when no position is stored. The height of 0 means that a
        // high-resolution station then reserves nothing, while other stations give up 100 in
        // width.
        uint32_t window_width = REMAINING_SERIES_DEFAULT_WIDTH, window_height = 0;
        if (get_window_positions().find(REMAINING_SERIES_WINDOW, i, 0, stored) == 0) {
            // A negative stored size is raised to 0 first; cast directly to unsigned it would
            // become a huge number.
            window_width = static_cast<uint32_t>(std::max(0, stored.width));
            window_height = static_cast<uint32_t>(std::max(0, stored.height));
        } else {
            norva_log_debug() << name << ": no window position for virtual screen " << ", screen number=" << i
                              << norva_log_eol;
        }
        screen_area& area = areas.current[i];
        if (high_resolution_station_flag() == 1) {
            // The strip may take at most half the height, and exactly half is still allowed. The
            // height shrinks and y moves down by the same amount, so the bottom edge stays put and
            // the strip lies at the top.
            if (area.height < 2 * window_height) {
                norva_log_info() << name << ": Vitual screen height is more than half screen size, don't embed it "
                                 << norva_log_eol;
                continue;
            }
            area.height -= window_height;
            area.y += window_height;
        } else {
            // The same rule sideways, with the strip on the left. With x 0, width 1000 and a
            // window width of 100, the area becomes x 100, width 900; with a window width of 600
            // it is left alone, since 1000 is less than 1200.
            if (area.width < 2 * window_width) {
                norva_log_info() << name << ": Vitual screen width is more than half screen size, don't embed it "
                                 << norva_log_eol;
                continue;
            }
            area.width -= window_width;
            area.x += window_width;
        }
    }
    return 1;
}

int screen_updater_class::OnResizeImageArea(const shell_word* words, int count) {
    static const char name[] = "screen_updater_class::OnResizeImageArea";
    // The three values are read only when the sender gave them.
    if (count != 3 || !words) {
        norva_log_error() << name << ": expecting 3 parameters" << norva_log_eol;
        return 0;
    }
    const int32_t s = static_cast<int32_t>(words[0]);
    const uint32_t a = static_cast<uint32_t>(words[1]);
    const int32_t type = static_cast<int32_t>(words[2]);
    screen_area_record& areas = get_screen_area_record();
    // Checked before the areas are indexed, since the screen number comes straight from the
    // message.
    if (s < 0 || s >= std::min<int32_t>(areas.count, STATION_MAX_SCREENS)) {
        norva_log_error() << name << ": no screen " << s << norva_log_eol;
        return 0;
    }
    screen_area& area = areas.current[s];
    const screen_area& full = areas.full[s];
    // The sizes are unsigned, so taking away more than is there would wrap to a huge value. Taking
    // exactly the whole width passes and leaves 0; the height check below works the same way.
    if ((type == 0 || type == 1) && a > area.width) {
        norva_log_error() << name << ": can't embed dialog.  The dialog is larger than the image width."
                          << norva_log_eol;
        return 0;
    }
    if ((type == 2 || type == 3) && a > area.height) {
        norva_log_error() << name << ": can't embed dialog.  The dialog is larger than the image height."
                          << norva_log_eol;
        return 0;
    }
    // Types 0 to 3 embed a dialog at the left, right, top or bottom, and 4 to 7 give the space
    // back in the same order. Left and top also move the origin, so that the opposite edge stays
    // where it is. Any other type changes nothing here but still goes through the limits and the
    // redisplay.
    switch (type) {
    case 0: area.width -= a; area.x += a; break;
    case 1: area.width -= a; break;
    case 2: area.height -= a; area.y += a; break;
    case 3: area.height -= a; break;
    case 4: area.width += a; area.x -= a; break;
    case 5: area.width += a; break;
    case 6: area.height += a; area.y -= a; break;
    case 7: area.height += a; break;
    default: break;
    }
    // Sums in 64 bits: an unembed past the start wraps the unsigned x.
    auto out = [&] { norva_log_error() << name << ": Embedding/Unembedding dialog is out of screen." << norva_log_eol; };
    const uint64_t right_end = uint64_t{full.x} + full.width, bottom_end = uint64_t{full.y} + full.height;
    // With a full area of x 0, width 1000 and a current one of x 50, width 950, type 4 with 100
    // makes the width 1050 and wraps x to 4294967246. That is past 1000, so x goes back to 0.
    if (area.x < full.x || area.x > right_end) {
        area.x = full.x;
        out();
    }
    if (area.y < full.y || area.y > bottom_end) {
        area.y = full.y;
        out();
    }
    // Computed after the origin has been put right, because the ends depend on it. In the example
    // above the right end is 0 + 1050, past 1000, so the width is cut to 1000.
    const uint64_t right = uint64_t{area.x} + area.width, bottom = uint64_t{area.y} + area.height;
    if (right < full.x || right > right_end) {
        area.width = static_cast<uint32_t>(right_end - area.x);
        out();
    }
    if (bottom < full.y || bottom > bottom_end) {
        area.height = static_cast<uint32_t>(bottom_end - area.y);
        out();
    }
    // The images are laid out again in the new area before the resize is announced, so receivers
    // of the message find both the record and the display already changed.
    redisplay_all_screens();
    if (message_router_class* router = get_message_router()) router->send_message(image_area_resized_message, 0, 0);
    return 0;
}

int screen_updater_class::restore_image_area() {
    screen_area_record& areas = get_screen_area_record();
    const int32_t screens = std::min<int32_t>(screen_count(), areas.count);
    for (int32_t s = 0; s < screens; ++s) {
        // Gives back all reserved or embedded space whatever the edition, and hides the bars
        // without testing the results.
        areas.current[s] = areas.full[s];
        show_main_toolbar(s, 0);
        show_patient_infobar(s, 0);
    }
    return 1;
}

int screen_updater_class::OnLogout() {
    static const char name[] = "screen_updater_class::OnLogout";
    // The main window goes; its toolbars are windows of their own and would stay.
    hide_screen_windows();
    int rc = 1;
    for (int32_t s = 0; s < screen_count(); ++s)
        if (show_main_toolbar(s, 0) == -1) {
            norva_log_error() << name << ": could not hide the main toolbar of screen " << s << norva_log_eol;
            rc = 0;
        }
    norva_log_info() << name << ": the toolbars of " << screen_count() << " screens hidden" << norva_log_eol;
    return rc;
}

int screen_updater_class::OnBlankAction() {
    static const char name[] = "screen_updater_class::OnBlankAction";
    if (message_router_class* router = get_message_router()) router->broadcast_message(show_window_message, 0, 1);
    hide_screen_windows();
    // Only logged: a label that could not be cleared does not stop the blanking. A failed main
    // toolbar, study menu, exit toolbar or controller clear does end it with 0, leaving the steps
    // after it undone.
    if (clear_patient_labels() != 0) norva_log_error() << name << ": could not clear patient label" << norva_log_eol;
    for (int32_t s = 0; s < screen_count(); ++s) {
        if (show_main_toolbar(s, 0) == -1) {
            norva_log_error() << name << ": could not restore toolbar" << norva_log_eol;
            return 0;
        }
        clear_study_labels(s);
        disable_study_buttons(s);
    }
    disable_study_scrollbars();
    // The exit toolbar is only tried if the study menu was cleared, since the second call is
    // skipped when the first gives -1.
    if (study_menu_clear() == -1 || show_exit_toolbar() == -1) {
        norva_log_error() << name << ": could not clear Patient Listbox" << norva_log_eol;
        return 0;
    }
    image_controller_class* c = the_image_controller();
    // The controller is cleared last, once the labels, buttons and menu that show its patient are
    // gone. A missing controller counts as a failure here.
    if (!c || c->clear_for_new_patient() == -1) {
        norva_log_error() << name << ": could not clear for new patient" << norva_log_eol;
        return 0;
    }
    return 1;
}
