// The display road: whose settings the display follows, the requested
// studies brought into the image hierarchy (the first patient at once, the
// others on the background fetch), and a patient or study of it shown
// through the screen format engine.
#include <cstring>
#include <string>

#include "archive/dare_user.h"
#include "archive/qsl/qsl_users.h"
#include "base/norva_log.h"
#include "dicom/toolkit/dtk_dicomdir.h"
#include "display/controller/display_worklist_reader.h"
#include "display/controller/image_controller.h"
#include "display/controller/snapshots.h"
#include "display/controller/study_view_audit.h"
#include "display/widgets/display_image_widget.h"
#include "platform/qsl_status.h"
#include "port/core/clock.h"
#include "shell/seam/display_station.h"
#include "shell/seam/shell_messages.h"
#include "shell/seam/user_profile.h"
#include "study/dicomdir_records.h"
#include "study/patient_tree.h"
#include "study/topnode_tree.h"

namespace {

// The regroup modalities every fetch is given.
norva_list_class& regroup_list() {
    // The empty static list serves until modality settings exist, so the returned reference stays
    // valid and callers need no null test. After that the list is the settings' own, not a copy,
    // and changing it through this reference changes the settings.
    static norva_list_class none;
    user_modality_class* settings = get_controller_companions().user_modality.get();
    return settings ? settings->regroup_list : none;
}

// The dynamic_cast yields null both for an empty reference and for a node of another type, so one
// test covers both. The line carries the caller's name. The returned pointer is borrowed: the
// hierarchy reference has to outlive its use.
topnode_tree_class* top_of(const base_tree_ref& hierarchy, const char* name) {
    auto* top = dynamic_cast<topnode_tree_class*>(hierarchy.get());
    if (!top) norva_log_error() << name << ": image hierarchy was NULL" << norva_log_eol;
    return top;
}

// Turns any nonzero result of get_ready into -1 and names the study in the log. The callers in
// this code stop at that -1, so one study that cannot be fetched ends the load it belongs to.
int fetch_in_foreground(const char* name, study_tree_class& study) {
    if (study.get_ready(controller_database(), 1, regroup_list()) == 0) return 0;
    norva_log_error() << name << ": could not fetch series for study " << study.get_study_accession_number()
                      << norva_log_eol;
    return -1;
}

// A configured width above 0 wins over the measured one; otherwise screen 0 is asked. When that
// fails the result is 0, which vantrel_user_for_width still maps to a user, so no caller has to
// treat the failure separately.
int32_t station_monitor_width() {
    display_station_class& station = get_display_station();
    if (station.config().monitor_width > 0) return station.config().monitor_width;
    screen_rectangle first;
    return station.get_screen(0, first) == 0 ? first.width : 0;
}

// The profile of the user (creating the program's when missing), else the
// "system" user's: 0, or -1 with the line.
int read_profile(const char* name, const char* user) {
    // Bound by reference, so the assignment below fills the program-wide profile itself and not a
    // local copy. An existing profile object is reused, and everyone holding it sees what the new
    // read puts there.
    norva_ref_ptr<user_display_config_class>& profile = current_user_profile();
    if (!profile) profile = new user_display_config_class;
    if (profile->read_user_info_from_database(controller_database(), user) == 0) return 0;
    norva_log_error() << name << ": could not read profile info from database using username:  " << user
                      << ": try again using username:  system " << norva_log_eol;
    // This fallback also ends in 0, so initialize_user goes on and stores the user's own id, not
    // "system", although the settings came from there.
    if (profile->read_user_info_from_database(controller_database(), "system") == 0) return 0;
    norva_log_error() << name << ": could not read profile info from database" << norva_log_eol;
    return -1;
}

// The modality settings of the user, else the "system" user's when the
// user has none: 0, or -1 with the line.
int read_modality_settings(const char* name, const char* user) {
    controller_companions& c = get_controller_companions();
    if (!c.user_modality) c.user_modality = new user_modality_class;
    // Copied before the read and not refreshed later, so the profile has to be read first, as both
    // callers do.
    if (current_user_profile()) c.user_modality->modality_only = current_user_profile()->modality_only();
    // A failed read ends in -1 at once. Only a read that succeeds but brings no attributes goes on
    // to the "system" user, unlike read_profile, where the failed read itself starts the fallback.
    if (c.user_modality->read_user_info_from_database(controller_database(), user) != 0) {
        norva_log_error() << name << ": could not read profile modality info from database using username:  " << user
                          << norva_log_eol;
        return -1;
    }
    if (c.user_modality->attribute_count > 0) return 0;
    norva_log_error() << name << ": could not read profile modality info from database using username:  " << user
                      << ": try again using user:  system" << norva_log_eol;
    if (c.user_modality->read_user_info_from_database(controller_database(), "system") != 0) {
        norva_log_error() << name << ": could not read profile modality info from database using username:  system"
                          << norva_log_eol;
        return -1;
    }
    return 0;
}

}  // namespace

