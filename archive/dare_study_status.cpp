// The reading workflow's status changes and the messages that tell the
// hospital information system a study was read.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "archive/dare_ae.h"
#include "archive/dare_body_part.h"
#include "archive/dare_database_link.h"
#include "archive/dare_requester.h"
#include "archive/dare_routing.h"
#include "archive/dare_series.h"
#include "archive/dare_site.h"
#include "archive/dare_station.h"
#include "archive/dare_status.h"
#include "archive/dare_study.h"
#include "archive/dare_user.h"
#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "dicom/data/dicom_syntax.h"
#include "dicom/toolkit/dtk_ddo.h"
#include "dicom/toolkit/dtk_requester.h"
#include "platform/qeb_dialect.h"
#include "platform/qeb_event.h"
#include "platform/qeb_parameters.h"
#include "platform/qeb_service.h"
#include "platform/qeb_signal.h"

namespace {

namespace wk = qdz_well_known;

// The three DICOM services by which the information system can be told: Modality Performed
// Procedure Step, the older Study Component Management, and Basic Study Content Notification.
// dare_send_his_read_notification tries them in this order and uses the first one the peer
// accepted.
const char k_mpps_class[] = "1.2.840.10008.3.1.2.3.3";
const char k_study_component_class[] = "1.2.840.10008.3.1.2.3.2";
const char k_content_notification_class[] = "1.2.840.10008.1.9";

// Old letters across; for each change the routing mask of a save, or -1
// when there is no need.
const char k_letters[] = "NtTdDrR";
// One new letter with its outcome per old letter; masks[i] belongs to k_letters[i], so the seven
// columns must keep the order of that string.
struct transition_row {
    char change;
    int masks[7];
};
// The bits are 2 for D, 4 for r and 8 for R, and a save that skips stages carries their bits too.
// From N to R gives 14 (2+4+8), from D to R gives 12 (4+8), from r to R gives 8. A mask of 0 means
// save but route nothing, which holds for t, d and T. No row lets a study move back to an earlier
// letter.
const transition_row k_transitions[] = {
    {'t', {0, -1, -1, -1, -1, -1, -1}},  {'d', {0, 0, 0, -1, -1, -1, -1}},
    {'T', {0, 0, -1, -1, -1, -1, -1}},   {'D', {2, 2, 2, 2, -1, -1, -1}},
    {'r', {6, 6, 6, 6, 4, -1, -1}},      {'R', {14, 14, 14, 14, 12, 8, -1}},
};

// Both values are negative so that they cannot be mistaken for a mask, which is 0 or more.
// UNEXPECTED does not occur in the table; it comes from the lookup itself.
enum { NO_NEED = -1, UNEXPECTED = -2 };

// The routing mask of a save, NO_NEED or UNEXPECTED.
int transition(char change, char old_letter) {
    // The test for a zero letter is needed because strchr also finds the terminating null. An
    // empty status would otherwise give index 7, one past the end of masks.
    const char* at = old_letter ? std::strchr(k_letters, old_letter) : nullptr;
    if (!at) return UNEXPECTED;
    // Example: change 'D' with old letter 'd' finds index 3 and returns 2, while old letter 'r'
    // finds index 5 and returns NO_NEED.
    for (const transition_row& row : k_transitions)
        if (row.change == change) return row.masks[at - k_letters];
    return UNEXPECTED;
}

// Objects of these classes are not listed in a performed procedure step.
bool listed_in_step(const norva_string_class& sop_class_uid) {
    // These are the standalone overlay, curve, modality LUT and VOI LUT storage classes of DICOM.
    // The comparison is with the whole UID, so classes whose UID merely begins with one of these,
    // such as 1.2.840.10008.5.1.4.1.1.11.1, are still listed.
    for (const char* uid : {"1.2.840.10008.5.1.4.1.1.8", "1.2.840.10008.5.1.4.1.1.9", "1.2.840.10008.5.1.4.1.1.10",
                            "1.2.840.10008.5.1.4.1.1.11"})
        if (sop_class_uid == uid) return false;
    return true;
}

// Works on a local string, so the study keeps its own modality value. The result can be empty, and
// both senders that call this test for that before they set the element.
norva_string_class single_modality(qdz_object_class& study) {
    norva_string_class modality = study.get_string_attribute(wk::study.modality);
    dare_single_modality(modality);
    return modality;
}

// Callers use the result as plain C text, and send_study_component reads its first character
// directly, so this relies on an absent attribute giving empty text and not a null pointer.
const char* value_of(qdz_object_class& study, int32_t ref) { return study.get_string_attribute(ref); }

// A prepared select with one bound number; 0 or 22004 (closed).
int select_by(norva_database_class* db, odbc_stmt_class& stmt, const char* head, int32_t key, const char* tail) {
    // The marker is appended between head and tail, so head must end where the value belongs and
    // tail must start with a space if it is not empty. On success the statement is left open with
    // its rows waiting; the caller binds the columns, fetches and closes.
    qeb_parameters bound(db, stmt);
    norva_string_class text = head;
    bound.marker(text);
    text += tail;
    bound.prepare(text);
    bound.number(key);
    if (bound.failed() || stmt.execute_prepared() != 0) {
        stmt.close();
        return DARE_DATABASE_FAILURE;
    }
    return DARE_OK;
}

// The Performed Series Sequence: one item per series, each with its objects.
int add_performed_series(norva_database_class* db, qdz_object_class& study, dtk_ddo_class& ddo) {
    // One fetched series, copied out of the bound buffers so that the rows outlive the statement
    // that read them.
    struct series_row {
        int32_t ref;
        norva_string_class uid, description;
    };
    // The series are read to the end and their statement closed before the first object query
    // starts, so the two selects are never open on the connection together.
    std::vector<series_row> rows;
    {
        odbc_stmt_class stmt(db->get_dbc());
        if (select_by(db, stmt, "select series_ref, series_uid, series_description from dare_series where study_ref = ",
                      static_cast<int32_t>(study.get_long_attribute(wk::study.study_ref)), "") != DARE_OK)
            return DARE_DATABASE_FAILURE;
        // The columns are bound to this one row, which each fetch overwrites; push_back stores a
        // copy of it.
        series_row row{0, "", ""};
        if (stmt.bind(1, &row.ref) != 0 || stmt.bind(2, row.uid) != 0 || stmt.bind(3, row.description) != 0) {
            stmt.close();
            return DARE_DATABASE_FAILURE;
        }
        int rc;
        while ((rc = stmt.fetch()) == 0) rows.push_back(row);
        // A fetch code of 100 is ODBC's end of data. Another non-zero code means the read broke
        // off, and a partial list is refused here instead of being sent as if it were complete.
        if (stmt.close() != 0 || rc != 100) return DARE_DATABASE_FAILURE;
    }
    dtk_seq_class performed;
    // One object query runs per series. A series without objects, or with none that listed_in_step
    // accepts, still gets its item, with an empty image sequence.
    for (const series_row& s : rows) {
        dtk_seq_class images;
        odbc_stmt_class stmt(db->get_dbc());
        if (select_by(db, stmt, "select sop_class_uid, sop_instance_uid from dare_object where series_ref = ", s.ref,
                      "") != DARE_OK)
            return DARE_DATABASE_FAILURE;
        norva_string_class sop_class_uid, sop_instance_uid;
        if (stmt.bind(1, sop_class_uid) != 0 || stmt.bind(2, sop_instance_uid) != 0) {
            stmt.close();
            return DARE_DATABASE_FAILURE;
        }
        int rc;
        while ((rc = stmt.fetch()) == 0) {
            if (!listed_in_step(sop_class_uid)) continue;
            dtk_item_class image;
            image.set_uid(0x00081150, sop_class_uid.text());
            image.set_uid(0x00081155, sop_instance_uid.text());
            images.add_item(image);
        }
        if (stmt.close() != 0 || rc != 100) return DARE_DATABASE_FAILURE;
        dtk_item_class item;
        // Performing physician, operator and protocol name are kept per study here, so each series
        // item repeats the same three values; the protocol name is filled from the study
        // description. Only the UID, the series description and the images differ between items.
        item.set_text(0x00081050, value_of(study, wk::study.performing_physician_name));
        item.set_text(0x00181030, value_of(study, wk::study.study_description));
        item.set_text(0x00081070, value_of(study, wk::study.operator_name));
        item.set_uid(0x0020000E, s.uid.text());
        item.set_text(0x0008103E, s.description.text());
        item.set_text(0x00080054, "");
        item.set_sequence(0x00081140, images);
        performed.add_item(item);
    }
    ddo.set_sequence(0x00400340, performed);
    return DARE_OK;
}

}  // namespace

