// The DICOM edit mode over the screens' real cells and the archive
// database: a click loads the image's and study's values, typing marks them
// changed, Save writes the changed ones alone (read back with the
// database's own client), stops at the first failure and refuses values
// not of their form without writing anything.
#include "archive/qdz_attribute.h"
#include "tests/support/log_capture.h"
#include "tests/tools/modes/modes_fixture.h"
#include "tools/dialogs/dicom_edit_dialog.h"

namespace modes_test {
namespace {

namespace wk = qdz_well_known;

class kept_dicom_edit : public dicom_edit_dialog_class {
protected:
    void PostNcDestroy() override {}
};

class DicomEditTest : public modes_test {
protected:
    void SetUp() override {
        modes_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(dialog_.create_and_register_dialog_on_demand(DICOM_EDIT_TEMPLATE,
                                                               port::afx::CWnd::FromHandle(parent_), 1),
                  0);
        ASSERT_TRUE(dialog_.m_hWnd);
        dialog_.unregister_from_router();
        clicked_ = cell(0, 0, 0, 1);
        image_ = image_of(clicked_);
        ASSERT_TRUE(image_);
        ref_ = image_->get_image_object_ref();
        image_->set_attribute(wk::object.kvp, "80");
        image_->set_attribute(wk::object.exposure, "12");
        image_->set_attribute(wk::object.distance_source_to_patient, "1000");
        a_->set_attribute(wk::study.operator_name, "Smith");
        ASSERT_EQ(run_sql("insert into dare_object (object_ref, kvp, exposure, distance_source_to_patient) values (" +
                          std::to_string(ref_) + ", '80', '12', '1000')"),
                  0);
        ASSERT_EQ(run_sql("insert into dare_study (study_ref, operator_name) values (41, 'Smith')"), 0);
        ASSERT_EQ(dialog_.start_mode(DICOM_EDIT_MODE), 0);
    }
    void TearDown() override {
        if (dialog_.m_hWnd) dialog_.DestroyWindow();
        modes_test::TearDown();
    }
    std::string edit(int id) {
        port::afx::CString text;
        dialog_.GetDlgItemText(id, text);
        return text.GetString();
    }
    void type(int id, const char* text) { dialog_.SetDlgItemText(id, text); }
    bool save_enabled() { return dialog_.GetDlgItem(dicom_edit_dialog_class::ID_SAVE)->IsWindowEnabled(); }
    std::string stored() {
        return outside_query("select kvp, exposure, distance_source_to_patient from dare_object where object_ref = " +
                             std::to_string(ref_)) +
               outside_query("select operator_name from dare_study where study_ref = 41");
    }

