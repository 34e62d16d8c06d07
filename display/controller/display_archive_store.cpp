#include "display/controller/display_archive_store.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "archive/qdz_attribute.h"
#include "archive/qdz_object.h"
#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "dicom/toolkit/dtk_ddo.h"
#include "platform/qeb_parameters.h"
#include "platform/qeb_service.h"
#include "platform/qsl_signals.h"
#include "port/core/paths.h"

namespace {
namespace wk = qdz_well_known;

// The station's cache volume when the site has none: the demo station's.
const char k_default_cache[] = "C:\\zelto\\cache";

// Runs an insert of count values bound by bind: 0 or -1.
template <class Bind>
int run_insert(norva_database_class* db, const char* head, int count, Bind bind) {
    odbc_stmt_class stmt(db->get_dbc());
    qeb_parameters bound(db, stmt);
    norva_string_class text(head);
    bound.values(text, count);
    if (bound.prepare(text) != 0) return -1;
    bind(bound);
    return qeb_run_change(stmt, bound) == 0 ? 0 : -1;
}

// Whether a folder's entry still lies in the folder once links are
// resolved: a link planted among the files being stored must not bring in
// files from elsewhere. Refused with a line.
bool entry_stays_in(const char* folder, const std::string& entry) {
    static const char name[] = "display_archive_store::store_path";
    std::unique_ptr<char, decltype(&std::free)> top(realpath(folder, nullptr), &std::free);
    std::unique_ptr<char, decltype(&std::free)> real(realpath(entry.c_str(), nullptr), &std::free);
    if (!top || !real) {
        norva_log_error() << name << ": " << entry.c_str() << " cannot be resolved: passed over" << norva_log_eol;
        return false;
    }
    const size_t length = std::strlen(top.get());
    if ((length == 1 && top.get()[0] == '/') ||
        (std::strncmp(real.get(), top.get(), length) == 0 && real.get()[length] == '/'))
        return true;
    norva_log_error() << name << ": " << entry.c_str() << " leads out of " << folder << " through a link: passed over"
                      << norva_log_eol;
    return false;
}

int make_folders(const std::string& path) {
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') continue;
        const std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return -1;
    }
    return 0;
}
}  // namespace

int display_archive_store::find_station(const char* name) {
    if (ae_ref_ >= 0) return 0;
    if (qdz_max_attribute_ref() < 0 && qdz_initialize_attribute_list(db_) != 0) {
        norva_log_error() << name << ": could not load the object store's dictionary" << norva_log_eol;
        return -1;
    }
    qeb_service_configuration_list list;
    qeb_service_class services(db_);
    if (services.get_service_configurations_by_process_title("DISPLAY", list) != 0 || list.empty()) {
        // The station's signal service registered as the station does:
        // its host's AE, whatever port it later listens on.
        qsl_database_handle_class handle(db_, 0);
        int32_t ae = 0, service = 0;
        char host[65] = "", title[17] = "";
        if (qsl_add_local_signal_service(&handle, &ae, &service, host, sizeof host, title, sizeof title, nullptr,
                                         "DISPLAY", 3250, -1) != 0) {
            norva_log_error() << name << ": could not find or register the station's service" << norva_log_eol;
            return -1;
        }
        ae_ref_ = ae;
    } else {
        ae_ref_ = list.front()->ae_ref;
    }
    // The station's cache volume: its first, else the demo's path on a new one.
    odbc_stmt_class stmt(db_->get_dbc());
    norva_string_class text("select voz_volume.volume_ref, dir_name from voz_volume, voz_cache_volume where "
                            "voz_volume.volume_ref = voz_cache_volume.volume_ref and volume_type = 'C' and ae_ref = ");
    qeb_parameters bound(db_, stmt);
    bound.marker(text);
    text += " order by voz_volume.volume_ref";
    long ref = -1;
    norva_string_class path;
    if (bound.prepare(text) != 0) return -1;
    bound.number(ae_ref_);
    if (bound.failed() || stmt.execute_prepared() != 0 || stmt.bind(1, &ref) != 0 || stmt.bind(2, path) != 0)
        return -1;
    const int rc = stmt.fetch();
    stmt.close();
    if (rc == 0) {
        volume_ref_ = ref;
    } else {
        if (next_ref(name, "voz_volume", "volume_ref", volume_ref_) != 0) return -1;
        path = k_default_cache;
        if (run_insert(db_, "insert into voz_volume (volume_ref, ae_ref, volume_type, queue_ref, path) values (", 5,
                       [&](qeb_parameters& b) {
                           b.number(static_cast<int32_t>(volume_ref_));
                           b.number(ae_ref_);
                           b.text("C");
                           b.number(0);
                           b.text(path.text());
                       }) != 0 ||
            run_insert(db_,
                       "insert into voz_cache_volume (volume_ref, dir_name, open_flag, total_space, free_space, "
                       "priority) values (",
                       6, [&](qeb_parameters& b) {
                           b.number(static_cast<int32_t>(volume_ref_));
                           b.text(path.text());
                           b.text("T");
                           b.number(2000000);
                           b.number(2000000);
                           b.number(0);
                       }) != 0) {
            norva_log_error() << name << ": could not add the station's cache volume" << norva_log_eol;
            return -1;
        }
    }
    volume_folder_ = port::map_path(path.text());
    if (make_folders(volume_folder_) != 0) {
        norva_log_error() << name << ": could not make the cache folder " << volume_folder_.c_str() << norva_log_eol;
        return -1;
    }
    return 0;
}

