/*
 * Moves a study's dictation letter in the archive and settles what happens when the archive
 * refuses or another station got there first. Starting and finishing follow the same path: read
 * the cached letter, ask qsl_update_study_status for the new one, turn a refusal into a box
 * through the k_refusals table, and otherwise bring the cached letter up to date before
 * study_status_change_message goes out. A signal takes the other path: the node is refreshed
 * first, then the study is removed or the user is asked about it. The open questions and the
 * removal mark are static, so every object of the class shares them.
 */
#include "reports/dictation/dictation_base.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "archive/qdz_attribute.h"
#include "archive/qsl/qsl_objects.h"
#include "base/norva_database.h"
#include "base/norva_elapsed.h"
#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "display/layout/layout_shell.h"
#include "display/widgets/widget_study.h"
#include "platform/qeb_dialect.h"
#include "platform/qeb_parameters.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_box.h"
#include "shell/seam/message_router.h"
#include "shell/seam/shell_messages.h"
#include "shell/seam/user_profile.h"
#include "study/topnode_tree.h"

namespace {

// The one return code of qsl_update_study_status that means the change was turned down. Starting
// and finishing answer it with a message and return 0, while other nonzero codes are failures and
// return -1.
enum { REFUSED = 22005 };

// One refusal the user can be told about. The first three fields are the key find_refusal searches
// by; the rest say what to show and how to log it.
struct refusal_row {
    char old_letter, target;
    // Holds 0 or 1 only, because find_refusal reduces its argument to those two values before
    // comparing.
    int32_t finishing;
    // Id of the text to load. dictation_refusal_text also returns it, with 0 meaning no row, so a
    // row must not use id 0.
    int text;
    // Written to the log directly after the method name, which is why each one begins with a
    // colon.
    const char* line;
    // Picks the error log over the info log when a start is refused. Finishing logs at info level
    // whatever this holds.
    bool error;
};

// Who holds the study, by its cached letter and the letter asked for.
const refusal_row k_refusals[] = {
    {'t', 't', 0, 1577, ": a trainee is already dictating the study", false},
    {'T', 't', 0, 1578, ":has already trainee dictated the study (why was this trainee allowed to try dict?)", true},
    {'d', 't', 0, 1579, ": a radiologist is already dictating the study (why was trainee allowed to try dict?)", false},
    {'D', 't', 0, 1580, ": a radiologist has already dictated the study ( why was trainee allowed to try dict?)", true},
    {'d', 'd', 0, 1581, ": a radiologist is already dictating the study", false},
    {'D', 'd', 0, 1582, ": a radiologist has already dictated the study (why was this rad allowed to try dict?)", true},
    {'T', 'T', 1, 1578, ": a trainee has already dictated the study", false},
    {'d', 'T', 1, 1579, ": a radiologist is already dictating the study", false},
    {'D', 'T', 1, 1582, ": a radiologist has already dictated the study", false},
};

// The keys are unique, so the order of the rows does not matter. For example 'd', 'T' and any
// nonzero finishing give the row with text 1579, while 't', 'd', 0 has no row and gives null,
// which callers must test for.
const refusal_row* find_refusal(char old_letter, char target, int32_t finishing) {
    for (const refusal_row& r : k_refusals)
        if (r.old_letter == old_letter && r.target == target && r.finishing == (finishing ? 1 : 0)) return &r;
    return nullptr;
}

// Returned by value, so text_of(402).c_str() written inside a call stays valid until that call has
// ended, but must not be kept in a pointer beyond it.
norva_string_class text_of(uint32_t id) {
    norva_string_class text;
    // A text the library lacks stays empty.
    if (display_load_string(id, text) != 0) text.clear();
    return text;
}

// Appending a null pointer to a std::string is undefined, so a missing value is turned into an
// empty one first.
const char* or_empty(const char* text) { return text ? text : ""; }

// "<%1>" to "<%n>" filled in one pass: a value that holds a placeholder is
// never filled again by a later one, so another station's user or host
// name cannot pull the other values into the text.
void fill_placeholders(norva_string_class& text, std::initializer_list<const char*> values) {
    // The input is copied because the result is assigned back to the same string at the end.
    const std::string in = text.c_str();
    std::string out;
    size_t at = 0;
    while (at < in.size()) {
        // The length test comes before the reads at offsets 2 and 3, which keeps them inside the
        // string. With two values "<%2>" is filled with the second, while "<%3>" and "<%0>" are
        // copied as they stand. A placeholder has a single digit, so at most nine values can be
        // reached.
        if (in.compare(at, 2, "<%") == 0 && at + 3 < in.size() && in[at + 3] == '>' && in[at + 2] >= '1' &&
            static_cast<size_t>(in[at + 2] - '0') <= values.size()) {
            // Placeholders count from 1 and the list from 0: '2' minus '1' is index 1.
            out += or_empty(values.begin()[in[at + 2] - '1']);
            at += 4;
        } else {
            // Only one character is taken, so a placeholder that starts at the next one is still
            // found: in "<<%1>" the first '<' is copied and the rest is filled.
            out += in[at++];
        }
    }
    text = out.c_str();
}

// An empty text gives 0, a letter no refusal row has, so such a study ends in the branch without a
// text.
char first_letter(const norva_string_class& text) { return text.length() ? text.text()[0] : 0; }

// Borrowed from the controller's companions and possibly null; the methods here test it before
// use.
norva_database_class* database() { return get_controller_companions().database; }

// Takes the caller's name so that the log line shows which operation lacked its controller. The
// caller still has to test for null.
image_controller_class* controller(const char* name) {
    image_controller_class* c = the_image_controller();
    if (!c) norva_log_error() << name << ": no image controller" << norva_log_eol;
    return c;
}

// The single word is the study ref. The dictation dialog handles this message by redrawing the
// study's button from the cached letter, so that letter has to be current before this is called.
int send_study_status_change(int32_t study_ref) { return send_message_words(study_status_change_message, {study_ref}); }

}  // namespace

