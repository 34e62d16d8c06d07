/*
 * Sends an edited report to the archive and reads stored ones back, leaving the XML and DICOM work
 * to the converter it owns. A store renews the identifiers in the XML, turns it into a data set,
 * looks up the receiving service and sends over one association. The sender's identity comes from
 * set_station() when that was called, else from the display station, and find_acceptor() ranks
 * services by it. The converter's list of written files is what the destructor empties the cache
 * folder by.
 */
#include "reports/sr/sr_storage.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "archive/dare_requester.h"
#include "archive/voz_location.h"
#include "base/norva_log.h"
#include "port/core/file_modes.h"
#include "port/core/paths.h"
#include "reports/sr/sr_image_handler.h"
#include "shell/seam/display_station.h"

dicom_sr_storage_class::dicom_sr_storage_class(const char* cache_folder, const char* raw_to_viewable,
                                               const char* viewable_to_raw)
    : cache_folder_(cache_folder ? cache_folder : ""),
      converter_(new dicom_sr_converter_class(raw_to_viewable, viewable_to_raw, cache_folder)) {
    static const char name[] = "dicom_sr_storage_class::dicom_sr_storage_class";
    if (create_directory(cache_folder_.text()) != 0)
        norva_log_error() << name << ": could not create local cache directory '" << cache_folder_ << norva_log_eol;
}

// Runs before the members go, so converter_ and its list of written files are still there to work
// from.
dicom_sr_storage_class::~dicom_sr_storage_class() { clear_local_cache_directory(); }

void dicom_sr_storage_class::set_screen_number(int32_t screen) { converter_->set_screen_number(screen); }

// With a null db the given AE reference and title still count, but database() falls back to the
// display station's, because it tests db_ and not station_set_. A null title becomes an empty one.
void dicom_sr_storage_class::set_station(norva_database_class* db, int32_t ae_ref, const char* ae_title) {
    db_ = db;
    ae_ref_ = ae_ref;
    ae_title_ = ae_title ? ae_title : "";
    station_set_ = true;
    converter_->set_database(db);
}

norva_database_class* dicom_sr_storage_class::database() { return db_ ? db_ : get_display_station().database(); }

int dicom_sr_storage_class::station_ae(int32_t& ae_ref, norva_string_class& title) {
    if (station_set_) {
        ae_ref = ae_ref_;
        title = ae_title_;
        return 0;
    }
    if (get_display_station().site().get_ae_ref(ae_ref) != 0) return -1;
    return get_display_station().site().get_ae_title(title);
}