// The name serves both as the audit event and as the signal name in dare_save_new_study_status, so
// a changed text affects the receivers of both. N has no name of its own and falls to the default.
const char* dare_study_status_event_name(char letter) {
    switch (letter) {
        case 'D': return "DICTATION_COMPLETED";
        case 'R': return "INTERPRETATION_APPROVED";
        case 'T': return "TRAINEE_DICTATION_COMPLETED";
        case 'd': return "DICTATION_STARTED";
        case 'r': return "INTERPRETATION_TRANSCRIBED";
        case 't': return "TRAINEE_DICTATION_STARTED";
        default: return "INVALID_STUDY_STATUS";
    }
}

// --- the four changes ----------------------------------------------------------------------------

int dare_study_class::change_status(const char* name, int32_t ref, const char* user_id, const char* source,
                                    int32_t source_ae_ref, char change, char trainee_change, const char* what,
                                    norva_string_class* old_status, norva_string_class* new_status) {
    // The steps run in a fixed order: load the study, settle the letter, look up the transition,
    // save, route, then update the linked study. Up to the save an error leaves the database as it
    // was; a routing error is returned when the new status is already stored.
    int rc = load_study(db_, ref);
    if (rc != DARE_OK) {
        norva_log_error() << name << ": failed to find old study record, code is " << rc << norva_log_eol;
        return rc;
    }
    // A dictation's letter says who dictates.
    if (trainee_change) {
        // The user is loaded only when the caller gives a trainee letter, so transcription and
        // approval do not depend on the user's record. For a trainee 'd' becomes 't' and 'D'
        // becomes 'T', which must happen before the transition is looked up.
        dare_user_object_class user;
        rc = user.load(db_, user_id);
        if (rc != DARE_OK) {
            norva_log_error() << name << ": failed to load user information, code is " << rc << norva_log_eol;
            return rc;
        }
        if (user.privilege_level == "TRAINEE") change = trainee_change;
    }
    // The letter is copied out now because the save overwrites the status attribute in this same
    // object.
    const char old_letter = get_string_attribute(wk::study.status)[0];
    norva_string_class old_text;
    if (old_letter) old_text += old_letter;
    // Both results are set before the transition is judged, so the new status reports the letter
    // asked for even when nothing is stored. A trainee completing a dictation on a study at 'd'
    // gets old "d", new "T" and DARE_NOTHING_TO_CHANGE.
    if (old_status) *old_status = old_text;
    if (new_status) *new_status = norva_string_class(change);
    const int mask = transition(change, old_letter);
    if (mask == UNEXPECTED) {
        norva_log_error() << name << ": unexpected study_status of \"" << old_text << "\"" << norva_log_eol;
        return DARE_NOT_FOUND;
    }
    if (mask == NO_NEED) {
        norva_log_debug() << name << ": no need to change status from \"" << old_text << "\" " << what
                          << norva_log_eol;
        // The two dictation calls tell their caller that nothing was changed; transcription and
        // approval treat a study already at or past their letter as success.
        return trainee_change ? DARE_NOTHING_TO_CHANGE : DARE_OK;
    }
    rc = dare_save_new_study_status(db_, *this, ref, user_id, change);
    if (rc != DARE_OK) {
        norva_log_error() << name << ": failed to save new study status, code is " << rc << norva_log_eol;
        return rc;
    }
    // Letters t, d and T end here, so they reach neither the routing nor the linked study.
    if (mask == 0) return DARE_OK;
    // The copy is made after the save, so the routing rules see the new letter and the READ status
    // that the save set in this object.
    dare_study_object_class copy;
    copy.copy(*this);
    rc = route_new_study_status(db_, copy, mask, user_id, source, source_ae_ref);
    if (rc != DARE_OK) {
        norva_log_error() << name << ": failed to route study with new status, code is " << rc << norva_log_eol;
        return rc;
    }
    rc = update_linked_study(ref, user_id, source);
    if (rc != DARE_OK)
        norva_log_error() << name << ": failed to update linked study, code is " << rc << ", ignoring"
                          << norva_log_eol;
    return DARE_OK;
}

