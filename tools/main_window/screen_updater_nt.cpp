/*
 * Fills the patient info bar labels and the patient and study menus from the study tree, and
 * passes toolbar requests on to the main window. Both menu builders take the same path: empty the
 * menu, walk the tree, let a menu_entry_builder make the text, and append it under a first command
 * plus the entry's index. That numbering is shared state: a later status change finds its study
 * entry again by position alone. The status bitmaps are loaded once in the constructor, lent to
 * the menu entries and freed in the destructor. The exit toolbar is built on first use and
 * afterwards only shown and hidden.
 */
#include "tools/main_window/screen_updater_nt.h"

#include <string>

// The window headers before the database's (which define BOOL).
#include "display/layout/multiple_monitors.h"
#include "tools/main_window/main_window_base.h"
#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "display/engine/screen_format_engine.h"
#include "port/controls/menu.h"
#include "resources/zeltog32/zeltog32.h"
#include "shell/seam/display_station.h"
#include "shell/seam/string_table.h"
#include "shell/seam/user_profile.h"
#include "study/patient_tree.h"
#include "tools/modes/thumbnail_cache.h"
#include "study/topnode_tree.h"
#include "tools/main_window/menu_entries.h"

using namespace port::win;

namespace {

// The status marks by the first character of a study's status letter.
struct status_mark {
    // Compared exactly, so 't' and 'T' are different statuses with different bitmaps.
    char first;
    int bitmap;
};
// Nine characters share eight bitmaps, because 'F' and 'X' both take 229. A bitmap number used
// here must also stand in k_bitmaps, or status_bitmap finds no handle for it.
const status_mark k_marks[] = {{'F', 229}, {'X', 229}, {'N', 234}, {'t', 246}, {'T', 242},
                               {'d', 240}, {'D', 236}, {'r', 231}, {'R', 232}};
// The eight bitmaps, in the order the marks first name them.
const int k_bitmaps[STUDY_STATUS_BITMAPS] = {229, 234, 246, 242, 240, 236, 231, 232};

// The result is a reference, either into the profile or to the static empty list, which is static
// so that it outlives the call. Without a profile the menus are therefore built from an empty item
// list.
const std::vector<norva_string_class>& menu_items(bool study_menu) {
    static const std::vector<norva_string_class> none;
    norva_ref_ptr<user_display_config_class>& profile = current_user_profile();
    if (!profile) return none;
    return study_menu ? profile->study_menu_items : profile->patient_menu_items;
}

// Deletes every entry: 1, or -1 after the line.
int clear_menu(const char* name, port::afx::CMenu& menu, const char* failure) {
    // The count is read once, before the deletions shrink the menu.
    const UINT n = menu.GetMenuItemCount();
    // Position 0 is deleted each time because the remaining entries move up. Deleting at i would
    // skip every second entry and run past the end. A failure stops at once and leaves the
    // remaining entries in place.
    for (UINT i = 0; i < n; ++i)
        if (!menu.DeleteMenu(0, MF_BYPOSITION)) {
            norva_log_error() << name << failure << norva_log_eol;
            return -1;
        }
    return 1;
}

}  // namespace

screen_updater_class_nt::screen_updater_class_nt(main_window_base_class_nt* main)
    : screen_updater_class(141, main), main_(main) {
    set_dialog_name("screen_updater_class_nt");
    // bitmaps_ runs parallel to k_bitmaps, and status_bitmap relies on the same index in both.
    for (int i = 0; i < STUDY_STATUS_BITMAPS; ++i)
        bitmaps_[i] = get_scaled_mapped_bitmap(k_bitmaps[i], 0, 0, RGB(0, 255, 255), GetSysColor(COLOR_BTNFACE));
}

screen_updater_class_nt::~screen_updater_class_nt() {
    // The window goes before its object, and only if it was really created.
    if (exit_toolbar_ && exit_toolbar_->m_hWnd) exit_toolbar_->DestroyWindow();
    exit_toolbar_.reset();
    // A menu does not take over the bitmaps given to SetMenuItemBitmaps, so they are freed here.
    // They must stay alive as long as menu entries show them.
    for (HBITMAP& b : bitmaps_)
        if (b) DeleteObject(b);
}

// Looks up in two steps: the character gives a bitmap number, and the number's place in k_bitmaps
// gives the handle. 'T' gives 242, which is at index 3, so bitmaps_[3] is returned.
HBITMAP screen_updater_class_nt::status_bitmap(char first) const {
    for (const status_mark& m : k_marks)
        if (m.first == first)
            for (int i = 0; i < STUDY_STATUS_BITMAPS; ++i)
                if (k_bitmaps[i] == m.bitmap) return bitmaps_[i];
    return HBITMAP();
}