int32_t display_archive_store::station_ae_ref() {
    return find_station("display_archive_store::station_ae_ref") == 0 ? ae_ref_ : -1;
}

int display_archive_store::cache_folder(std::string& out) {
    if (find_station("display_archive_store::cache_folder") != 0) return -1;
    out = volume_folder_;
    return 0;
}

int display_archive_store::next_ref(const char* name, const char* table, const char* column, long& out) {
    odbc_stmt_class stmt(db_->get_dbc());
    long max = 0;
    const std::string text = std::string("select coalesce(max(") + column + "), 0) from " + table;
    if (stmt.execute(text.c_str()) != 0 || stmt.bind(1, &max) != 0 ||
        stmt.fetch() != 0) {
        stmt.close();
        norva_log_error() << name << ": could not read the highest " << column << norva_log_eol;
        return -1;
    }
    stmt.close();
    out = max + 1;
    return 0;
}

int display_archive_store::find_ref(const char* name, const char* table, const char* ref_column,
                                    const char* text_column, const char* value, long& out) {
    odbc_stmt_class stmt(db_->get_dbc());
    qeb_parameters bound(db_, stmt);
    norva_string_class text("select ");
    text += ref_column;
    text += " from ";
    text += table;
    text += " where ";
    text += text_column;
    text += " = ";
    bound.marker(text);
    if (bound.prepare(text) != 0) return -1;
    bound.text(value);
    if (bound.failed() || stmt.execute_prepared() != 0 || stmt.bind(1, &out) != 0) {
        norva_log_error() << name << ": could not look " << value << " up in " << table << norva_log_eol;
        return -1;
    }
    const int rc = stmt.fetch();
    stmt.close();
    if (rc != 0 && rc != 100) return -1;
    return rc == 0 ? 1 : 0;
}

int display_archive_store::copy_file(const char* name, const char* from, const std::string& to) {
    FILE* in = std::fopen(from, "rb");
    const std::string part = to + ".part";
    FILE* out = in ? std::fopen(part.c_str(), "wb") : nullptr;
    bool ok = in && out;
    char buffer[65536];
    size_t n;
    while (ok && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0) ok = std::fwrite(buffer, 1, n, out) == n;
    if (in && std::ferror(in)) ok = false;
    if (in) std::fclose(in);
    if (out && std::fclose(out) != 0) ok = false;
    if (ok && std::rename(part.c_str(), to.c_str()) == 0) return 0;
    std::remove(part.c_str());
    norva_log_error() << name << ": could not copy " << from << " to " << to.c_str() << norva_log_eol;
    return -1;
}