// Source and source AE can be left empty because neither 'd' nor 't' has a routing mask above 0,
// so change_status returns before it would use them.
int dare_study_class::study_dictation_started(int32_t ref, const char* user_id, norva_string_class& old_status,
                                              norva_string_class& new_status) {
    return change_status("dare_study_class::study_dictation_started", ref, user_id, "", 0, 'd', 't', "to dictated",
                         &old_status, &new_status);
}

int dare_study_class::study_dictation_completed(int32_t ref, const char* user_id, const char* source,
                                                int32_t source_ae_ref, norva_string_class& old_status,
                                                norva_string_class& new_status) {
    return change_status("dare_study_class::study_dictation_completed", ref, user_id, source, source_ae_ref, 'D', 'T',
                         "to dictated", &old_status, &new_status);
}

// No trainee letter is passed, so a trainee's call stores 'r' as well, and the old and new letters
// are not reported. From 'd' the mask is 6, which also covers destinations waiting for the
// completed dictation; from 'D' it is 4.
int dare_study_class::study_interpretation_transcribed(int32_t ref, const char* user_id, const char* source,
                                                       int32_t source_ae_ref) {
    return change_status("dare_study_class::study_interpretation_transcribed", ref, user_id, source, source_ae_ref,
                         'r', 0, "to interpretation transcribed", nullptr, nullptr);
}