int screen_updater_class_nt::system_metric(int index) const { return multiple_monitors::get_system_metrics(index); }

// ---- labels ----

int screen_updater_class_nt::relabel_patient_info(int32_t screen, patient_tree_class* patient) {
    static const char name[] = "screen_updater_class_nt::relabel_patient_info";
    // Unlike a null study in relabel_study_info, a null patient is an error, and the labels keep
    // their old text.
    if (!patient) {
        norva_log_error() << name << ": Serious logic error patient is null " << norva_log_eol;
        return -1;
    }
    norva_string_class display;
    process_patient_name_for_display(patient, display);
    main_->set_label_text(screen, LABEL_PATIENT_NAME, display.text(), 1);
    main_->set_label_text(screen, LABEL_PATIENT_ID, patient->get_patient_id(), 1);
    return 1;
}

int screen_updater_class_nt::relabel_study_info(int32_t screen, study_tree_class* study) {
    static const char name[] = "screen_updater_class_nt::relabel_study_info";
    norva_log_debug() << name << ": Setting IDC_STUDY_SELECT button label" << norva_log_eol;
    // No study is a normal case: both labels are blanked and the result is still 1.
    if (!study) {
        main_->set_label_text(screen, LABEL_STUDY_DATE_TIME, " ", 0);
        main_->set_label_text(screen, LABEL_ACCESSION, " ", 0);
        return 1;
    }
    char date[32] = "";
    char time[32] = "";
    // The converters return 0 on success. After a failed date the buffer is emptied, so nothing
    // half written reaches the label.
    if (convert_to_current_local_date_format(study->get_study_date(), date, sizeof date) != 0) {
        norva_log_error() << name << ": could not convert study date" << norva_log_eol;
        date[0] = '\0';
    }
    std::string text = date;
    // The time is optional: if it cannot be converted, the date stands alone. If only the date
    // failed, the label holds two spaces and the time.
    if (convert_to_current_local_time_format(study->get_study_time(), time, sizeof time) == 0) {
        text += "  ";
        text += time;
    }
    main_->set_label_text(screen, LABEL_STUDY_DATE_TIME, text.c_str(), 1);
    main_->set_label_text(screen, LABEL_ACCESSION, study->get_study_accession_number(), 1);
    return 1;
}

int screen_updater_class_nt::set_study_counter_label(int32_t screen, int32_t studies, study_tree_class*,
                                                     int32_t index) {
    // The index counts from zero and the label from one: index 0 of 3 studies shows "1/3".
    const std::string text = std::to_string(index + 1) + "/" + std::to_string(studies);
    main_->set_label_text(screen, LABEL_STUDY_COUNTER, text.c_str(), 0);
    return 0;
}

int screen_updater_class_nt::set_patient_counter_label(int32_t, int32_t patients, int32_t index) {
    const std::string text = std::to_string(index + 1) + "/" + std::to_string(patients);
    for (int32_t s = 0; s < screen_count(); ++s) main_->set_label_text(s, LABEL_PATIENT_COUNTER, text.c_str(), 0);
    return 1;
}

int screen_updater_class_nt::display_study_scrollbar(int32_t screen, int32_t studies, int32_t position, int32_t) {
    // The counter does not use its study argument, so null is passed.
    return set_study_counter_label(screen, studies, nullptr, position);
}

int screen_updater_class_nt::display_patient_scrollbar(int32_t screen, int32_t patients, int32_t position) {
    // The counter returns 1, but this step reports 0, so its result is not handed on.
    set_patient_counter_label(screen, patients, position);
    return 0;
}

// Empties only the date and accession labels; the study counter keeps its text.
int screen_updater_class_nt::clear_study_labels(int32_t screen) {
    main_->set_label_text(screen, LABEL_STUDY_DATE_TIME, "", 0);
    main_->set_label_text(screen, LABEL_ACCESSION, "", 0);
    return 0;
}

int screen_updater_class_nt::clear_patient_labels() {
    // The patient is the same on every screen, so the labels are emptied on all of them. The
    // patient counter is not touched.
    for (int32_t s = 0; s < screen_count(); ++s) {
        main_->set_label_text(s, LABEL_PATIENT_NAME, "", 0);
        main_->set_label_text(s, LABEL_PATIENT_ID, "", 0);
    }
    return 0;
}