// The comparisons are strict: 1280 and wider gives rad_1280, 1024 to 1279 gives rad_1024, and
// anything narrower, including the 0 of an unknown width, gives rad_800. The results are string
// literals, so the caller never frees them.
const char* vantrel_user_for_width(int32_t width) {
    if (width > 1279) return "rad_1280";
    if (width > 1023) return "rad_1024";
    return "rad_800";
}

// Settles the user and the user whose rights apply, reads profile and modality settings, and only
// then stores the id and name and announces them. Each failure returns before that last step, so
// m_user_id and the current user name keep their former values until both reads have succeeded.
int image_controller_class::initialize_user() {
    static const char name[] = "image_controller_class::initialize_user";
    // Counts as success: while a display is up, a repeated signal leaves user, profile and rights
    // as they are and sends no message.
    if (m_display_up == 1) {
        norva_log_error() << name << ":appears we are receiving signal that prompts init but display is up already!"
                          << norva_log_eol;
        return 0;
    }
    norva_string_class user;
    // Whose rights the display holds: the user's own, but nobody logged in
    // holds only the site's choice (viewing only unless it names a user).
    norva_string_class rights_user;
    if (vantrel_edition) {
        user = vantrel_user_for_width(station_monitor_width());
        rights_user = user;
        norva_log_debug() << name << ": Orvik, assuming default user of \"" << user << "\"" << norva_log_eol;
    } else {
        // One byte more than the longest id, for the terminating null.
        char buffer[QSL_USER_ID_MAX + 1] = {0};
        qsl_database_handle_class handle(controller_database(), 0);
        const int rc = qsl_get_current_user(&handle, get_controller_companions().ae_ref, buffer, sizeof buffer);
        // Has to be tested before the general failure below. An id that is too long is refused
        // with -1, while any other nonzero code is taken as nobody logged in and the display goes
        // on as "radiologist".
        if (rc == QSL_STEP_FAILED) {
            norva_log_error() << name << ": the login's user id is longer than " << static_cast<int32_t>(QSL_USER_ID_MAX)
                              << " characters: refused" << norva_log_eol;
            return -1;
        }
        if (rc != 0) {
            user = "radiologist";
            // From here the two names can differ: settings are read and saves are made under user,
            // while rights_user alone decides what is allowed.
            rights_user = read_no_login_rights_user(controller_database());
            norva_log_error() << name << ": failed to get current user name, code is " << rc
                              << ", assuming default user of \"" << user << "\"" << norva_log_eol;
            norva_log_info() << name << ": warning: nobody is logged in at this station, saves are made as \""
                             << user << "\" with the rights of "
                             << (rights_user.length() ? rights_user.text() : USER_VIEWING_ONLY_LEVEL) << norva_log_eol;
        } else {
            user = buffer;
            rights_user = user;
        }
    }
    // Levels and grants written since the last login count from this one,
    // also for the user who logs in again.
    dare_forget_rights();
    // The whole name compares: two users may share the first 31 characters.
    const norva_ref_ptr<user_display_config_class>& held = current_user_profile();
    // Nothing is read again only when both the user and the rights holder are unchanged. If the
    // display ran as the assumed "radiologist" with viewing rights and a real "radiologist" then
    // logs in, the user matches but the rights holder does not, so the full setup follows. The
    // length test keeps an id not yet set from matching.
    if (m_user_id.length() > 0 && user == m_user_id && held && held->rights_user() == rights_user) {
        held->set_rights_user(rights_user.text());
        return 0;
    }
    // The profile comes first because the modality settings copy modality_only from it; when it
    // fails, the second read is skipped.
    if (read_profile(name, user.text()) != 0 || read_modality_settings(name, user.text()) != 0) return -1;
    // A new user starts without subtraction.
    dsa_enabled = 0;
    // Also when the settings fell back to the "system" user's.
    current_user_profile()->set_rights_user(rights_user.text());
    // The menus keep the entries they had when the lists cannot be read.
    current_user_profile()->read_menu_items_from_database(controller_database(), user.text());
    // The id and the name are in place before the message goes out, so a receiver that looks them
    // up finds the new user.
    set_user_id(user.text());
    current_user_name() = user;
    send_words(initialize_user_message, {});
    return 0;
}