// Everything but "TRAINEE" counts as a radiologist, including the empty level that privilege()
// returns when it cannot read the setting.
int dictation_is_trainee(const norva_string_class& privilege) { return privilege == "TRAINEE" ? 1 : 0; }

// Looks up the same table the log lines come from. Old letter 'd', target 'T' and finishing 1 give
// text 1579 and that id as the result.
int dictation_refusal_text(char old_letter, char target, int32_t finishing, const char* user, const char* host,
                           norva_string_class& text) {
    text.clear();
    const refusal_row* row = find_refusal(old_letter, target, finishing);
    if (!row) return 0;
    text = text_of(row->text);
    // In these texts "<%1>" is the user and "<%2>" the host, so the order of this list has to
    // match the library's texts.
    fill_placeholders(text, {user, host});
    return row->text;
}

int dictation_signal_text(const char* signal_name, const char* accession, const char* patient_name, const char* user,
                          const char* host, norva_string_class& text) {
    // Maps a signal to its announcement. These names are also the event types that the qeb_event
    // query selects, so a new signal needs an entry in both places.
    static const struct {
        const char* name;
        int text;
    } k_signals[] = {{"TRAINEE_DICTATION_STARTED", 1583},
                     {"TRAINEE_DICTATION_COMPLETED", 1584},
                     {"DICTATION_STARTED", 1585},
                     {"DICTATION_COMPLETED", 1586}};
    text.clear();
    for (const auto& s : k_signals) {
        // A null name skips each row and so ends at -1, like an unknown one.
        if (!signal_name || std::strcmp(signal_name, s.name) != 0) continue;
        text = text_of(s.text);
        // The order fixes the numbering: "<%1>" accession, "<%2>" patient name, "<%3>" user,
        // "<%4>" host.
        fill_placeholders(text, {accession, patient_name, user, host});
        text += " ";
        // The question is added after the filling, so its text is not searched for placeholders.
        text += text_of(1587);
        return s.text;
    }
    return -1;
}

