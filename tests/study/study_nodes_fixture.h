// Series, study and patient nodes over the seeded archive: nodes built from
// attributes, and the undo history recorded.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/qdz_attribute.h"
#include "base/odbc_stmt.h"
#include "study/tree_iterators.h"
#include "tests/archive/archive_fixture.h"
#include "tests/support/log_capture.h"

namespace study_nodes {
namespace wk = qdz_well_known;

// The undo history as calls.
struct recording_undo : study_undo_service {
    // One entry per call in the order made, so a test can compare a whole sequence such as begin,
    // an attribute name, end.
    std::vector<std::string> calls;
    // Caption entries: index, kind of the copy (0 without), change, previous.
    std::vector<std::vector<int>> captions;
    // Holds 1 from begin_action to end_action. It is a flag and not a depth, so a nested begin is
    // closed by the first end.
    int open = 0;
    void begin_action() override {
        calls.push_back("begin");
        open = 1;
    }
    void end_action() override {
        calls.push_back("end");
        open = 0;
    }
    int is_action_in_progress() override { return open; }
    // Only the attribute name is kept; the node and the value are dropped.
    void add_entry_to_current_action(image_tree_class&, const char* attribute, double) override {
        calls.push_back(attribute);
    }
    void clear_history() override { calls.push_back("clear"); }
    void add_caption_entry(image_tree_class&, int32_t index, const norva_ref_ptr<base_caption_item_class>& copy,
                           int32_t change, int previous) override {
        // A caption change goes into both lists: calls shows its place between begin and end,
        // captions holds its details.
        calls.push_back("caption");
        // The copy may be null, and its kind is then recorded as 0.
        captions.push_back({index, copy ? copy->get_caption_type() : 0, change, previous});
    }
};

// Connects the process-wide study services to this test's database and undo recorder, so that node
// code which looks them up reaches the test's own objects.
class StudyNodesTest : public rq_archive_db_test {
protected:
    void SetUp() override {
        rq_archive_db_test::SetUp();
        // The services are left alone when the base skipped or failed, since db_ may then not be
        // usable.
        if (IsSkipped() || HasFatalFailure()) return;
        study_services& s = study_get_services();
        s.database = &db_;
        s.undo = &undo;
        s.local_ae_ref = 1;
    }
    void TearDown() override {
        // The services hold the addresses of db_ and undo, which end with the test. They are put
        // back to defaults before the base takes the database down.
        study_get_services() = study_services();
        rq_archive_db_test::TearDown();
    }

    static image_tree_ref image(const char* number, long object_ref = 0, const char* uid = "") {
        qdz_object_class row;
        row.set_attribute(wk::object.image_number, number);
        // A zero ref or an empty UID leaves the attribute unset, which is not the same as storing
        // 0 or an empty text.
        if (object_ref) row.set_attribute(wk::object.object_ref, object_ref);
        if (*uid) row.set_attribute(wk::object.sop_instance_uid, uid);
        return image_tree_ref(new image_tree_class(row));
    }
    static series_tree_ref series(const char* number, long series_ref = 0, const char* uid = "") {
        qdz_object_class row;
        // Unlike an image's number, a series number may be left out, for nodes that have none.
        if (*number) row.set_attribute(wk::series.series_number, number);
        if (series_ref) row.set_attribute(wk::series.series_ref, series_ref);
        if (*uid) row.set_attribute(wk::series.series_uid, uid);
        return series_tree_ref(new series_tree_class(row));
    }
    static study_tree_ref study(long study_ref, const char* date = "", const char* time = "", const char* uid = "") {
        qdz_object_class row;
        // The ref is set even when it is 0; only the texts after it are optional.
        row.set_attribute(wk::study.study_ref, study_ref);
        if (*date) row.set_attribute(wk::study.study_date, date);
        if (*time) row.set_attribute(wk::study.study_time, time);
        if (*uid) row.set_attribute(wk::study.study_uid, uid);
        return study_tree_ref(new study_tree_class(row));
    }
    // The image numbers along a series' walk.
    static std::vector<std::string> walk(series_tree_class& s) {
        std::vector<std::string> out;
        // Frames of a multi-frame object are separate nodes of this walk, so each adds its own
        // number.
        qdz_dicom_tree_image_iterator it(&s);
        while (it.over()) out.push_back(it.current()->get_image_number());
        return out;
    }
    int sql(const std::string& text) {
        int status = run_sql(text);
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        // The test goes on after a failure, and the caller can look at the status.
        EXPECT_EQ(status, 0) << text;
        return status;
    }

    // Must outlive the use of the services, which keep its address from SetUp to TearDown.
    recording_undo undo;
};
}  // namespace study_nodes