int dare_study_class::study_interpretation_approved(int32_t ref, const char* user_id, const char* source,
                                                    int32_t source_ae_ref) {
    return change_status("dare_study_class::study_interpretation_approved", ref, user_id, source, source_ae_ref, 'R',
                         0, "to interpretation approved", nullptr, nullptr);
}

// Uses the record held in this object, so the study must have been loaded first, as change_status
// does. It differs from update_linked_objects only in the operation text handed over.
int dare_study_class::update_linked_study(int32_t ref, const char* user_id, const char* source) {
    return dare_update_linked_study(db_, *this, ref, user_id, source, "UPDATE_STUDY");
}

int dare_study_class::update_linked_objects(int32_t ref, const char* user_id, const char* source) {
    return dare_update_linked_study(db_, *this, ref, user_id, source, "UPDATE_OBJECTS");
}

// --- storing and routing a new status -------------------------------------------------------------

int dare_save_new_study_status(norva_database_class* db, dare_study_object_class& study, int32_t study_ref,
                               const char* user_id, char new_letter) {
    static const char name[] = "dare_save_new_study_status";
    // Must be read before the held record is changed below, as it decides three things: the extra
    // column in the update, the attribute that follows it and the notification at the end.
    // Whichever letter arrives first sets READ, even 't' or 'd'; later letters find it set and
    // notify no more.
    const bool first = norva_string_class(study.get_string_attribute(wk::study.study_status_id)) != "READ";
    const char letter[2] = {new_letter, 0};
    {
        odbc_stmt_class stmt(db->get_dbc());
        qeb_parameters bound(db, stmt);
        // The values below must be bound in the order in which the markers are added: time,
        // letter, study. The READ part is literal text without a marker, so it does not shift that
        // order.
        norva_string_class text = "update dare_study set date_time_modified = ";
        bound.marker(text);
        bound.marker(text, ", status = ");
        if (first) text += ", study_status_id = 'READ'";
        bound.marker(text, " where study_ref = ");
        bound.prepare(text);
        bound.number(qeb_get_current_time());
        bound.text(letter);
        bound.number(study_ref);
        if (qeb_run_change(stmt, bound) != 0) return DARE_DATABASE_FAILURE;
    }
    // The held record follows the row, so that a later change on it starts
    // from the stored letter.
    study.set_attribute(wk::study.status, letter);
    if (first) study.set_attribute(wk::study.study_status_id, "READ");
    const char* event = dare_study_status_event_name(new_letter);
    norva_string_class identifier;
    study.get_identifier(identifier);
    // From here on the row is changed, so failures of the audit event, the signal and the
    // notification are not returned; the caller gets DARE_OK once the update has succeeded.
    int rc = qeb_event_class(db).record_stat(user_id, "AUDIT", event, 0, 0, "", "STUDY", study_ref, identifier.text(),
                                             "", "", 0, 0, 0, "");
    if (rc != 0) norva_log_error() << name << ": failed to log event, code is " << rc << ", ignoring" << norva_log_eol;
    qeb_signal_class signal(event, study_ref);
    signal.set_string_arg1(study.get_string_attribute(wk::study.study_uid));
    rc = qeb_signal_sender_class(db).send(signal, 0);
    if (rc != 0)
        norva_log_error() << name << ": failed to send signal, code is " << rc << ", ignoring" << norva_log_eol;
    // Comes after the update and the change of the held record, so the sender works on a study
    // that already has its new status.
    if (first) dare_notify_his_when_read(db, study, name);
    return DARE_OK;
}

