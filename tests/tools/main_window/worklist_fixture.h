// What the menu and further-patients tests share: the archive's attribute
// list on one of the run's databases (so nodes take their values), a
// display of two screens with the program's router, a worklist of patients
// and studies built from attribute rows under the controller's top node,
// dates in one fixed pattern, and a controller that records the patients
// it is asked to show (refusing positions below 0, as the real one does).
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// The window headers before the database's (which define BOOL).
#include "port/testkit/display.h"
#include "tests/shell/seam/seam_fixture.h"
#include "display/controller/interface_controller.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_router.h"
#include "shell/seam/string_table.h"
#include "study/patient_tree.h"
#include "study/study_tree.h"
#include "study/topnode_tree.h"
#include "tests/archive/archive_fixture.h"

namespace main_window_test {

namespace wk = qdz_well_known;

class worklist_controller : public interface_controller_class {
public:
    int setup_and_display_new_patient(int32_t position, norva_refable_class*) override {
        shown.push_back(position);
        return position < 0 ? -1 : 0;
    }
    void set_current_patient(int32_t position) { m_current_patient_position = position; }
    std::vector<int32_t> shown;
};

// A study's values by attribute name; "" leaves one out.
struct study_values {
    const char* date = "";
    const char* time = "";
    const char* modality = "";
    const char* description = "";
    const char* accession = "";
    const char* status = "";
};

class worklist_fixture : public rq_archive_db_test {
protected:
    explicit worklist_fixture(port::test::display_options options = seam_test::two_screens())
        : display_options_(options) {}
    // What must run before the display is made (an X server).
    virtual void before_display() {}
    void SetUp() override {
        before_display();
        if (HasFatalFailure()) return;
        display_ = std::make_unique<port::test::display>(display_options_);
        rq_archive_db_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        get_display_station().set_database(&db_);
        create_message_router();
        ASSERT_EQ(get_display_station().set_screens({{0, 0, 1280, 1024}, {1280, 0, 1280, 1024}}), 0);
        set_date_pattern_source([] { return std::string("dd/MM/yyyy"); });
        top_ = new topnode_tree_class();
        controller_ = new worklist_controller;
        controller_->set_image_hierarchy(top_);
        the_image_controller() = controller_.get();
    }
    void TearDown() override {
        the_image_controller() = nullptr;
        controller_ = nullptr;
        top_ = nullptr;
        set_date_pattern_source(nullptr);
        release_message_router();
        get_display_station().set_database(nullptr);
        rq_archive_db_test::TearDown();
        display_.reset();
    }

    patient_tree_ref add_patient(const char* name, const char* id, const char* sex = "", const char* birth = "") {
        qdz_object_class row;
        if (*name) row.set_attribute(wk::patient.patient_name, name);
        if (*id) row.set_attribute(wk::patient.patient_id, id);
        if (*sex) row.set_attribute(wk::patient.patient_sex, sex);
        if (*birth) row.set_attribute(wk::patient.patient_birth_date, birth);
        patient_tree_ref p(new patient_tree_class(row));
        EXPECT_EQ(top_->add_patient_to_tail(p), 0);
        return p;
    }
    static study_tree_ref add_study(const patient_tree_ref& p, const study_values& v) {
        static long next_ref = 100;
        qdz_object_class row;
        row.set_attribute(wk::study.study_ref, next_ref++);
        row.set_attribute(wk::study.date_time_verified, 1L);
        if (*v.date) row.set_attribute(wk::study.study_date, v.date);
        if (*v.time) row.set_attribute(wk::study.study_time, v.time);
        if (*v.modality) row.set_attribute(wk::study.modality, v.modality);
        if (*v.description) row.set_attribute(wk::study.study_description, v.description);
        if (*v.accession) row.set_attribute(wk::study.accession_number, v.accession);
        if (*v.status) row.set_attribute(wk::study.status, v.status);
        study_tree_ref s(new study_tree_class(row));
        EXPECT_EQ(p->add_study_to_tail(s), 0);
        return s;
    }

    port::test::display_options display_options_;
    std::unique_ptr<port::test::display> display_;
    topnode_tree_ref top_;
    norva_ref_ptr<worklist_controller> controller_;
};

}  // namespace main_window_test