    kept_dicom_edit dialog_;
    widget_image_ref clicked_;
    image_tree_ref image_;
    long ref_ = 0;
};

TEST_P(DicomEditTest, AClickLoadsTheValuesAndSaveWritesTheChangedOnesAsTyped) {
    EXPECT_FALSE(dialog_.IsWindowVisible());
    ASSERT_EQ(dialog_.image_left_up(0, 0, clicked_->get_uid()), 1);
    EXPECT_TRUE(dialog_.IsWindowVisible());
    EXPECT_EQ(edit(dicom_edit_dialog_class::ID_KVP), "80");
    EXPECT_EQ(edit(dicom_edit_dialog_class::ID_MAS), "12");
    EXPECT_EQ(edit(dicom_edit_dialog_class::ID_SID), "1000");
    EXPECT_EQ(edit(dicom_edit_dialog_class::ID_TECHNICIAN), "Smith");
    EXPECT_FALSE(save_enabled()) << "loading is no change";

    // The technician alone: dare_study changes, dare_object does not; a
    // quote is stored as typed.
    type(dicom_edit_dialog_class::ID_TECHNICIAN, "O'Brien");
    EXPECT_TRUE(save_enabled());
    dialog_.OnDicomEditSave();
    EXPECT_FALSE(save_enabled());
    EXPECT_EQ(stored(), "80|12|1000\nO'Brien\n");
    EXPECT_STREQ(a_->get_string_attribute(wk::study.operator_name), "O'Brien");

    // The same cell again reloads what is stored now.
    type(dicom_edit_dialog_class::ID_KVP, "99");
    ASSERT_EQ(dialog_.image_left_up(0, 0, clicked_->get_uid()), 1);
    EXPECT_EQ(edit(dicom_edit_dialog_class::ID_KVP), "80");
    EXPECT_EQ(edit(dicom_edit_dialog_class::ID_TECHNICIAN), "O'Brien");
    EXPECT_EQ(dialog_.changed[dicom_edit_dialog_class::VALUE_KVP], 0);

    // Stopping hides the window and forgets the cell.
    EXPECT_EQ(dialog_.stop_mode(), 0);
    EXPECT_FALSE(dialog_.IsWindowVisible());
    EXPECT_FALSE(dialog_.selected_cell);
}

// Values not of their form: a line each, nothing written, Save stays on.
TEST_P(DicomEditTest, ValuesNotOfTheirFormAreRefusedAndNothingIsWritten) {
    const struct {
        const char* text;
        bool decimal, integer;
    } rows[] = {
        {"80", true, true},       {" 1.5e3 ", true, false}, {"-.5", true, false}, {"", true, true},
        {"12a", false, false},    {"1.2.3", false, false},  {"e5", false, false}, {"12345678901234567", false, false},
        {"1234567890123", true, false}, {"'; drop", false, false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(dicom_edit_decimal_ok(row.text), row.decimal) << row.text;
        EXPECT_EQ(dicom_edit_integer_ok(row.text), row.integer) << row.text;
    }
    EXPECT_TRUE(dicom_edit_technician_ok(std::string(255, 'x').c_str()));
    EXPECT_FALSE(dicom_edit_technician_ok(std::string(256, 'x').c_str()));

    ASSERT_EQ(dialog_.image_left_up(0, 0, clicked_->get_uid()), 1);
    type(dicom_edit_dialog_class::ID_KVP, "12a");
    type(dicom_edit_dialog_class::ID_TECHNICIAN, "Jones");
    rq_log_capture cap;
    dialog_.OnDicomEditSave();
    EXPECT_TRUE(cap.contains("dicom_edit_dialog_class::OnDicomEditSave: the kVp value is not of its form"));
    EXPECT_TRUE(save_enabled());
    EXPECT_EQ(stored(), "80|12|1000\nSmith\n");
}

// A value that fails keeps its flag and the later ones theirs; a retry
// saves it and the rest. A click on an empty cell drops the image.
TEST_P(DicomEditTest, AFailedSaveStopsThereAndARetrySavesTheRest) {
    ASSERT_EQ(dialog_.image_left_up(0, 0, clicked_->get_uid()), 1);
    type(dicom_edit_dialog_class::ID_MAS, "20");
    type(dicom_edit_dialog_class::ID_SID, "1100");
    type(dicom_edit_dialog_class::ID_TECHNICIAN, "Lee");
    refuse_updates("dare_object", "new.distance_source_to_patient = '1100'");
    rq_log_capture cap;
    dialog_.OnDicomEditSave();
    EXPECT_TRUE(cap.contains(": could not save  SID"));
    EXPECT_EQ(stored(), "80|20|1000\nSmith\n");
    EXPECT_EQ(dialog_.changed[dicom_edit_dialog_class::VALUE_MAS], 0);
    EXPECT_EQ(dialog_.changed[dicom_edit_dialog_class::VALUE_SID], 1);
    EXPECT_EQ(dialog_.changed[dicom_edit_dialog_class::VALUE_TECHNICIAN], 1);
    EXPECT_TRUE(save_enabled());
    ASSERT_EQ(run_sql(std::string("drop trigger refuse_update_dare_object") +
                      (std::string(GetParam()) == "sqlite" ? "" : " on dare_object")),
              0);
    dialog_.OnDicomEditSave();
    EXPECT_EQ(stored(), "80|20|1100\nLee\n");
    EXPECT_FALSE(save_enabled());

    // A cell without an image: the texts stay, Save only logs.
    const widget_image_ref empty = cell(0, 1, 0, 0);
    ASSERT_EQ(dialog_.image_left_up(0, 0, empty->get_uid()), 1);
    type(dicom_edit_dialog_class::ID_KVP, "70");
    dialog_.OnDicomEditSave();
    EXPECT_TRUE(cap.contains("dicom_edit_dialog_class::OnDicomEditSave no image to save to, just returning"));
    EXPECT_EQ(stored(), "80|20|1100\nLee\n");
}

INSTANTIATE_TEST_SUITE_P(Databases, DicomEditTest, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace modes_test