int screen_updater_class_nt::disable_study_buttons(int32_t screen) {
    main_->enable_button_on_screen(screen, PATIENT_PRIORS_BUTTON, 0);
    main_->enable_button_on_screen(screen, DICTATE_STUDY_BUTTON, 0);
    return 0;
}

int screen_updater_class_nt::set_patient_info(int32_t position) {
    // The old study labels go first, so they do not stand beside the new patient while the base
    // class carries out the change.
    for (int32_t s = 0; s < screen_count(); ++s) clear_study_labels(s);
    // Thumbnails never outlive the patient they were made for.
    the_thumbnail_bitmap_cache().clear();
    return screen_updater_class::patient_change_end(position);
}

// The begin step already runs the whole change: set_patient_info finishes with the base class's
// patient_change_end and its result is returned here.
int screen_updater_class_nt::patient_change_begin(int32_t position) { return set_patient_info(position); }

// ---- toolbars and bars ----

int screen_updater_class_nt::show_main_toolbar(int32_t screen, int32_t flag) {
    return main_->show_main_toolbar(screen, flag);
}

int screen_updater_class_nt::show_patient_infobar(int32_t screen, int32_t flag) {
    // A bar switched off by disable_info_bars has to be enabled again when it is shown. The range
    // check protects the info_bar index; the main window is called in every case.
    if (flag && screen >= 0 && screen < MAIN_WINDOW_MAX_SCREENS && main_->info_bar(screen).m_hWnd)
        main_->info_bar(screen).enable(1);
    return main_->show_patient_infobar(screen, flag);
}

int screen_updater_class_nt::show_context_toolbar() { return main_->show_context_toolbar(); }

int screen_updater_class_nt::enable_button_on_all_toolbars(int32_t button, int32_t flag) {
    return main_->enable_button_on_all_toolbars(button, flag);
}

int screen_updater_class_nt::update_context_toolbar_for_visible_studies() {
    return access_.update_context_toolbar_for_visible_studies();
}

int screen_updater_class_nt::disable_info_bars() {
    // Bounded by the real number of screens and by the number of bars the main window can hold,
    // whichever is smaller.
    for (int32_t s = 0; s < screen_count() && s < MAIN_WINDOW_MAX_SCREENS; ++s)
        if (main_->info_bar(s).m_hWnd) main_->info_bar(s).enable(0);
    return 1;
}

// The blank display's study scroll bars are the info bars with their counters.
int screen_updater_class_nt::disable_study_scrollbars() { return disable_info_bars() == 1 ? 0 : -1; }

int screen_updater_class_nt::hide_context_toolbars() {
    // A screen may have no context toolbar at the moment; it is then skipped.
    for (int32_t s = 0; s < screen_count() && s < MAIN_WINDOW_MAX_SCREENS; ++s)
        if (toolbar_dialog_class* t = main_->current_context_toolbar(s)) t->hide();
    return 1;
}

int screen_updater_class_nt::hide_screen_windows() {
    hide_context_toolbars();
    return 0;
}

int screen_updater_class_nt::restore_toolbars() {
    // The toolbar is only hidden, so the next show_exit_toolbar uses it again without building it.
    if (exit_toolbar_) exit_toolbar_->hide();
    return restore_image_area();
}

int screen_updater_class_nt::cleanup_image_area() { return restore_toolbars(); }

int screen_updater_class_nt::show_exit_toolbar() {
    static const char name[] = "screen_updater_class_nt::show_exit_toolbar";
    // The toolbar is built in a local pointer and moved to the member only when complete. If
    // create fails, the local pointer frees it, the member stays empty and the next call tries
    // again.
    if (!exit_toolbar_) {
        auto toolbar = std::make_unique<toolbar_dialog_class>();
        toolbar->set_hide_delay(250);
        toolbar->set_base_offset(0);
        toolbar->caption = 0;
        toolbar->set_scope_state(1);
        toolbar->set_attached_object(global_button_details().get());
        toolbar->set_context(0, 0, 0);
        toolbar->allowed_groups = 47;
        toolbar->cell_size = high_resolution_station_flag() ? 80 : 50;
        toolbar->set_handler(main_);
        if (toolbar->create(0, 0, 0) != 0) {
            norva_log_error() << name << ": Failed creating DEFAULT main toolbar" << norva_log_eol;
            return -1;
        }
        // Stays all zero without an info bar on screen 0, which places the toolbar at the left
        // edge with no height.
        RECT bar{};
        if (screen_count() > 0 && main_->info_bar(0).m_hWnd) main_->info_bar(0).GetWindowRect(&bar);
        toolbar->column_limit = 1;
        // The toolbar takes the strip to the right of the info bar at the bar's height. With a bar
        // 1600 wide and 40 high on a display 1920 wide, the rectangle runs from 1600, 0 to 1920,
        // 40.
        toolbar->set_toolbar_rect(RECT{bar.right - bar.left, 0, get_display_station().screen_width(), bar.bottom - bar.top});
        toolbar->add_button(EXIT_TOOLBAR_BUTTON, 0, 0, 1);
        exit_toolbar_ = std::move(toolbar);
    }
    exit_toolbar_->show();
    return 1;
}