// Made on first use and returned by reference: display_dictation_collision_message adds to and
// erases from this very list.
std::vector<int32_t>& dictation_base_class::pending_collision_popups() {
    static std::vector<int32_t> popups;
    return popups;
}

// Set to 1 just around remove_study. Finding it already set leads to an error line and nothing
// more; it does not hold the second removal back.
int32_t dictation_base_class::study_removal_in_progress = 0;

// Null both when the controller has no dictation companion and when the companion is of another
// type. The companions keep ownership, so the caller must not delete the result.
dictation_base_class* the_dictation_rules() {
    return dynamic_cast<dictation_base_class*>(get_controller_companions().dictation.get());
}

// Each box of this class passes through here. Callers that ask a question compare the result with
// 1, so any other value counts as a no. An information box passes an empty second text.
int dictation_base_class::show_box(int32_t screen, int32_t icon, const char* first, const char* second,
                                   const char* text) {
    // Owned by the main window, which stays disabled while the box is open.
    messagebox_class box(get_screen_area_record().parent);
    return box.show(screen, icon, first, second, text, text_of(288).c_str());
}

norva_string_class dictation_base_class::privilege() {
    static const char name[] = "dictation_base_class::privilege";
    norva_string_class level;
    norva_ref_ptr<user_display_config_class>& profile = current_user_profile();
    if (!profile || profile->get_string_setting(level) != 0) {
        norva_log_error() << name << ": could not get the user's privilege level, acting as radiologist"
                          << norva_log_eol;
        // Drops whatever a failed read may have left, so that the result is a level that was read
        // or nothing.
        level.clear();
    }
    return level;
}

// The output is cleared before the test, so after -1 it is empty and not left over from an earlier
// study.
int dictation_base_class::make_study_identifier(study_tree_class* study, norva_string_class& out) {
    out.clear();
    if (!study) return -1;
    // Plain decimal digits, as the event query below expects them back: ref 4711 becomes "4711",
    // and strtol turns that into 4711 again.
    out = norva_string_class(std::to_string(study->get_study_ref()).c_str());
    return 0;
}

// Sorts the study's dictation events newest first and fetches one row, so older events do not
// matter. Both outputs are empty after any failure, and a study without events counts as a failure
// too.
int dictation_base_class::get_host_and_user_info_from_most_recent_status_change(const char* study_identifier,
                                                                               norva_string_class& user,
                                                                               norva_string_class& host) {
    static const char name[] = "dictation_base_class::get_host_and_user_info_from_most_recent_status_change";
    user.clear();
    host.clear();
    norva_database_class* db = database();
    char* end = nullptr;
    const long ref = study_identifier ? std::strtol(study_identifier, &end, 10) : 0;
    // The null test stands before the reads through end, which strtol has not set in that case. An
    // end still at the start means there were no digits, and a character left at end means
    // trailing text: "" and "12a" are both turned away, "12" passes.
    if (!db || !study_identifier || end == study_identifier || *end) {
        norva_log_error() << name << ": could not execute statement" << norva_log_eol;
        return -1;
    }
    // The identifier is the study ref: it is bound as the column's number.
    static const char text[] =
        "select user_id, host from qeb_event where object_ref = ? and event_type in ( "
        "'TRAINEE_DICTATION_STARTED', 'TRAINEE_DICTATION_COMPLETED', 'DICTATION_STARTED', 'DICTATION_COMPLETED' ) "
        "order by date_time_created desc";
    odbc_stmt_class stmt(db->get_dbc());
    if (qeb_execute(db, stmt, text, {qeb_number_value(static_cast<int32_t>(ref))}) != 0) {
        norva_log_error() << name << ": could not execute statement" << norva_log_eol;
        return -1;
    }
    // The two strings are bound to the columns before the fetch, and the fetch is what fills them.
    // Their numbers follow the select list, so a change to its order must be made here as well.
    if (stmt.bind(1, user) != 0) {
        norva_log_error() << name << ": could not bind user_id" << norva_log_eol;
        stmt.close();
        return -1;
    }
    if (stmt.bind(2, host) != 0) {
        norva_log_error() << name << ": could not bind host" << norva_log_eol;
        stmt.close();
        return -1;
    }
    // Anything but one fetched row ends here, the empty result included.
    if (qeb_fetch_row(name, stmt) != 1) {
        norva_log_error() << name << ": could not fetch statement" << norva_log_eol;
        stmt.close();
        // Cleared again because both strings are already bound to the statement. Finishing takes
        // an empty user to mean that the holder is unknown.
        user.clear();
        host.clear();
        return -1;
    }
    // The row has been read by now, so a failing close is logged and the result still stands.
    if (stmt.close() != 0) norva_log_info() << name << ": could not close statement" << norva_log_eol;
    return 0;
}