// Queues the UID as the text of an item with ref 0. The next display signal in
// add_to_image_hierarchy hands the queue to add_by_dicomdir_on_cd, which uses only the text. Null
// and empty UIDs are refused; a UID given twice is queued twice.
int image_controller_class::add_database_worklist(const char* study_uid) {
    if (!study_uid || !*study_uid) {
        norva_log_debug() << "image_controller_class::add_database_worklist: Nondatabase worklist input is empty."
                          << norva_log_eol;
        return -1;
    }
    m_nondatabase_worklist.push_back(new worklist_item_class(study_uid, 0));
    return 0;
}

namespace {

// The images of every study of the hierarchy, with each series' scouts.
void gather_hierarchy_images(base_tree_class& top, std::vector<image_tree_ref>& out) {
    // The loops rely on the fixed depth of the tree: patient, study, series, image. Patients and
    // studies are used as plain nodes, while the casts further down skip children that are not
    // series or images. The references in out keep the images alive while the caller works through
    // them.
    for (int32_t p = 0; p < top.get_number_of_children(); ++p) {
        base_tree_class* patient = top.child_at(p);
        for (int32_t s = 0; s < patient->get_number_of_children(); ++s) {
            base_tree_class* study = patient->child_at(s);
            for (int32_t r = 0; r < study->get_number_of_children(); ++r) {
                auto* series = dynamic_cast<series_tree_class*>(study->child_at(r));
                if (!series) continue;
                for (int32_t i = 0; i < series->get_number_of_children(); ++i)
                    if (auto* image = dynamic_cast<image_tree_class*>(series->child_at(i))) out.emplace_back(image);
                image_tree_ref scout;
                // The temporary copy holds the current scout while the same variable receives the
                // next one; without it, input and output of the call would be one object. The walk
                // ends on a nonzero code or on an empty reference.
                for (int rc = series->get_first_scout_image(scout); rc == 0 && scout;
                     rc = series->get_next_scout_image(image_tree_ref(scout), scout))
                    out.push_back(scout);
            }
        }
    }
}

// Points each image at the file the media's DICOMDIR names for its
// instance UID; an image is matched once.
void match_images_to_dicomdir(base_tree_class& top, const char* media_folder, int32_t ae_ref) {
    // Walks the PATIENT, STUDY, SERIES and IMAGE records and searches the gathered images for each
    // image record. Each match leaves the list, so later searches get shorter, and a second record
    // with the same instance UID cannot redirect an image already matched. Images that no record
    // names keep the file location they had.
    static const char name[] = "image_controller_class::add_to_image_hierarchy";
    const uint64_t start = port::monotonic_ms();
    const std::string folder = media_folder ? media_folder : "";
    dtk_dicomdir_class dicomdir;
    // An empty folder gives the relative path "DICOMDIR", while "/media" gives "/media/DICOMDIR".
    // A failed read is only logged: the walk below still runs over whatever dicomdir holds, and
    // the caller is not told.
    if (dicomdir.read((folder + (folder.empty() ? "" : "/") + "DICOMDIR").c_str()) != 0)
        norva_log_error() << name << "could not read dicomdir file. " << norva_log_eol;
    const uint64_t read_ms = port::monotonic_ms();
    std::vector<image_tree_ref> images;
    gather_hierarchy_images(top, images);
    const uint64_t gathered_ms = port::monotonic_ms();

    dtk_directory_record_class patient;
    while (dicomdir.next_root_record(patient) == 0) {
        // DICOM limits a record type to 16 characters. The zeroed 17th byte is never offered to
        // the read, so strcmp always meets a terminator. If a failed read leaves the buffer
        // untouched, the type is empty and the record is skipped as not being a patient.
        char type[17] = {0};
        const int status = patient.get_record_type(type, 16);
        if (status != 0)
            norva_log_error() << "could not get record type from directory record.  Code is : " << status
                              << norva_log_eol;
        if (std::strcmp(type, "PATIENT") != 0) continue;
        norva_log_debug() << name << ": record type: " << type << norva_log_eol;
        dtk_directory_record_class study, series, record;
        while (study_next_child_record(name, patient, study, "STUDY", ""))
            while (study_next_child_record(name, study, series, "SERIES", ""))
                while (study_next_child_record(name, series, record, "IMAGE", "")) {
                    // A temporary node that serves only to take the instance UID and the file
                    // paths out of the record; it does not enter the hierarchy.
                    image_tree_class from_record(record, "", ae_ref);
                    for (auto it = images.begin(); it != images.end(); ++it) {
                        if (std::strcmp((*it)->get_image_sop_instance_uid(), from_record.get_image_sop_instance_uid()) != 0)
                            continue;
                        const norva_ref_ptr<shared_info_class>& source = from_record.get_shared_info();
                        const norva_ref_ptr<shared_info_class>& target = (*it)->get_shared_info();
                        // Without shared info on both sides the location stays as it was, yet the
                        // image still leaves the list, so no later record is compared with it.
                        if (source && target) {
                            norva_string_class header, pixels;
                            source->get_header_path(nullptr, ae_ref, header);
                            source->get_pixel_data_path(nullptr, ae_ref, pixels);
                            // The record's paths are relative to the media: with folder "/media",
                            // a header path "IMG/1" becomes "/media/IMG/1". Header and pixel data
                            // are prefixed separately because they may be different files.
                            const std::string media_header = folder + "/" + header.text();
                            const std::string media_pixels = folder + "/" + pixels.text();
                            target->set_file_location(media_header.c_str(), media_pixels.c_str(), ae_ref);
                        }
                        // erase invalidates the iterator, so the break has to follow before the
                        // loop advances it.
                        images.erase(it);
                        break;
                    }
                }
    }
    const uint64_t end = port::monotonic_ms();
    timing_stream() << name << " time to read dicomdir " << (read_ms - start) << " gather all images "
                    << (gathered_ms - read_ms) << " loop through dicom dir " << (end - gathered_ms)
                    << ": elapsed time (going through dicom dir matching entries to images from database) : "
                    << (end - start) << norva_log_eol;
}

}  // namespace