int route_new_study_status(norva_database_class* db, dare_study_object_class& study, int32_t status_mask,
                           const char* user_id, const char* source, int32_t source_ae_ref) {
    static const char name[] = "route_new_study_status";
    routing_list list;
    dare_routing_class routing;
    // The mask selects destinations by the stages this save reached or passed, so a save with 14
    // asks for those of all three routed letters in one call. An empty list sends nothing and
    // returns DARE_OK.
    int rc = routing.get_routing_list(db, &study, status_mask, DARE_ROUTING_DESTINATION, list);
    if (rc != DARE_OK) {
        norva_log_error() << name << ": failed to get routing list, code is " << rc << norva_log_eol;
        return rc;
    }
    // Zero or a negative reference counts as no summary series.
    const long summary_series_ref = study.get_long_attribute(wk::study.summary_series_ref);
    const int32_t ref = study.study_ref();
    for (auto& entry : list) {
        const bool only = entry->summary_only == 'T' || entry->summary_only == 't';
        const bool if_available = entry->summary_if_available == 'T' || entry->summary_if_available == 't';
        // With a summary series, both flags send just that series. Without one, "if available"
        // falls back to the whole study, while "only" sends nothing to that destination and is no
        // error; if both flags are set, "only" wins.
        if ((only || if_available) && summary_series_ref > 0) {
            dare_series_class series(db);
            rc = series.send(user_id, static_cast<int32_t>(summary_series_ref), source_ae_ref, 1, source,
                             entry->name.text(), "QDZ_SCU", 0);
            if (rc != DARE_OK) {
                norva_log_error() << name << ": failed to route summary series for study with new status, code is "
                                  << rc << norva_log_eol;
                // The first failure ends the loop: destinations earlier in the list have already
                // been served, later ones are not tried.
                return rc;
            }
        } else if (!only) {
            dare_study_class sender(db);
            rc = sender.send(user_id, ref, source_ae_ref, 1, source, entry->name.text(), "QDZ_SCU", 0);
            if (rc != DARE_OK) {
                norva_log_error() << name << ": failed to route study with new status, code is " << rc
                                  << norva_log_eol;
                return rc;
            }
        }
    }
    return DARE_OK;
}

// --- the HIS notification ---------------------------------------------------------------------------

int dare_send_his_read_notification(norva_database_class* db, qdz_object_class& study, const char* his_ae_title,
                                    const char* calling_ae_title, const char* name, const char* tail) {
    if (!his_ae_title) his_ae_title = "";
    qeb_service_configuration_record his;
    int rc = qeb_service_class(db).get_service_configuration(his_ae_title, "PUBLIC", "DICOM", his);
    if (rc != 0) {
        norva_log_error() << name << ": failed to get configuration for \"" << his_ae_title << "\", code is " << rc
                          << tail << norva_log_eol;
        return rc;
    }
    // A null calling title means the AE title of this host; an empty string is not null and is
    // used as it stands.
    norva_string_class calling = calling_ae_title ? calling_ae_title : "";
    if (!calling_ae_title) {
        int32_t ae_ref = 0;
        dare_get_host_ae(db, norva_string_class(qeb_get_localhost_name()).text(), &ae_ref, calling);
    }
    // The requester holds a pointer to this handle, and the senders get the database back through
    // it. The handle is declared first so that it is destroyed after the requester.
    qsl_database_handle_class handle(db, 0);
    dare_requester_class requester(&handle);
    // The content notification is sent as an image by send_image_by_ddo, in implicit little
    // endian, so the syntax proposed here must agree with the one set in
    // send_study_content_notification.
    rc = requester.add_presentation_context(k_content_notification_class, DICOM_TS_IMPLICIT_LITTLE_ENDIAN, "", "");
    if (rc != 0)
        norva_log_error() << name << ": failed to add presentation context, code is " << rc << ", ignoring"
                          << norva_log_eol;
    rc = requester.request_association(his, calling.text(), "HIS_SCU");
    if (rc != 0) {
        norva_log_error() << name << ": unable to request association, code is " << rc << tail << norva_log_eol;
        return rc;
    }
    // was_negotiated returns 0 for an accepted class. One message at most is sent, and a failed
    // send does not fall through to the next service. If none of the three was accepted, rc is
    // still the 0 of the association.
    if (requester.was_negotiated(k_mpps_class) == 0) {
        rc = dare_study_class::send_performed_procedure_step(&requester, study, "READ", calling.text());
        if (rc != 0)
            norva_log_error() << name << ": failed to create performed procedure step, code is " << rc << norva_log_eol;
    } else if (requester.was_negotiated(k_study_component_class) == 0) {
        rc = dare_study_class::send_study_component(&requester, study, "READ", calling.text());
        if (rc != 0)
            norva_log_error() << name << ": failed to create study component, code is " << rc << norva_log_eol;
    } else if (requester.was_negotiated(k_content_notification_class) == 0) {
        rc = dare_study_class::send_study_content_notification(&requester, study, calling.text());
        if (rc != 0)
            norva_log_error() << name << ": failed to send study content notification, code is " << rc
                              << norva_log_eol;
    }
    return rc;
}

