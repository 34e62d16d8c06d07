// Rows of studies, objects, volumes and their locations for the archive
// tests, written by hand into a database fixture.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>

// Adds rows through the fixture's statement runner; each helper asserts its
// insert.
class rq_archive_rows {
public:
    explicit rq_archive_rows(std::function<int(const std::string&)> run) : run_(std::move(run)) {}

    void study(int ref, const std::string& uid, const char* is_cached = "F", int num_objects = 0) {
        sql("insert into dare_study (study_ref, patient_ref, study_uid, is_cached, num_objects) values (" + n(ref) +
            ", 1, '" + uid + "', '" + is_cached + "', " + n(num_objects) + ")");
    }
    void object(int ref, int study_ref, const std::string& type = "FULL_SINGLE") {
        sql("insert into dare_object (object_ref, study_ref, series_ref, norva_object_type) values (" + n(ref) + ", " +
            n(study_ref) + ", 21, '" + type + "')");
    }
    void volume(int ref, int ae_ref, const std::string& type) {
        sql("insert into voz_volume (volume_ref, ae_ref, volume_type, path) values (" + n(ref) + ", " + n(ae_ref) +
            ", '" + type + "', '/v" + n(ref) + "')");
    }
    // A copy of the object on the volume; visible unless told otherwise.
    void location(int ref, int object_ref, int volume_ref, const char* visible = "T") {
        sql("insert into voz_location (location_ref, object_ref, volume_ref, ordinal, visible) values (" + n(ref) +
            ", " + n(object_ref) + ", " + n(volume_ref) + ", " + n(ref) + ", '" + visible + "')");
    }
    // A dare_study_location row as another count left it.
    void study_location(int study_ref, int ae_ref, int num_objects, const std::string& type,
                        const char* is_protected = "F") {
        sql("insert into dare_study_location (study_ref, ae_ref, date_time_modified, num_objects, volume_type, "
            "protected) values (" + n(study_ref) + ", " + n(ae_ref) + ", 1, " + n(num_objects) + ", '" + type +
            "', '" + is_protected + "')");
    }
    void hide(int location_ref) {
        sql("update voz_location set visible = 'F' where location_ref = " + n(location_ref));
    }
    // The volume lies on a carrier of the id.
    void carrier(int volume_ref, int carrier_ref, const std::string& id) {
        run_("insert into library_carrier (carrier_ref, carrier_id) values (" + n(carrier_ref) + ", '" + id +
                   "')");
        sql("insert into library_volume (logical_volume_ref, carrier_ref) values (" + n(volume_ref) + ", " +
            n(carrier_ref) + ")");
    }
    // The volume stands for the PACS of the AE title.
    void pacs(int volume_ref, int ae_ref, const std::string& title) {
        sql("insert into qeb_ae (ae_ref, ae_title, parent_ae_ref) values (" + n(ae_ref) + ", '" + title + "', 0)");
        sql("insert into voz_pacs_volume (volume_ref, pacs_ae_ref) values (" + n(volume_ref) + ", " + n(ae_ref) +
            ")");
    }
    void sql(const std::string& text) { ASSERT_EQ(run_(text), 0) << text; }

    static std::string n(int v) { return std::to_string(v); }

private:
    std::function<int(const std::string&)> run_;
};