// Chooses the work by signal name. For the study, series and image signals, ref is the database
// reference of that item. For the two display signals whole worklists are loaded and ref appears
// only in log lines. Any other name returns 0 without loading, but a missing hierarchy gives -1
// whatever the signal.
int image_controller_class::add_to_image_hierarchy(const char* signal_name, int32_t ref, int32_t flush) {
    static const char name[] = "image_controller_class::add_to_image_hierarchy";
    const std::string signal = signal_name ? signal_name : "";
    norva_log_debug() << name << ": adding signal " << signal << " ref " << ref << norva_log_eol;
    topnode_tree_class* top = top_of(m_image_hierarchy, name);
    if (!top) return -1;
    norva_database_class* db = controller_database();

    if (signal == "WL_STUDY_INFO" || signal == "WL_STUDY_INFO_AND_DISPLAY" || signal == "WL_STUDY_INFO_NEXT") {
        // If either of the two is missing, both are read anew for m_user_id, the profile first
        // because the modality settings copy from it. The profile read has no fallback to the
        // "system" user here; read_modality_settings keeps its own.
        if (!current_user_profile() || !get_controller_companions().user_modality) {
            current_user_profile() = new user_display_config_class;
            if (current_user_profile()->read_user_info_from_database(db, m_user_id.text()) != 0) {
                norva_log_error() << name << ": could not read profile info from database" << norva_log_eol;
                return -1;
            }
            if (read_modality_settings(name, m_user_id.text()) != 0) return -1;
        }
        study_tree_ref study;
        // Counted before the retrieval, so that the comparison after it can tell a patient newly
        // added from a study joining a patient already loaded. Only a changed count sends the
        // message.
        const int32_t patients = top->get_number_of_children();
        if (top->retrieve_patient_and_study_for_study_ref(db, study, ref) != 0 || !study) {
            norva_log_error() << name << ": could not retrieve up" << norva_log_eol;
            return -1;
        }
        if (top->get_number_of_children() != patients) send_words(patients_reloaded_message, {});
        // The flush has to come before the fetch; the other way round it would act on the series
        // just fetched. Any flush value other than 1 leaves the study's contents alone.
        if (flush == 1 && study->flush_and_store_current_contents() != 0) {
            norva_log_error() << name << ": could not flush current study contents" << norva_log_eol;
            return -1;
        }
        if (fetch_in_foreground(name, *study) != 0) return -1;
        // For the other two study signals the work ends with the fetched study; nothing is shown
        // from here. Only WL_STUDY_INFO_NEXT goes on to arrange the order of the patients.
        if (signal != "WL_STUDY_INFO_NEXT") return 0;
        patient_tree_ref parent, current;
        if (get_patient_parent(study, parent) != 0 || !parent) {
            norva_log_error() << name << ":getting the parent way too hard ..." << norva_log_eol;
            return -1;
        }
        if (get_current_patient(current) != 0 || !current) {
            norva_log_error() << name << ": could not get current patient" << norva_log_eol;
            return -1;
        }
        // patient_equality gives 0 for different patients, and only then is a move tried. A study
        // of the patient already current leaves the order as it is.
        if (parent->patient_equality(current.get()) == 0 && top->move_append_patient(parent, current) != 0) {
            norva_log_error() << name << ": could not move the patient around" << norva_log_eol;
            return -1;
        }
        return 0;
    }
    if (signal == "WL_SERIES_INFO") {
        if (top->retrieve_all_for_series_ref(db, ref) == 0) return 0;
        norva_log_error() << name << ": could not add series by ref " << ref << norva_log_eol;
        return -1;
    }
    if (signal == "WL_IMAGE_INFO") {
        if (top->retrieve_all_for_image_ref(db, ref) == 0) return 0;
        norva_log_error() << name << ": could not add image by ref " << ref << norva_log_eol;
        return -1;
    }
    if (signal != "WL_DISPLAY" && signal != "CD_DISPLAY") return 0;

    norva_log_debug() << name << ": using worklist function" << norva_log_eol;
    // A list already held by the controller takes precedence, and the database reader is asked
    // only when that list is empty. This method does not clear the list, so a further display
    // signal that still finds it filled loads from it again.
    if (!m_database_worklist.empty()) {
        if (add_by_worklist(m_database_worklist) != 0) {
            norva_log_error() << name << ": could not add by worklist " << ref << norva_log_eol;
            return -1;
        }
    } else {
        display_worklist_reader reader(db);
        worklist_list items;
        if (vantrel_edition) {
            if (reader.create_vantrel_worklist() != 0) {
                norva_log_error() << name << ": could not create orvik worklist " << ref << norva_log_eol;
                return -1;
            }
        } else if (reader.read_user_info_from_database(m_user_id.text(), get_controller_companions().ae_ref) != 0) {
            norva_log_error() << name << ": could not read user info from database" << norva_log_eol;
            return -1;
        }
        if (reader.get_worklist(items) != 0) {
            norva_log_error() << name << ": could not get worklist" << norva_log_eol;
            return -1;
        }
        norva_log_debug() << name << ": Assembling worklist from database..." << norva_log_eol;
        norva_log_debug() << name << ": number of items in worklist is " << static_cast<int32_t>(items.size())
                          << norva_log_eol;
        // The test for empty matters because add_by_worklist answers an empty list with -1. Here
        // an empty worklist is no failure: the studies queued for the CD may still follow.
        if (!items.empty() && add_by_worklist(items) != 0) {
            norva_log_error() << name << ": could not add by worklist " << ref << norva_log_eol;
            return -1;
        }
    }
    // Runs after the worklist has filled the hierarchy, since it can only match images that are
    // already there, and before the CD studies below, so those added by this call are not matched.
    if (vantrel_edition)
        match_images_to_dicomdir(*top, get_controller_companions().media_folder.text(),
                                 get_controller_companions().ae_ref);
    // These studies come in addition to the worklist above, not instead of it; one signal can load
    // both.
    if (!m_nondatabase_worklist.empty()) {
        norva_log_debug() << name << ": using read direct from cd function" << norva_log_eol;
        if (add_by_dicomdir_on_cd(m_nondatabase_worklist) != 0) {
            norva_log_error() << name << ": could not add by worklist " << ref << norva_log_eol;
            return -1;
        }
    }
    // The patient menu and counters follow the patients now loaded.
    send_words(patients_reloaded_message, {});
    return 0;
}