// One button and nothing to decide, so the answer of the box is not looked at.
int dictation_base_class::display_dictation_message(int32_t screen, const char* text) {
    show_box(screen, MESSAGE_ICON_INFORMATION, text_of(402).c_str(), "", or_empty(text));
    return 0;
}

// Asks the archive first and touches the cached node only after it agreed. Neither a refusal nor a
// pair without a text is a failure: both return 0, as a successful start does.
int dictation_base_class::dictate_study_on_worklist(int32_t screen, study_tree_ref study) {
    static const char name[] = "dictation_base_class::dictate_study_on_worklist";
    norva_timer timer;
    norva_timer_start(&timer);
    image_controller_class* c = controller(name);
    norva_database_class* db = database();
    if (!c || !db) return -1;
    norva_string_class user_id, ae_title, identifier;
    c->get_user_id(user_id);
    norva_display_site_class(db).get_ae_title(ae_title);
    if (make_study_identifier(study.get(), identifier) != 0) {
        norva_log_error() << name << ":couldn't create a study identifier (study null?)" << norva_log_eol;
        return -1;
    }
    // A variable of its own because the update takes its address; the status message further down
    // uses it too.
    int32_t study_ref = static_cast<int32_t>(study->get_study_ref());
    // Taken before the update, since it is half of the key into the refusal table. A stale 'N' has
    // no row there, so a refusal on top of it is logged but not shown.
    const char old_letter = first_letter(study->get_status_letter());
    const int trainee = dictation_is_trainee(privilege());
    // The update wants a text, so the letter is stored with its terminator: "t" for a trainee, "d"
    // for a radiologist.
    const char target[2] = {trainee ? 't' : 'd', 0};
    qsl_database_handle_class handle(db, 0);
    const int rc = qsl_update_study_status(&handle, user_id.c_str(), &study_ref, target, ae_title.c_str());
    if (rc == REFUSED) {
        norva_string_class user, host, text;
        if (make_study_identifier(study.get(), identifier) != 0) {
            norva_log_error() << name << ":couldn't acquire study identifier" << norva_log_eol;
            return -1;
        }
        // Not knowing the holder does not stop the message: both names are then empty and their
        // placeholders are filled with nothing.
        if (get_host_and_user_info_from_most_recent_status_change(identifier.c_str(), user, host) != 0)
            norva_log_error() << name << ": could not find the originating dictator and station" << norva_log_eol;
        // Looked up here for the log line and the level; dictation_refusal_text finds the same row
        // again by the same key.
        const refusal_row* row = find_refusal(old_letter, target[0], 0);
        if (!row) {
            // No text says who holds it: nothing to show.
            norva_log_info() << name << ": refused from status \"" << norva_string_class(old_letter) << "\" to \""
                             << target << "\", no text for that pair" << norva_log_eol;
            return 0;
        }
        (row->error ? norva_log_error() : norva_log_info()) << name << row->line << norva_log_eol;
        dictation_refusal_text(old_letter, target[0], 0, user.c_str(), host.c_str(), text);
        display_dictation_message(screen, text.c_str());
        return 0;
    }
    if (rc != 0) {
        norva_log_error() << name << ": could not start dictation" << norva_log_eol;
        return -1;
    }
    norva_timer_stop(&timer);
    timing_stream() << name << ": Time to start dictation: TIME " << norva_timer_elapsed_ms(&timer) << norva_log_eol;
    norva_timer_start(&timer);
    // A radiologist's letter is simply set on the node, while a trainee's study is read again from
    // the database.
    if (!trainee) {
        // This station made the change: no need to read it back.
        study->set_attribute(qdz_well_known::study.status, "d");
    } else if (study->update_results(db) != 0) {
        norva_log_error() << name << ": could not update study status in database" << norva_log_eol;
        // The archive has already accepted the change at this point, so this -1 means the node
        // could not be refreshed, not that the start was undone.
        return -1;
    }
    // Goes out after the node has its new letter, because receivers read the letter from the node
    // and not from the message.
    send_study_status_change(study_ref);
    norva_timer_stop(&timer);
    timing_stream() << name
                    << ": Time to grab reread study status (not done for rads) & send zelto_status_change: TIME "
                    << norva_timer_elapsed_ms(&timer) << norva_log_eol;
    return 0;
}