void dare_notify_his_when_read(norva_database_class* db, dare_study_object_class& study, const char* name) {
    dare_station_record_class station;
    // The station is found by institution, department and station name together, and its record
    // decides whether and to which AE title the message goes. Nothing is returned, because the
    // caller has already stored the status and carries on regardless.
    int rc = station.load(db, study.get_string_attribute(wk::study.institution_name),
                          study.get_string_attribute(wk::study.institutional_department_name),
                          study.get_string_attribute(wk::study.station_name));
    if (rc != DARE_OK) {
        norva_log_error() << name << ": unable to load station parameters, code is " << rc << ", ignoring"
                          << norva_log_eol;
        return;
    }
    if (station.notify_read)
        dare_send_his_read_notification(db, study, station.his_ae_title.text(), nullptr, name, ", ignoring");
}

// Builds the whole step from the study record and the database, then sends it with N-CREATE.
// Action picks the status and time elements: STARTED sets the start, COMPLETED the end, VERIFIED
// and READ the status alone. STARTED&COMPLETED needs a second message, an N-SET on the same
// instance. Another action sends no status element.
int dare_study_class::send_performed_procedure_step(dtk_requester_class* requester, qdz_object_class& study,
                                                    const char* action, const char* ae_title) {
    static const char name[] = "dare_study_class::send_performed_procedure_step";
    norva_database_class* db = requester->database()->database;
    norva_string_class date, time;
    // The clock is read once, so with STARTED&COMPLETED the start and the end carry the same date
    // and time.
    qeb_format_date_and_time(qeb_get_current_time(), date, time);
    norva_string_class what = action ? action : "";
    dtk_ddo_class ddo;
    // One procedure id fills the requested procedure, scheduled step and performed step ids, and
    // one description fills the matching description elements.
    const char* procedure_id = value_of(study, wk::study.requested_procedure_id);
    const char* description = value_of(study, wk::study.study_description);
    {
        dtk_seq_class scheduled;
        dtk_item_class step;
        step.set_uid(0x0020000D, value_of(study, wk::study.study_uid));
        step.set_text(0x00080050, value_of(study, wk::study.accession_number));
        step.set_text(0x00401001, procedure_id);
        step.set_text(0x00400009, procedure_id);
        step.set_text(0x00321060, description);
        step.set_text(0x00400007, description);
        scheduled.add_item(step);
        ddo.set_sequence(0x00400270, scheduled);
    }
    ddo.set_text(0x00400253, procedure_id);
    ddo.set_text(0x00400241, value_of(study, wk::study.source_calling_title));
    ddo.set_text(0x00400242, value_of(study, wk::study.station_name));
    ddo.set_text(0x00100020, value_of(study, wk::patient.patient_id));
    ddo.set_text(0x00100010, value_of(study, wk::patient.patient_name));
    ddo.set_text(0x00100030, value_of(study, wk::patient.patient_birth_date));
    ddo.set_text(0x00100040, value_of(study, wk::patient.patient_sex));
    norva_string_class modality = single_modality(study);
    if (!modality.empty()) ddo.set_text(0x00080060, modality.text());
    ddo.set_text(0x00200010, value_of(study, wk::study.study_id));
    if (what == "STARTED" || what == "STARTED&COMPLETED") {
        ddo.set_text(0x00400244, date.text());
        ddo.set_text(0x00400245, time.text());
        ddo.set_text(0x00400252, "IN PROGRESS");
    } else if (what == "COMPLETED") {
        ddo.set_text(0x00400250, date.text());
        ddo.set_text(0x00400251, time.text());
        ddo.set_text(0x00400252, "COMPLETED");
    } else if (what == "VERIFIED") {
        ddo.set_text(0x00400252, "VERIFIED");
    } else if (what == "READ") {
        ddo.set_text(0x00400252, "READ");
    }
    ddo.set_text(0x00400254, description);
    ddo.set_text(0x00400255, "");
    {
        // The procedure codes are sent as an empty sequence, since DICOM wants the element present
        // in an N-CREATE even when there is no value; the empty type description above is there
        // for the same reason.
        dtk_seq_class empty;
        ddo.set_sequence(0x00081032, empty);
    }
    if (add_performed_series(db, study, ddo) != DARE_OK) return DARE_DATABASE_FAILURE;
    // A DICOM UID has at most 64 characters, plus the terminating null. It goes in empty, and the
    // same buffer then names the instance for the N-SET below.
    char uid[65] = "";
    int rc = requester->n_create(k_mpps_class, uid, sizeof uid, &ddo);
    if (rc != 0) {
        norva_log_error() << name << ": failed to N-Create performed procedure step, code is " << rc << norva_log_eol;
        return rc;
    }
    norva_log_debug() << name << ": performed_procedure_step_uid is \"" << uid << "\"" << norva_log_eol;
    if (what != "STARTED&COMPLETED") return DARE_OK;
    // An N-SET may not repeat what is fixed when the step is created: patient, scheduled step,
    // step id, station, modality, study id and start time. The description and the performed
    // series stay in the data set and are sent again with the end time.
    for (uint32_t tag : {0x00400244u, 0x00400245u, 0x00400270u, 0x00100020u, 0x00100010u, 0x00100030u, 0x00100040u,
                         0x00400253u, 0x00400241u, 0x00400242u, 0x00080060u, 0x00200010u})
        ddo.remove_element(tag);
    ddo.set_text(0x00400250, date.text());
    ddo.set_text(0x00400251, time.text());
    ddo.set_text(0x00400252, "COMPLETED");
    rc = requester->n_set(k_mpps_class, uid, &ddo);
    if (rc != 0) {
        norva_log_error() << name << ": failed to N-Create performed procedure step, code is " << rc << norva_log_eol;
        return rc;
    }
    return DARE_OK;
}