int display_archive_store::store_file(const char* path) {
    static const char name[] = "display_archive_store::store_file";
    if (find_station(name) != 0) return -1;
    dtk_ddo_class ddo;
    if (ddo.read(path) != 0) {
        norva_log_info() << name << ": " << path << " is not a DICOM file: passed over" << norva_log_eol;
        return DISPLAY_STORE_NOT_DICOM;
    }
    static const char* const k_classes[] = {"patient", "study", "series", "object", "object_detail", nullptr};
    qdz_object_class row(k_classes);
    if (row.load_attribute_classes(ddo, k_classes) != 0) {
        norva_log_error() << name << ": could not read the attributes of " << path << norva_log_eol;
        return -1;
    }
    const std::string sop_uid = row.get_string_attribute(wk::object.sop_instance_uid);
    const std::string study_uid = row.get_string_attribute(wk::study.study_uid);
    const std::string series_uid = row.get_string_attribute(wk::series.series_uid);
    const std::string patient_id = row.get_string_attribute(wk::patient.patient_id);
    if (sop_uid.empty() || study_uid.empty() || series_uid.empty()) {
        norva_log_error() << name << ": " << path << " lacks an instance, study or series UID" << norva_log_eol;
        return -1;
    }
    long object_ref = 0, series_ref = 0, study_ref = 0, patient_ref = 0;
    int found = find_ref(name, "dare_object", "object_ref", "sop_instance_uid", sop_uid.c_str(), object_ref);
    if (found != 0) return found == 1 ? DISPLAY_STORE_KNOWN : -1;

    found = find_ref(name, "patient", "patient_ref", "patient_id", patient_id.c_str(), patient_ref);
    if (found < 0) return -1;
    if (found == 0) {
        if (next_ref(name, "patient", "patient_ref", patient_ref) != 0) return -1;
        row.set_attribute(wk::patient.patient_ref, patient_ref);
        if (row.insert_database_table(db_, wk::patient.patient_ref, "patient") != 0) return -1;
    }
    row.set_attribute(wk::patient.patient_ref, patient_ref);
    row.set_attribute(wk::study.patient_ref, patient_ref);
    found = find_ref(name, "dare_study", "study_ref", "study_uid", study_uid.c_str(), study_ref);
    if (found < 0) return -1;
    if (found == 0) {
        if (next_ref(name, "dare_study", "study_ref", study_ref) != 0) return -1;
        row.set_attribute(wk::study.study_ref, study_ref);
        row.set_attribute(wk::study.is_cached, "T");
        // Files seldom name their study's modalities; the study takes its
        // first object's, which picks its caption layout.
        if (!*row.get_string_attribute(wk::study.modality))
            row.set_attribute(wk::study.modality, row.get_string_attribute(wk::series.modality));
        if (row.insert_database_table(db_, wk::study.study_ref, "dare_study") != 0) return -1;
        new_studies_.push_back(study_ref);
    }
    row.set_attribute(wk::study.study_ref, study_ref);
    row.set_attribute(wk::series.study_ref, study_ref);
    found = find_ref(name, "dare_series", "series_ref", "series_uid", series_uid.c_str(), series_ref);
    if (found < 0) return -1;
    if (found == 0) {
        if (next_ref(name, "dare_series", "series_ref", series_ref) != 0) return -1;
        row.set_attribute(wk::series.series_ref, series_ref);
        if (row.insert_database_table(db_, wk::series.series_ref, "dare_series") != 0) return -1;
    }
    row.set_attribute(wk::series.series_ref, series_ref);
    row.set_attribute(wk::object.series_ref, series_ref);
    row.set_attribute(wk::object.study_ref, study_ref);
    if (next_ref(name, "dare_object", "object_ref", object_ref) != 0) return -1;
    row.set_attribute(wk::object.object_ref, object_ref);
    row.set_attribute(wk::object_detail.object_ref, object_ref);
    row.set_attribute_by_name("object", "is_hidden", "F");
    if (row.insert_database_table(db_, wk::object.object_ref, "dare_object") != 0 ||
        row.insert_database_table(db_, wk::object.object_ref, "dare_object_detail") != 0)
        return -1;

    // The file on the cache volume under its ordinal, as the site's
    // locations name it.
    long location_ref = 0;
    if (next_ref(name, "voz_location", "location_ref", location_ref) != 0) return -1;
    char file[16];
    std::snprintf(file, sizeof file, "%08lx", location_ref);
    if (copy_file(name, path, volume_folder_ + "/" + file + ".dcm") != 0) return -1;
    if (run_insert(db_, "insert into voz_location (location_ref, object_ref, volume_ref, ordinal, visible) values (",
                   5, [&](qeb_parameters& b) {
                       b.number(static_cast<int32_t>(location_ref));
                       b.number(static_cast<int32_t>(object_ref));
                       b.number(static_cast<int32_t>(volume_ref_));
                       b.number(static_cast<int32_t>(location_ref));
                       b.text("T");
                   }) != 0) {
        norva_log_error() << name << ": could not record the location of " << path << norva_log_eol;
        return -1;
    }
    norva_log_info() << name << ": " << path << " is object " << object_ref << " of study " << study_ref
                     << norva_log_eol;
    return DISPLAY_STORE_STORED;
}