// Runs in a fixed order: ask if someone else was the last to dictate, update the archive, prompt
// to save, refresh the letter and tell the others, then remove the patient or page on. Each early
// return leaves the later steps undone.
int dictation_base_class::finish_dictating_study_on_worklist(int32_t screen, study_tree_ref study) {
    static const char name[] = "dictation_base_class::finish_dictating_study_on_worklist";
    norva_timer timer;
    norva_timer_start(&timer);
    image_controller_class* c = controller(name);
    norva_database_class* db = database();
    if (!c || !db) return -1;
    norva_string_class user_id, ae_title, identifier, user, host;
    c->get_user_id(user_id);
    norva_display_site_class(db).get_ae_title(ae_title);
    if (make_study_identifier(study.get(), identifier) != 0) {
        norva_log_error() << name << ":couldn't create a study identifier (study null?)" << norva_log_eol;
        return -1;
    }
    // Asked before the update because the answer is needed twice: for the question below and for
    // the names in a refusal text.
    if (get_host_and_user_info_from_most_recent_status_change(identifier.c_str(), user, host) != 0)
        norva_log_error() << name << ": could not find the originating dictator and station" << norva_log_eol;
    norva_timer_stop(&timer);
    timing_stream() << name << ": Time to query qeb_event for study status change: TIME "
                    << norva_timer_elapsed_ms(&timer) << norva_log_eol;
    // The question appears only when a known other user made the latest dictation event. An empty
    // user, after a failed lookup or for a study without events, goes straight on.
    if (user.length() && user != user_id) {
        norva_string_class question = text_of(1980);
        fill_placeholders(question, {user.c_str()});
        question += " ";
        question += text_of(165);
        if (show_box(screen, MESSAGE_ICON_WARNING, text_of(402).c_str(), text_of(63).c_str(), question.c_str()) !=
            1) {
            norva_log_debug() << name << ":user indicated he doesn't want to continue with dictation" << norva_log_eol;
            // A no is a valid answer and not a failure: it returns 0 with the archive and the node
            // unchanged.
            return 0;
        }
    }
    // Started again after the box, so the time the user takes to answer is not counted as update
    // time.
    norva_timer_start(&timer);
    int32_t study_ref = static_cast<int32_t>(study->get_study_ref());
    const char old_letter = first_letter(study->get_status_letter());
    const int trainee = dictation_is_trainee(privilege());
    const char target[2] = {trainee ? 'T' : 'D', 0};
    qsl_database_handle_class handle(db, 0);
    const int rc = qsl_update_study_status(&handle, user_id.c_str(), &study_ref, target, ae_title.c_str());
    if (rc == REFUSED) {
        // The rows for finishing all have target 'T'. A radiologist's refused 'D' therefore finds
        // none and is logged without a box.
        const refusal_row* row = find_refusal(old_letter, target[0], 1);
        if (!row) {
            norva_log_info() << name << ": refused from status \"" << norva_string_class(old_letter) << "\" to \""
                             << target << "\", no text for that pair" << norva_log_eol;
            return 0;
        }
        norva_log_info() << name << row->line << norva_log_eol;
        norva_string_class text;
        dictation_refusal_text(old_letter, target[0], 1, user.c_str(), host.c_str(), text);
        display_dictation_message(screen, text.c_str());
        return 0;
    }
    if (rc != 0) {
        // A failed update is no finish: nothing is paged, removed or saved.
        norva_log_error() << name << ": could not finish dictation, code is " << rc << norva_log_eol;
        return -1;
    }
    norva_timer_stop(&timer);
    timing_stream() << name << ": qsl: update_study_status: TIME " << norva_timer_elapsed_ms(&timer) << norva_log_eol;
    norva_timer_start(&timer);
    // Sent before the paging and the patient removal below, while the finished study's patient has
    // not yet been taken off the worklist by them.
    send_message_words(prompt_to_save_message, {});
    if (!trainee) {
        study->set_attribute(qdz_well_known::study.status, "D");
    } else if (study->update_results(db) != 0) {
        norva_log_error() << name << ": could not update study status in database" << norva_log_eol;
        return -1;
    }
    send_study_status_change(study_ref);
    patient_tree_ref patient;
    // The steps below work on the patient the controller shows as current, not on the parent of
    // the study passed in.
    if (c->get_current_patient(patient) != 0) {
        norva_log_error() << name << ":couldn't get the current patient!" << norva_log_eol;
        return -1;
    }
    norva_timer_stop(&timer);
    timing_stream() << name << ": re-read status from db, send zelto_status_change message "
                    << norva_timer_elapsed_ms(&timer) << norva_log_eol;
    norva_timer_start(&timer);
    // Asked here as well as inside the delete, because a no has to lead to paging, and the
    // delete's 0 does not tell "kept" from "deleted".
    if (can_patient_be_removed_because_fully_dictated(patient)) {
        if (delete_patient_if_fully_dictated(patient) == -1) {
            norva_log_error() << name << ": could not check patient on study dictated" << norva_log_eol;
            return -1;
        }
    } else {
        norva_string_class order;
        norva_ref_ptr<user_display_config_class>& profile = current_user_profile();
        if (!profile || profile->get_study_order(order) != 0) {
            norva_log_error() << name << ": could not get study order" << norva_log_eol;
            // Stands in for an order that could not be read, and makes the screens page by
            // retreating. Any other order advances them.
            order = "L";
        }
        bool suppress = false;
        widget_list studies;
        if (c->gather_all_widget_studies(studies, 1, 1) != 0) {
            norva_log_error() << name << ":couldn't gather all widget studies " << norva_log_eol;
            // Without the list it is unknown whether an undictated study is on screen, so the
            // screens stay where they are.
            suppress = true;
        }
        // Only 'N' holds the paging back; studies already in progress, such as 't' or 'd', do not.
        // The cast gives null for a widget that is no study, which is then passed over.
        for (const widget_base_ref& w : studies) {
            widget_study_class* shown = dynamic_cast<widget_study_class*>(w.get());
            study_tree_ref s;
            // An undictated study still on screen keeps the screens where they are.
            if (shown && shown->get_associated_study(s) == 0 && s && first_letter(s->get_status_letter()) == 'N')
                suppress = true;
        }
        if (!suppress) {
            screen_format_engine_base_class* engine = get_controller_companions().screen_format_engine.get();
            int32_t at_limit = 0;
            if (!engine)
                norva_log_error() << name << ": no screen format engine to page with" << norva_log_eol;
            else if (order == "L")
                engine->retreat_study_positions(at_limit);
            else
                engine->advance_study_positions(at_limit);
        }
    }
    // Position -1 means no patient is current any more, as after the last one was deleted.
    if (c->get_current_patient_position() == -1) send_message_words(empty_worklist_message, {});
    norva_timer_stop(&timer);
    timing_stream() << name
                    << ": advance study position or delete entire patient if dictated (including redisplay of next "
                       "patient) "
                    << norva_timer_elapsed_ms(&timer) << norva_log_eol;
    return 0;
}