int dare_study_class::send_study_component(dtk_requester_class* requester, qdz_object_class& study,
                                           const char* action, const char* ae_title) {
    static const char name[] = "dare_study_class::send_study_component";
    norva_string_class date, time;
    qeb_format_date_and_time(qeb_get_current_time(), date, time);
    norva_string_class what = action ? action : "";
    dtk_ddo_class ddo;
    // The study's own attributes are written first, so that the elements set below replace them.
    // For the same reason an empty modality removes the element instead of just not setting it.
    study.save_attribute_classes(ddo);
    norva_string_class modality = single_modality(study);
    if (modality.empty())
        ddo.remove_element(0x00080060);
    else
        ddo.set_text(0x00080060, modality.text());
    // CREATED fills in the current date and time only where the study has none, so a known study
    // date is kept. COMPLETED, VERIFIED and READ each stamp their own pair of date and time
    // elements, and VERIFIED leaves both status ids untouched.
    if (what == "CREATED") {
        if (!*value_of(study, wk::study.study_date)) ddo.set_text(0x00080020, date.text());
        if (!*value_of(study, wk::study.study_time)) ddo.set_text(0x00080030, time.text());
        ddo.set_text(0x00321055, "CREATED");
        ddo.set_text(0x0032000A, "STARTED");
    } else if (what == "COMPLETED") {
        ddo.set_text(0x00321050, date.text());
        ddo.set_text(0x00321051, time.text());
        ddo.set_text(0x00321055, "COMPLETED");
        ddo.set_text(0x0032000A, "COMPLETED");
    } else if (what == "VERIFIED") {
        ddo.set_text(0x00320032, date.text());
        ddo.set_text(0x00320033, time.text());
    } else if (what == "READ") {
        ddo.set_text(0x00320034, date.text());
        ddo.set_text(0x00320035, time.text());
        ddo.set_text(0x0032000A, "READ");
    }
    ddo.set_text(0x00080054, ae_title ? ae_title : "");
    norva_string_class count = study.get_long_attribute(wk::study.num_objects);
    ddo.set_text(0x00201004, count.text());
    char uid[65] = "";
    int rc = requester->n_create(k_study_component_class, uid, sizeof uid, &ddo);
    if (rc != 0) {
        norva_log_error() << name << ": failed to N-Create study component, code is " << rc << norva_log_eol;
        return rc;
    }
    norva_log_debug() << name << ": study_component_uid is \"" << uid << "\"" << norva_log_eol;
    return DARE_OK;
}