// ---- menus ----

int screen_updater_class_nt::study_menu_clear() {
    return clear_menu("screen_updater_class_nt::study_menu_clear", main_->study_menu(),
                      ": Unable to delete Study Menu Item");
}

int screen_updater_class_nt::clear_patient_menu() {
    return clear_menu("screen_updater_class_nt::clear_patient_menu", main_->patient_menu(),
                      ": Unable to delete Patient Menu Item");
}

int screen_updater_class_nt::study_menu_add_status(int32_t command, study_tree_class* study) {
    static const char name[] = "screen_updater_class_nt::study_menu_add_status";
    // A null study and an empty status letter end the same way: the character becomes '\0', which
    // is not in the table, so the result is -1.
    const norva_string_class status = study ? study->get_status_letter() : norva_string_class();
    const HBITMAP mark = status_bitmap(status.length() ? status.text()[0] : '\0');
    if (!mark) {
        norva_log_error() << name << ": invalid study status" << norva_log_eol;
        return -1;
    }
    // The same bitmap is given for the checked and the unchecked state, so the mark shows in both.
    // The entry is found by command, so it must have been appended before this call.
    main_->study_menu().SetMenuItemBitmaps(static_cast<UINT>(command), MF_BYCOMMAND, mark, mark);
    return 0;
}

int screen_updater_class_nt::initialize_study_menu() {
    static const char name[] = "screen_updater_class_nt::initialize_study_menu";
    // The old entries must go first, since the new ones use the same commands from
    // STUDY_COMMAND_FIRST upwards.
    if (study_menu_clear() == -1) {
        norva_log_error() << name << ": could not clear the study menu" << norva_log_eol;
        return -1;
    }
    image_controller_class* c = the_image_controller();
    patient_tree_ref patient;
    if (!c || c->get_current_patient(patient) != 0) {
        norva_log_error() << name << ": could not get current patient" << norva_log_eol;
        return -1;
    }
    const int32_t count = patient->get_number_of_children();
    study_tree_ref study;
    if (patient->get_first_study(study) != 0) {
        norva_log_error() << name << ": could not get first study" << norva_log_eol;
        return -1;
    }
    menu_entry_builder entries;
    // The item list is resolved once; build then uses it for each study in the loop.
    if (entries.resolve(name, STUDY_MENU_ENTRY, menu_items(true)) != 0) return -1;
    // Ends at the child count or when the tree has no further study, whichever comes first.
    for (int32_t i = 0; i < count && study; ++i) {
        norva_string_class text;
        entries.build(patient.get(), study.get(), text);
        // The command holds the study's position: the third study gets STUDY_COMMAND_FIRST + 2.
        // OnStudyStatusChange does the same sum, so both must change together.
        const UINT command = static_cast<UINT>(STUDY_COMMAND_FIRST + i);
        if (!main_->study_menu().AppendMenu(MF_STRING, command, text.text())) {
            norva_log_error() << name << ": Unable to add item to Study Menu" << norva_log_eol;
            return -1;
        }
        // A status outside the table leaves the entry without a mark.
        if (study_menu_add_status(static_cast<int32_t>(command), study.get()) != 0)
            norva_log_error() << name << ": could not add study to study menu" << norva_log_eol;
        study_tree_ref next;
        // No next study is the normal end of the list, not an error, and the result is still 0.
        if (patient->get_next_study(study, next) != 0) break;
        study = next;
    }
    return 0;
}