// Refreshes the node and tells the buttons whatever the user's settings are. Removal follows only
// with an active worklist: at once for a patient who is not current, after a question for the one
// on screen.
int dictation_base_class::handle_dictation_signal(int32_t study_ref, const char* signal_name) {
    static const char name[] = "dictation_base_class::handle_dictation_signal";
    image_controller_class* c = controller(name);
    norva_database_class* db = database();
    if (!c) return -1;
    if (c->get_number_of_patients() == 0) return 0;
    if (!c->get_display_up()) {
        norva_log_error() << name << "SERIOUS SERIOUS ERROR - display is down but the number of patients is not zero!"
                          << norva_log_eol;
        return 0;
    }
    topnode_tree_class* top = dynamic_cast<topnode_tree_class*>(c->get_image_hierarchy().get());
    study_tree_ref study;
    // Reads the new letter into the node and hands the node back. Success with a null study means
    // the worklist does not hold it, which is handled next as a normal case.
    if (!top || !db || top->update_study_status(db, study_ref, study) != 0) {
        norva_log_error() << name << ": could not update study status" << norva_log_eol;
        return -1;
    }
    if (!study) {
        norva_log_info() << name << ": study was not found in our worklist" << norva_log_eol;
        return 0;
    }
    patient_tree_ref patient;
    int found = 0;
    study_tree_ref same;
    // This second lookup is made for the patient; the study it returns is not used.
    if (top->get_patient_and_study_by_study_ref(study_ref, found, patient, same) != 0 || !found || !patient) {
        norva_log_error() << name << ": could not find patient parent" << norva_log_eol;
        return -1;
    }
    send_study_status_change(study_ref);
    norva_ref_ptr<user_display_config_class>& profile = current_user_profile();
    if (!profile || !profile->worklist_active_flag) return 0;
    patient_tree_ref current;
    // Patients are compared by node, not by id. If the current one cannot be told, the study is
    // treated as not being looked at.
    if (c->get_current_patient(current) != 0 || current.get() != patient.get()) {
        norva_log_debug() << name << ":drop the hammer and remove the study because we aren't looking at that patient "
                          << norva_log_eol;
        c->remove_study(study_ref, 0);
    } else {
        norva_string_class identifier, user, host, user_id;
        if (make_study_identifier(study.get(), identifier) != 0) {
            norva_log_error() << name << ": study identifier couldnt be created (study null?)" << norva_log_eol;
            return -1;
        }
        if (get_host_and_user_info_from_most_recent_status_change(identifier.c_str(), user, host) != 0) {
            norva_log_error() << name << ": could not find the originating dictator and station" << norva_log_eol;
            return -1;
        }
        c->get_user_id(user_id);
        // Both must match. The same user signalling from another host still gets the question,
        // since this station did not make that change.
        if (user == user_id && host == qeb_get_localhost_name()) {
            norva_log_info() << name << ": the current user is dictating the study on the current host"
                             << norva_log_eol;
            return 0;
        }
        norva_string_class text;
        if (dictation_signal_text(signal_name, study->get_study_accession_number(), patient->get_patient_name(),
                                  user.c_str(), host.c_str(), text) < 0) {
            norva_log_error() << name << ":dictation signal unknown, ignoring..." << norva_log_eol;
            return -1;
        }
        display_dictation_collision_message(0, text.c_str(), study_ref);
    }
    // Reached after a direct removal as well as after the question, as either may have taken the
    // last patient away.
    if (c->get_current_patient_position() == -1) send_message_words(empty_worklist_message, {});
    return 0;
}