int dare_study_class::send_study_content_notification(dtk_requester_class* requester, qdz_object_class& study,
                                                      const char* ae_title) {
    static const char name[] = "dare_study_class::send_study_content_notification";
    norva_database_class* db = requester->database()->database;
    if (!ae_title) ae_title = "";
    norva_string_class uid;
    // Each notification is a new DICOM object and needs a UID of its own; without one nothing is
    // sent. The UID goes into the data set and also into the object's SOP instance, and the two
    // must agree.
    int rc = dare_generate_uid(db, uid);
    if (rc != DARE_OK) {
        norva_log_error() << name << ": failed to generate new UID for study content notification" << norva_log_eol;
        return rc;
    }
    dtk_ddo_class ddo;
    ddo.set_uid(0x00080016, k_content_notification_class);
    ddo.set_uid(0x00080018, uid.text());
    ddo.set_sop_class_uid(k_content_notification_class);
    ddo.set_sop_instance_uid(uid.text());
    ddo.set_text(0x00100020, value_of(study, wk::patient.patient_id));
    ddo.set_text(0x00100010, value_of(study, wk::patient.patient_name));
    ddo.set_text(0x00080050, value_of(study, wk::study.accession_number));
    ddo.set_text(0x00200010, value_of(study, wk::study.study_id));
    ddo.set_uid(0x0020000D, value_of(study, wk::study.study_uid));
    {
        odbc_stmt_class stmt(db->get_dbc());
        // The loop below starts a new item whenever the series reference changes, so it counts on
        // the rows of a series coming together. On SQRL the select has no order by and the rows
        // are taken in the order the database gives them.
        const bool ordered = qeb_get_database_type(db) != QEB_DATABASE_TYPE_SQRL;
        if (select_by(db, stmt,
                      "select dare_series.series_ref, series_uid, sop_class_uid, sop_instance_uid from dare_series, "
                      "dare_object where dare_series.study_ref = ",
                      static_cast<int32_t>(study.get_long_attribute(wk::study.study_ref)),
                      ordered ? " and dare_object.series_ref = dare_series.series_ref order by dare_series.series_ref"
                              : " and dare_object.series_ref = dare_series.series_ref") != DARE_OK)
            return DARE_DATABASE_FAILURE;
        int32_t series_ref = 0;
        norva_string_class series_uid, sop_class_uid, sop_instance_uid;
        if (stmt.bind(1, &series_ref) != 0 || stmt.bind(2, series_uid) != 0 || stmt.bind(3, sop_class_uid) != 0 ||
            stmt.bind(4, sop_instance_uid) != 0) {
            stmt.close();
            return DARE_DATABASE_FAILURE;
        }
        // The item and image list of the series being read are kept open across rows. For
        // references 7, 7, 9 the first row opens 7, the third closes it with two images and opens
        // 9, and the call after the loop closes 9. Unlike the performed step, objects of every
        // class are listed.
        dtk_seq_class referenced;
        std::unique_ptr<dtk_item_class> item;
        std::unique_ptr<dtk_seq_class> images;
        int32_t current = 0;
        auto finish_series = [&]() {
            if (!item) return;
            item->set_sequence(0x00081140, *images);
            referenced.add_item(*item);
        };
        while ((rc = stmt.fetch()) == 0) {
            if (!item || series_ref != current) {
                // Must run before the two resets, as it still reads the previous series' item and
                // images. On the first row there is no item yet and it does nothing.
                finish_series();
                current = series_ref;
                item.reset(new dtk_item_class);
                images.reset(new dtk_seq_class);
                item->set_uid(0x0020000E, series_uid.text());
                item->set_text(0x00080054, ae_title);
            }
            dtk_item_class image;
            image.set_uid(0x00081150, sop_class_uid.text());
            image.set_uid(0x00081155, sop_instance_uid.text());
            image.set_text(0x00080054, ae_title);
            images->add_item(image);
        }
        if (stmt.close() != 0 || rc != 100) return DARE_DATABASE_FAILURE;
        // The last series has no following row to close it. With no rows at all this does nothing
        // and the referenced sequence is sent empty.
        finish_series();
        ddo.set_sequence(0x00081115, referenced);
    }
    ddo.set_transfer_syntax_uid(DICOM_TS_IMPLICIT_LITTLE_ENDIAN);
    // A non-zero answer is logged at debug level and the method still returns DARE_OK, so here,
    // unlike with the two N-CREATE senders, the caller does not learn of a failed send.
    if (requester->send_image_by_ddo(&ddo) != 0)
        norva_log_debug() << name << ": received non-zero response code to send study content notification, ignoring"
                          << norva_log_eol;
    norva_log_debug() << name << ": study_content_uid is \"" << uid << "\"" << norva_log_eol;
    return DARE_OK;
}