// Series items are retrieved as the loop meets them, while study references are collected and
// retrieved in one call afterwards. A list of STUDY 5, SERIES 9, STUDY 7 thus loads series 9 first
// and then studies 5 and 7 together. Items with another text only get a log line.
int image_controller_class::add_by_worklist(worklist_list& items) {
    static const char name[] = "image_controller_class::add_by_worklist";
    if (items.empty()) {
        norva_log_debug() << name << ": Worklist is empty. Xxiting..." << norva_log_eol;
        return -1;
    }
    topnode_tree_class* top = top_of(m_image_hierarchy, name);
    if (!top) return -1;
    norva_database_class* db = controller_database();
    std::vector<long> study_refs;
    for (const norva_ref_ptr<worklist_item_class>& item : items) {
        if (item->text == "STUDY") {
            norva_log_debug() << name << ": adding study " << item->ref << norva_log_eol;
            study_refs.push_back(item->ref);
        } else if (item->text == "SERIES") {
            norva_log_debug() << name << ": adding series " << item->ref << norva_log_eol;
            if (top->retrieve_all_for_series_ref(db, item->ref) != 0) {
                norva_log_error() << name << ": could not add series by ref " << item->ref << norva_log_eol;
                return -1;
            }
        }
        norva_log_debug() << name << ": type " << item->text << " ref " << item->ref << norva_log_eol;
    }
    // Also called with an empty list, when the worklist held no study items.
    if (top->retrieve_patient_and_study_from_multiple_study_refs(db, study_refs) != 0) {
        norva_log_error() << name << ": couldn not retrieve a certain info for a certain patient & study"
                          << norva_log_eol;
        return -1;
    }
    patient_tree_ref patient;
    if (top->get_first_patient(patient) != 0 || !patient) {
        norva_log_error() << name << ": could not get first patient" << norva_log_eol;
        return -1;
    }
    // The first patient's studies now; each later one's on the fetch
    // thread, or now in the Vantrel edition, whose media are slow anyway.
    for (bool first = true; patient; first = false) {
        // One patient without studies ends the whole load with -1, also when it is a later one.
        // Nothing is undone: what was retrieved before stays in the hierarchy.
        if (patient->get_number_of_children() == 0) {
            norva_log_error() << name << ": could not get first study" << norva_log_eol;
            return -1;
        }
        for (int32_t s = 0; s < patient->get_number_of_children(); ++s) {
            auto* study = dynamic_cast<study_tree_class*>(patient->child_at(s));
            if (!study) continue;
            // Only the foreground branch can fail the method, since queueing returns nothing that
            // is checked. Without a background fetch the later patients' studies are passed over
            // here; check_patient_for_completeness fetches a patient's empty studies when that
            // patient is about to be shown.
            if (first || vantrel_edition) {
                if (fetch_in_foreground(name, *study) != 0) return -1;
            } else if (m_background_fetch) {
                m_background_fetch->add(study);
            }
        }
        if (first) {
            norva_log_debug() << name << ": number of items on return worklist is "
                              << static_cast<int32_t>(items.size()) << norva_log_eol;
            if (top->get_number_of_children() < 2) {
                norva_log_debug() << name << ": only 1 patient selected" << norva_log_eol;
                return 0;
            }
        }
        patient_tree_ref next;
        // Emptied on failure, whatever the call left in it, because an empty patient is what ends
        // the loop.
        if (top->get_next_patient(patient, next) != 0) next.release();
        patient = next;
    }
    return 0;
}