int screen_updater_class_nt::OnStudyStatusChange(long study_ref) {
    static const char name[] = "screen_updater_class_nt::OnStudyStatusChange";
    image_controller_class* c = the_image_controller();
    if (!c) return -1;
    for (int32_t s = 0; s < screen_count(); ++s) {
        int32_t base = 0, offset = 0;
        if (c->get_base_screen_for_screen(s, base, offset) != 0) {
            norva_log_error() << name << ": could not get study screen position" << norva_log_eol;
            return -1;
        }
        study_tree_ref study;
        // Only a screen that is its own base screen is considered, and only if its selected study
        // has this reference. The others are passed over without an error.
        if (base != s || c->get_selected_study_tree_for_screen(s, study) != 0 || !study ||
            study->get_study_ref() != study_ref)
            continue;
        int32_t position = -1;
        screen_format_engine_controller_class* engine = the_screen_format_engine();
        // The position in the patient view serves as the index of the menu entry, so it has to
        // follow the order in which initialize_study_menu appended the studies.
        if (!engine || engine->lookup_study_position_in_patient_view(study, position) != 0 || position < 0) {
            norva_log_error() << name << ": could not get study position" << norva_log_eol;
            return -1;
        }
        if (study_menu_add_status(STUDY_COMMAND_FIRST + position, study.get()) != 0) {
            norva_log_error() << name << ": could not add study to study menu" << norva_log_eol;
            return -1;
        }
    }
    // Also the result when no screen shows the study and nothing was changed.
    return 1;
}

int screen_updater_class_nt::initialize_patient_menu() {
    static const char name[] = "screen_updater_class_nt::initialize_patient_menu";
    clear_patient_menu();
    image_controller_class* c = the_image_controller();
    // Without a controller the count is 0, and the return below comes before c is used.
    const int32_t count = c ? c->get_number_of_patients() : 0;
    const int menu_height = system_metric(SM_CYMENU);
    // As many entries as fit the screen height, less three lines. A height of 1080 with lines of
    // 20 gives 54 - 3 = 51. A menu height of zero must not be divided by, and goes to the fallback
    // as -1.
    int32_t maximum = menu_height > 0 ? system_metric(SM_CYSCREEN) / menu_height - 3 : -1;
    if (maximum < 0) {
        norva_log_error() << name << ": weird system metrics.  could not calculate maximum number of patients"
                          << norva_log_eol;
        // The fallback is still cut to PATIENT_MENU_MAX_ENTRIES below, so 99 entries remain of it.
        maximum = 200;
    }
    // Patient commands stay below "More...".
    maximum = std::min<int32_t>(maximum, PATIENT_MENU_MAX_ENTRIES);
    // The menu was already emptied above, so no old patient is left in it.
    if (count == 0) return 1;
    auto* top = dynamic_cast<topnode_tree_class*>(c->get_image_hierarchy().get());
    patient_tree_ref patient;
    if (!top || top->get_first_patient(patient) != 0) {
        norva_log_error() << name << ": could not get first patient" << norva_log_eol;
        return -1;
    }
    const int32_t entries = std::min(maximum, count);
    norva_string_class side;
    // The study that describes a patient in the menu is the first one if the side setting is "L".
    // For another setting, a failed read or no profile it is the last one.
    const bool first_study = current_user_profile() && current_user_profile()->get_side_setting(side) == 0 && side == "L";
    menu_entry_builder texts;
    if (texts.resolve(name, PATIENT_MENU_ENTRY, menu_items(false)) != 0) return -1;
    for (int32_t i = 0; i < entries && patient; ++i) {
        study_tree_ref study;
        // A patient without the wanted study ends the build with -1; the entries appended so far
        // remain.
        if ((first_study ? patient->get_first_study(study) : patient->get_last_study(study)) != 0) {
            norva_log_error() << name
                              << (first_study ? ": not get first study for patient" : ": not get last study for patient")
                              << norva_log_eol;
            return -1;
        }
        norva_string_class text;
        texts.build(patient.get(), study.get(), text);
        if (!main_->patient_menu().AppendMenu(MF_STRING, static_cast<UINT>(PATIENT_COMMAND_FIRST + i), text.text())) {
            norva_log_error() << name << ": could not add Patient to Listbox" << norva_log_eol;
            return -1;
        }
        patient_tree_ref next;
        if (top->get_next_patient(patient, next) != 0) break;
        patient = next;
    }
    // Added only when patients were left out: with 60 patients and room for 51, the menu gets 51
    // entries and this one.
    if (maximum < count) {
        norva_string_class more;
        if (get_string_table().load_string(4396, more) != 0) {
            norva_log_error() << name << ": unable to load Language resource string \"LANGUAGE_RESOURCES_MORE\""
                              << norva_log_eol;
            // The dots are appended to either text, so a missing string shows as "*More...".
            more = "*More";
        }
        more += "...";
        if (!main_->patient_menu().AppendMenu(MF_STRING, MORE_PATIENTS_COMMAND, more.text())) {
            norva_log_error() << name << ": could not add the More item to the patient menu" << norva_log_eol;
            return -1;
        }
    }
    return 0;
}