// Shows the question and removes the study on a yes. It returns 0 in each case, so the caller does
// not learn the answer.
int dictation_base_class::display_dictation_collision_message(int32_t screen, const char* text, int32_t study_ref) {
    static const char name[] = "dictation_base_class::display_dictation_collision_message";
    std::vector<int32_t>& pending = pending_collision_popups();
    for (int32_t ref : pending)
        if (ref == study_ref) {
            norva_log_debug() << name << ":detected popup already present for a study, not displaying 2nd"
                              << norva_log_eol;
            return 0;
        }
    // Entered before the box opens, so that a further signal for the same study handled while it
    // is open finds the ref above and shows no second box.
    pending.push_back(study_ref);
    norva_log_audit() << name << ": Displaying dictation message: " << or_empty(text) << norva_log_eol;
    if (show_box(screen, MESSAGE_ICON_WARNING, text_of(402).c_str(), text_of(63).c_str(), or_empty(text)) == 1) {
        if (study_removal_in_progress)
            norva_log_error() << name
                              << ": SERIOUS MULTITHREADING PROBLEMS: ANOTHER THREAD IS CURRENTLY PRESENT IN STUDY "
                                 "REMOVAL CODE "
                              << norva_log_eol;
        study_removal_in_progress = 1;
        norva_log_audit() << name << ": Accepted study removal from worklist: " << study_ref << norva_log_eol;
        // Fetched only after the box has closed. Without a controller the removal counts as failed
        // and is merely logged.
        image_controller_class* c = the_image_controller();
        const int removed = c ? c->remove_study(study_ref, 0) : -1;
        if (removed != 0)
            norva_log_debug() << name << ": couldn't remove study " << study_ref << " from worklist "
                              << "ok another study for same patient was probably removed " << norva_log_eol;
        // Taken back after a failed removal too, or the next one would report a clash that is not
        // there.
        study_removal_in_progress = 0;
        if (removed == 0)
            norva_log_audit() << name << ": Removed study from worklist:" << study_ref << norva_log_eol;
    }
    // Searched for again by value: questions about other studies may have changed the list while
    // this box was open, and a position saved earlier could have become invalid.
    for (auto it = pending.begin(); it != pending.end(); ++it)
        if (*it == study_ref) {
            pending.erase(it);
            // erase makes the iterator invalid, so the loop must not go on with it.
            break;
        }
    norva_log_audit() << name << ": Removed study from list of popups" << study_ref << norva_log_eol;
    return 0;
}