// Reduces the items to their texts, which are study UIDs on this road, and leaves the rest to the
// overload below. The refs are not used.
int image_controller_class::add_by_dicomdir_on_cd(worklist_list& items) {
    std::vector<norva_string_class> uids;
    for (const norva_ref_ptr<worklist_item_class>& item : items) uids.push_back(item->text);
    norva_log_debug() << "image_controller_class::add_by_dicomdir_on_cd: number of items on return worklist is "
                      << static_cast<int32_t>(uids.size()) << norva_log_eol;
    return add_by_dicomdir_on_cd(uids);
}

// Retrieves the named studies from the media folder and then sets up series and images on the
// calling thread. The second step goes over the whole hierarchy and not only the UIDs given, so a
// study that an earlier load left without its series is set up here too.
int image_controller_class::add_by_dicomdir_on_cd(const std::vector<norva_string_class>& study_uids) {
    static const char name[] = "image_controller_class::add_by_dicomdir_on_cd";
    if (study_uids.empty()) {
        norva_log_debug() << name << ": List of study uids is empty. Exiting..." << norva_log_eol;
        return -1;
    }
    topnode_tree_class* top = top_of(m_image_hierarchy, name);
    if (!top) return -1;
    norva_database_class* db = controller_database();
    const controller_companions& c = get_controller_companions();
    if (top->retrieve_patient_and_study_from_multiple_study_uids_in_dicomdir(db, c.media_folder.text(), c.ae_ref,
                                                                              study_uids) != 0) {
        norva_log_error() << name << ": couldn not retrieve a certain info for a certain patient & study"
                          << norva_log_eol;
        return -1;
    }
    if (top->get_number_of_children() == 0) {
        norva_log_error() << name << ": could not get first patient" << norva_log_eol;
        return -1;
    }
    for (int32_t p = 0; p < top->get_number_of_children(); ++p) {
        base_tree_class* patient = top->child_at(p);
        if (patient->get_number_of_children() == 0) {
            norva_log_error() << name << ": could not get first study" << norva_log_eol;
            return -1;
        }
        for (int32_t s = 0; s < patient->get_number_of_children(); ++s) {
            auto* study = dynamic_cast<study_tree_class*>(patient->child_at(s));
            // Studies whose series are already retrieved are passed over, so calling this again
            // does not load them twice.
            if (!study || study->get_series_retrieved()) continue;
            if (study->setup_series_and_images_for_study(db, regroup_list()) != 0) {
                norva_log_error() << name << ": could not setup for CD ROM study " << study->get_study_uid()
                                  << norva_log_eol;
                return -1;
            }
        }
    }
    return 0;
}