int dicom_sr_storage_class::create_directory(const char* folder) {
    static const char name[] = "dicom_sr_storage_class::create_directory";
    const std::string local = port::map_path(folder);
    struct stat st {};
    if (!local.empty() && ::stat(local.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        norva_log_debug() << name << ": directory " << folder << " already exists." << norva_log_eol;
        return 0;
    }
    // The pictures are patient data: the folder is the station's alone.
    if (local.empty() || port::make_local_folders(local, 0700) != 0) {
        norva_log_error() << name << ": could not create directory " << folder << norva_log_eol;
        return -1;
    }
    norva_log_audit() << name << ": created directory " << folder << norva_log_eol;
    return 0;
}

// Works from the converter's list instead of reading the folder, so files put there by others
// stay. The answer is 0 even when nothing is deleted.
int dicom_sr_storage_class::clear_local_cache_directory() {
    static const char name[] = "dicom_sr_storage_class::clear_local_cache_directory";
    const std::string local = port::map_path(cache_folder_.text());
    // Never an empty or root folder, and only what this object wrote.
    if (local.empty() || local == "/" || local == port::root_folder()) {
        norva_log_debug() << name << ": could not open directory '" << cache_folder_ << "', not deleting cache files."
                          << norva_log_eol;
        return 0;
    }
    norva_log_debug() << name << ": successfully opened directory '" << cache_folder_ << "'." << norva_log_eol;
    // The closing slash keeps a sibling out: for the folder /tmp/sr the prefix is /tmp/sr/, which
    // /tmp/sr2/a.jpeg does not match. A further slash after the prefix means a subfolder, so
    // /tmp/sr/x/a.jpeg is passed over as well.
    const std::string prefix = local.back() == '/' ? local : local + "/";
    for (const std::string& path : converter_->written_files()) {
        if (path.compare(0, prefix.size(), prefix) != 0 || path.find('/', prefix.size()) != std::string::npos)
            continue;
        ::unlink(path.c_str());
        norva_log_debug() << name << ": removing file '" << path << "'." << norva_log_eol;
    }
    return 0;
}

// Gives the report the number after the highest in the study: series 1, 3 and 2 make it 4. Text
// that is no number counts as 0 through atoi(), and without a study or its series the result is 1.
int dicom_sr_storage_class::set_series_number(study_tree_ref study, dtk_ddo_class& ddo) {
    int32_t highest = 0;
    std::vector<series_tree_ref> series;
    if (study && study->gather_all_series(series) == 0)
        for (const series_tree_ref& s : series)
            if (s) {
                const int32_t n = std::atoi(s->get_series_number());
                if (n > highest) highest = n;
            }
    const int32_t number = highest + 1 < 1 ? 1 : highest + 1;
    return ddo.set_string(0x00200011, std::to_string(number).c_str()) == DTK_OK ? 0 : -1;
}

// 1 is enough because store() puts each report in a new series, where it is the first instance.
int dicom_sr_storage_class::set_instance_number(dtk_ddo_class& ddo) {
    return ddo.set_string(0x00200013, "1") == DTK_OK ? 0 : -1;
}

// Takes the public DICOM services whose AE title, host or alias equals ae_title and picks the one
// with the highest get_priority() as seen from the station's own AE. out is written just when a
// match is found, so on -1 it keeps what the caller put in.
int dicom_sr_storage_class::find_acceptor(const char* ae_title, qeb_service_configuration_record& out) {
    static const char name[] = "dicom_sr_storage_class::find_acceptor";
    qeb_service_configuration_list list;
    qeb_service_class services(database());
    const int code = services.get_service_configurations(list);
    if (code != 0) {
        norva_log_error() << name << ": Failed to get service set, code is " << code << norva_log_eol;
        list.clear();
        return -1;
    }
    int32_t own_ref = 0;
    norva_string_class own_title;
    station_ae(own_ref, own_title);
    bool found = false;
    int best = 0;
    for (const auto& s : list) {
        if (!s || s->type != "PUBLIC" || s->protocol != "DICOM") continue;
        if (s->ae_title != ae_title && s->host != ae_title && s->alias != ae_title) continue;
        const int priority = get_priority(database(), own_ref, s->ae_ref);
        // The test of found lets the first match in whatever its priority, even 0 or below. Later
        // ones must be strictly higher, so of equals the first listed stays: priorities 2, 5, 5
        // select the second.
        if (!found || priority > best) {
            out = *s;
            best = priority;
            found = true;
        }
    }
    list.clear();
    if (!found) {
        norva_log_error() << name << ": Failed to find a suitable public DICOM service" << norva_log_eol;
        return -1;
    }
    return 0;
}

// Returns -1 at the first required step that fails. xml is changed in place, so new identifiers
// stay in the caller's text even when a later step fails, and another call makes new ones again.
int dicom_sr_storage_class::store(study_tree_ref study, const char* preliminary_ae, const char* final_ae,
                                  norva_string_class& xml, const char* sop_class_uid) {
    static const char name[] = "dicom_sr_storage_class::store";
    dicom_sr_converter_class& c = *converter_;
    // Comes before the new UIDs are made, while xml still holds the ones it arrived with; the next
    // steps replace them.
    if (c.update_predecessor_documents_sequence(study, xml) != 0) {
        norva_log_error() << name << ": could not update predecessor_documents_sequence." << norva_log_eol;
        return -1;
    }
    if (c.generate_new_series_instance_uid(xml) != 0 || c.generate_new_sop_instance_uid(xml) != 0 ||
        c.update_sop_class_uid_to_basic_text(xml) != 0) {
        norva_log_error() << name << ": could not create a new series sop instance uid." << norva_log_eol;
        return -1;
    }
    const char* destination = c.get_is_finalized(xml.text()) != 0 ? final_ae : preliminary_ae;
    if (!destination) destination = "";
    dtk_ddo_class ddo;
    if (c.to_dicom(xml.text(), ddo) != 0) {
        norva_log_error() << name << ": could not convert report to dicom, report string is: ("
                          << static_cast<int32_t>(xml.length()) << " characters)" << norva_log_eol;
        return -1;
    }
    // The command names what the data set holds, so the two never disagree.
    norva_string_class data_class, data_instance;
    ddo.get_string(0x00080016, data_class);
    ddo.get_string(0x00080018, data_instance);
    if (data_instance.length() == 0) {
        norva_log_error() << name << ": the report has no sop instance uid" << norva_log_eol;
        return -1;
    }
    // The caller's sop_class_uid is a fallback for a data set that has no SOP class of its own.
    ddo.set_sop_class_uid(data_class.length() ? data_class.text() : (sop_class_uid ? sop_class_uid : ""));
    ddo.set_sop_instance_uid(data_instance.text());
    set_series_number(study, ddo);
    set_instance_number(ddo);
    qeb_service_configuration_record acceptor;
    if (find_acceptor(destination, acceptor) != 0) {
        norva_log_error() << name << ": could not find acceptor config for ae_title '" << destination << "'."
                          << norva_log_eol;
        return -1;
    }
    qsl_database_handle_class handle(database(), 0);
    dare_requester_class requester(&handle);
    std::string copy;
    if (sr_diagnostic_path("sr_ddo.dcm", copy) == 0) ddo.write(copy.c_str());
    // DICOM settles SOP class and transfer syntax while the association is set up, so the context
    // must be added before the request. SCU is the sending side's role.
    if (requester.add_presentation_context(ddo.get_sop_class_uid(), ddo.get_transfer_syntax_uid(), "F", "SCU") != 0) {
        norva_log_error() << name << ": could not add presentation context. " << norva_log_eol;
        return -1;
    }
    int32_t own_ref = 0;
    norva_string_class own_title;
    station_ae(own_ref, own_title);
    if (requester.request_association(acceptor, own_title.text()) != 0) {
        norva_log_error() << name << ": could not request association." << norva_log_eol;
        return -1;
    }
    if (requester.send_image_by_ddo(&ddo) != 0) {
        norva_log_error() << name << ": could not send image (report) by ddo." << norva_log_eol;
        return -1;
    }
    // By now the report has been sent, so a -1 from here does not mean that the archive lacks it.
    if (requester.close_association() != 0) {
        norva_log_error() << name << ": could not close association." << norva_log_eol;
        return -1;
    }
    norva_log_audit() << name << ": stored report " << data_instance << " to " << destination << norva_log_eol;
    return 0;
}

// The unique_ptr owns the data set made from data and frees it on return; a null one fails like a
// conversion error.
int dicom_sr_storage_class::get_xml(norva_ref_ptr<dicom_base_data_class> data, norva_string_class& out) {
    static const char name[] = "dicom_sr_storage_class::get_xml";
    std::unique_ptr<dtk_ddo_class> ddo = sr_report_ddo(data.get());
    if (!ddo || converter_->to_xml(*ddo, out) != 0) {
        norva_log_error() << name << ": could not convert ddo to xml." << norva_log_eol;
        return -1;
    }
    return 0;
}

int dicom_sr_storage_class::convert_image(const char* uid, norva_string_class& path) {
    static const char name[] = "dicom_sr_storage_class::convert_image";
    if (converter_->convert_image(uid, path) != 0) {
        norva_log_error() << name << ": could not convert image for sop_instance_uid '"
                          << (sr_uid_is_plain(uid) ? uid : "(not a plain uid)") << "'." << norva_log_eol;
        return -1;
    }
    return 0;
}

int dicom_sr_storage_class::edit_report(norva_string_class& xml) { return converter_->edit_report(xml); }