int display_archive_store::store_path(const char* path) {
    struct stat st;
    if (stat(path, &st) != 0) {
        norva_log_error() << "display_archive_store::store_path: no such file or folder " << path << norva_log_eol;
        return -1;
    }
    if (!S_ISDIR(st.st_mode)) {
        const int rc = store_file(path);
        return rc < 0 ? -1 : rc == DISPLAY_STORE_STORED ? 1 : 0;
    }
    std::vector<std::string> names;
    if (DIR* dir = opendir(path)) {
        while (dirent* e = readdir(dir))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    int stored = 0;
    for (const std::string& n : names) {
        if (!entry_stays_in(path, std::string(path) + "/" + n)) continue;
        const int rc = store_path((std::string(path) + "/" + n).c_str());
        if (rc < 0) return -1;
        stored += rc;
    }
    return stored;
}

int display_archive_store::add_stored_studies_to_worklist() {
    static const char name[] = "display_archive_store::add_stored_studies_to_worklist";
    if (find_station(name) != 0) return -1;
    long item = 0, rank = 0;
    if (next_ref(name, "norva_display_worklist", "workitem_ref", item) != 0 ||
        next_ref(name, "norva_display_worklist", "rank", rank) != 0)
        return -1;
    for (long study : new_studies_) {
        if (run_insert(db_, "insert into norva_display_worklist (workitem_ref, ae_ref, rank, study_ref) values (", 4,
                       [&](qeb_parameters& b) {
                           b.number(static_cast<int32_t>(item));
                           b.number(ae_ref_);
                           b.number(static_cast<int32_t>(rank));
                           b.number(static_cast<int32_t>(study));
                       }) != 0) {
            norva_log_error() << name << ": could not put study " << study << " on the worklist" << norva_log_eol;
            return -1;
        }
        ++item;
        ++rank;
    }
    new_studies_.clear();
    return 0;
}

int display_archive_store::record_login(const char* user_id) {
    static const char name[] = "display_archive_store::record_login";
    if (find_station(name) != 0) return -1;
    if (run_insert(db_, "insert into dare_user_history (ae_ref, user_id, login_date_time) values (", 3,
                   [&](qeb_parameters& b) {
                       b.number(ae_ref_);
                       b.text(user_id);
                       b.number(static_cast<int32_t>(std::time(nullptr)));
                   }) != 0) {
        norva_log_error() << name << ": could not record the login of " << user_id << norva_log_eol;
        return -1;
    }
    return 0;
}