int image_controller_class::check_patient_for_completeness() {
    return check_patient_for_completeness(m_current_patient_position);
}

// Fetches one empty study after another until the patient reports none. With A and B empty, A is
// fetched, then B, and the third question ends with 0. If A comes back right after its own fetch,
// the loop ends with 0 as well, so 0 does not promise that every study has its series.
int image_controller_class::check_patient_for_completeness(int32_t position) {
    static const char name[] = "image_controller_class::check_patient_for_completeness";
    topnode_tree_class* top = top_of(m_image_hierarchy, name);
    if (!top) return -1;
    patient_tree_ref patient;
    if (top->get_patient_by_position(position, patient) != 0 || !patient) {
        norva_log_error() << name << ": could not get patient by position = " << position << norva_log_eol;
        return -1;
    }
    study_tree_ref previous;
    for (;;) {
        study_tree_ref empty;
        if (patient->retrieve_empty_study(empty) != 0) {
            norva_log_error() << name << ": could not retrieve empty study" << norva_log_eol;
            return -1;
        }
        if (!empty) return 0;
        // A study the fetch left empty (another thread owns it) is not
        // asked for again.
        if (empty == previous) return 0;
        if (fetch_in_foreground(name, *empty) != 0) return -1;
        previous = empty;
    }
}

int image_controller_class::encode_patient_names() {
    static const char name[] = "image_controller_class::encode_patient_names";
    const norva_ref_ptr<user_display_config_class>& profile = current_user_profile();
    // Without a profile, or with the setting off, this is a success with nothing done. With the
    // setting on, a hierarchy without patients is a failure.
    if (!profile || profile->encode_patient_name == 0) return 0;
    topnode_tree_class* top = top_of(m_image_hierarchy, name);
    if (!top) return -1;
    if (top->get_number_of_children() == 0) {
        norva_log_error() << name << ": could not get first patient" << norva_log_eol;
        return -1;
    }
    for (int32_t p = 0; p < top->get_number_of_children(); ++p)
        if (auto* patient = dynamic_cast<patient_tree_class*>(top->child_at(p)))
            patient->set_patient_birth_date((std::string("PATIENT") + patient->get_patient_id()).c_str());
    return 0;
}

// A bookmark must be null or a snapshot_navigate_data_class, since the static_cast does not check
// it. The current position moves and new_patient_message goes out before the engine runs, and
// patient_change_end_message follows only when the engine succeeds. After an engine failure the
// position therefore already names the new patient, while the audit, the mode change and the
// automation have not run.
int image_controller_class::setup_and_display_new_patient(int32_t position, norva_refable_class* bookmark) {
    static const char name[] = "image_controller_class::setup_and_display_new_patient";
    // The caller's reference is the caller's: the navigation state is held
    // here only for the call.
    const snapshot_navigate_ref navigation(static_cast<snapshot_navigate_data_class*>(bookmark));
    if (position < 0) {
        norva_log_error() << name << ": invalid patient position " << position << norva_log_eol;
        return -1;
    }
    // Asking for the patient already current is a success with nothing to do, but only once
    // widgets exist; without them the display still has to be built. A navigation state always
    // passes, because it can change the layout of the same patient.
    if (!navigation && position == m_current_patient_position) {
        norva_log_debug() << name << ": patient position has not changed" << norva_log_eol;
        if (m_widget_hierarchy) return 0;
    }
    screen_format_engine_base_class* engine = get_controller_companions().screen_format_engine.get();
    if (!engine) {
        norva_log_error() << name << ": no screen format engine" << norva_log_eol;
        return -1;
    }
    // A plain change of patient leaves any snapshot behind. With a navigation state the engine's
    // current snapshot is not touched here.
    if (!navigation) engine->set_current_snapshot("");
    norva_timer timer;
    norva_timer_start(&timer);
    if (check_patient_for_completeness(position) != 0)
        norva_log_error() << name << " : could not check patient for completeness, position = " << position
                          << " going to keep trying..." << norva_log_eol;
    send_words(new_patient_message, {position});
    // Has to be set before the engine runs: the plain engine call is given no position, and
    // get_current_patient further down is expected to find the patient just shown.
    m_current_patient_position = position;
    if (navigation) {
        if (engine->setup_and_display_new_patient_with_bookmark(navigation) != 0) {
            norva_log_error() << name << ":couldn't display new patient with bookmark. Not sending patient_end "
                              << "message. SERIOUS!!" << norva_log_eol;
            return -1;
        }
    } else if (engine->setup_and_display_new_patient() != 0) {
        norva_log_error() << name << ":couldn't display new patient. Not sending patient end message. SERIOUS!!"
                          << norva_log_eol;
        return -1;
    }
    send_words(patient_change_end_message, {});
    // Stopped after the end message, so the audited time includes fetching missing studies, the
    // engine's work and the sending of the messages.
    norva_timer_stop(&timer);
    patient_tree_ref patient;
    if (get_current_patient(patient) == 0 && patient)
        get_study_view_audit().patient_viewed(controller_database(), m_user_id.text(), *patient,
                                              norva_timer_elapsed_ms(&timer));
    // Cleared at each successful display, also when the same patient is shown again from a
    // navigation state.
    m_bookmark_saved = 0;
    set_mode(1);
    const controller_hooks& hooks = get_controller_hooks();
    // An unset hook is skipped. A failing one is only logged, because the patient is already on
    // screen; in setup_and_display_new_study a failing study trigger gives -1 instead.
    if (hooks.trigger_patient_viewed_automation && hooks.trigger_patient_viewed_automation() != 0)
        norva_log_error() << name << ":patient automation failed...continuing" << norva_log_eol;
    if (hooks.trigger_study_viewed_automation && hooks.trigger_study_viewed_automation() != 0)
        norva_log_error() << name << ":study automation failed...continuing" << norva_log_eol;
    return 0;
}

