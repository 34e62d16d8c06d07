// Archive rows of patients, studies, series and images for the tests of a
// study's completion and the top node's retrievals: each image row comes
// with its detail row, which the object store's select joins.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>

// Builds plain insert statements and hands them to the function it was given, so it serves any
// fixture that can run SQL. Parents are not created on demand: the caller stores the patient,
// study and series first.
class rq_study_rows {
public:
    explicit rq_study_rows(std::function<int(const std::string&)> run) : run_(std::move(run)) {}

    void patient(int ref, const std::string& id, const std::string& uid = "") {
        // The name is derived from the id, so id P1 gives NAME^P1. An empty UID is stored as null.
        sql("insert into patient (patient_ref, patient_id, patient_uid, patient_name) values (" + n(ref) + ", '" + id +
            "', " + text(uid) + ", 'NAME^" + id + "')");
    }
    void study(int ref, int patient_ref, const std::string& uid, const std::string& date = "20240101",
               const std::string& accession = "") {
        // Without an accession number the study gets one from its ref, ACC40 for 40, so this
        // column is never null. The modality is CT whatever the series below hold.
        sql("insert into dare_study (study_ref, patient_ref, study_uid, study_date, study_time, accession_number, "
            "modality) values (" + n(ref) + ", " + n(patient_ref) + ", '" + uid + "', '" + date + "', '120000', " +
            text(accession.empty() ? "ACC" + n(ref) : accession) + ", 'CT')");
    }
    void series(int ref, int study_ref, const std::string& modality, const std::string& number,
                const std::string& description = "") {
        // The UID follows from the ref: series 401 gets 1.2.7410.401, which tests can write out
        // without asking for it.
        sql("insert into dare_series (series_ref, study_ref, series_uid, modality, series_number, series_description) "
            "values (" + n(ref) + ", " + n(study_ref) + ", '1.2.7410." + n(ref) + "', '" + modality + "', '" + number +
            "', " + text(description) + ")");
    }
    // An image row of the series (and study), UID 1.2.7410.<series>.<ref>.
    void image(int ref, int series_ref, int study_ref, const std::string& number,
               const std::string& sop_class = "1.2.840.10008.5.1.4.1.1.2",
               const std::string& image_type = "ORIGINAL\\PRIMARY\\AXIAL", const std::string& frames = "") {
        // An empty frames text is stored as null, the case of a single-frame image.
        sql("insert into dare_object (object_ref, series_ref, study_ref, sop_instance_uid, sop_class_uid, "
            "image_number, is_hidden, number_of_frames) values (" + n(ref) + ", " + n(series_ref) + ", " +
            n(study_ref) + ", '" + uid(series_ref, ref) + "', '" + sop_class + "', '" + number + "', 'F', " +
            text(frames) + ")");
        // The detail row uses the same object_ref and is written second, after the object it
        // belongs to.
        sql("insert into dare_object_detail (object_ref, rows, columns, image_type) values (" + n(ref) +
            ", 4, 4, '" + image_type + "')");
    }
    static std::string uid(int series_ref, int ref) { return "1.2.7410." + n(series_ref) + "." + n(ref); }
    // ASSERT leaves only this function, so a failed insert is reported but the test that called
    // goes on.
    void sql(const std::string& statement) { ASSERT_EQ(run_(statement), 0) << statement; }
    static std::string n(int v) { return std::to_string(v); }
    // Values are put between quotes as they are, so they must not contain a single quote
    // themselves.
    static std::string text(const std::string& v) { return v.empty() ? "null" : "'" + v + "'"; }

private:
    std::function<int(const std::string&)> run_;
};