// Every doubt ends in 0, so a patient stays on the worklist unless the check itself succeeded.
int dictation_base_class::can_patient_be_removed_because_fully_dictated(const patient_tree_ref& patient) {
    static const char name[] = "dictation_base_class::can_patient_be_removed_because_fully_dictated";
    norva_ref_ptr<user_display_config_class>& profile = current_user_profile();
    if (!profile || !profile->worklist_active_flag) {
        norva_log_debug() << name << ": worklist not on" << norva_log_eol;
        return 0;
    }
    // Starts on the careful side: unless the check sets it to 0, the patient counts as having an
    // undictated study.
    int any_not_dictated = 1;
    if (!patient || patient->check_for_nondictated_studies(any_not_dictated) != 0) {
        norva_log_error() << name << ": could not check for non dictated studies" << norva_log_eol;
        return 0;
    }
    return any_not_dictated ? 0 : 1;
}

// Tests the condition itself, so it can be called without asking first. The result 0 covers both a
// deleted patient and one that has to stay.
int dictation_base_class::delete_patient_if_fully_dictated(const patient_tree_ref& patient) {
    static const char name[] = "dictation_base_class::delete_patient_if_fully_dictated";
    if (!can_patient_be_removed_because_fully_dictated(patient)) return 0;
    image_controller_class* c = controller(name);
    topnode_tree_class* top = c ? dynamic_cast<topnode_tree_class*>(c->get_image_hierarchy().get()) : nullptr;
    int32_t position = -1;
    // The position is not used afterwards; finding one shows that the patient is in the hierarchy.
    // A non-null top also implies a controller, which the delete below relies on.
    if (!top || top->get_patient_position(patient, position) != 0) {
        norva_log_error() << name << ":couldn't get the patient's position" << norva_log_eol;
        return -1;
    }
    if (c->delete_patient_from_worklist(patient) != 0) {
        norva_log_error() << name << ": could not delete current patient from worklist" << norva_log_eol;
        return -1;
    }
    return 0;
}