// Puts the current patient's study at position into one study widget of a screen. When that widget
// already shows the study, it returns 0 before any message, and the current study position stays
// as it was. The last parameter is unnamed and unused.
int image_controller_class::setup_and_display_new_study(int32_t screen, int32_t study_widget, int32_t position,
                                                        int32_t) {
    static const char name[] = "image_controller_class::setup_and_display_new_study";
    patient_tree_ref patient;
    if (get_current_patient(patient) != 0 || !patient) {
        norva_log_error() << name << ": could not get current patient" << norva_log_eol;
        return -1;
    }
    // With three studies, positions 0 to 2 pass. With none, the upper bound is -1 and every
    // position is refused.
    if (position < 0 || position > patient->get_number_of_children() - 1) {
        norva_log_error() << name << ": invalid study position" << norva_log_eol;
        return -1;
    }
    screen_format_engine_base_class* engine = get_controller_companions().screen_format_engine.get();
    if (!engine) {
        norva_log_error() << name << ": no screen format engine" << norva_log_eol;
        return -1;
    }
    // A screen out of range takes format 0, which keeps the index inside the array; the widget
    // lookup below then gets the screen as it was given.
    const int32_t format = screen >= 0 && screen < CONTROLLER_SCREENS ? m_current_screen_format[screen] : 0;
    widget_study_ref widget;
    // A missing widget study does not stop the display: it is logged, the comparison is skipped
    // and the study is set up. A widget that shows no study yet takes the same road without a
    // line.
    if (!m_widget_hierarchy || m_widget_hierarchy->get_widget_study(screen, format, study_widget, widget) != 0 ||
        !widget) {
        norva_log_error() << name << ":possible logic error no widget study for current scr format...continuing"
                          << norva_log_eol;
    } else if (study_tree_ref shown; widget->get_associated_study(shown) == 0 && shown) {
        study_tree_ref wanted;
        if (engine->get_study_of_patient_at_position(patient, position, wanted) != 0 || !wanted) {
            norva_log_error() << name << ": could not get study at the given position" << norva_log_eol;
            return -1;
        }
        // Compares the study objects, not their accession numbers. Two different objects with the
        // same number are only logged below, and the new one is still displayed.
        if (wanted == shown) return 0;
        if (std::strcmp(wanted->get_study_accession_number(), shown->get_study_accession_number()) == 0)
            norva_log_error() << name << ":2 studies with same accession number,"
                              << "but actually 2 different objects. Accession number invalid?" << norva_log_eol;
    }
    send_words(new_study_message, {screen, study_widget, position});
    m_current_study_position = position;
    engine->setup_and_display_new_study(screen, study_widget, position);
    send_words(study_change_end_message, {screen, study_widget, position});
    const std::function<int()>& trigger = get_controller_hooks().trigger_study_viewed_automation;
    // By now the study has been set up and the end message sent, so -1 from here does not mean
    // that the display stayed as it was.
    if (trigger && trigger() != 0) {
        norva_log_error() << name << ":trigger study viewed automation failed." << norva_log_eol;
        return -1;
    }
    return 0;
}
