// The study transmission over the controller's screens of real widgets and
// a real database: the user's destinations listed in the archive's order,
// read again only for another user or on Refresh, the scope buttons by what
// was clicked, and the SEND jobs each scope gives per destination, from the
// best cached copy's AE, a failed send logged and the next made.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/qeb_cache.h"
#include "port/testkit/display.h"
#include "reports/export/transmit_study_dialog.h"
#include "shell/seam/user_profile.h"
#include "tests/support/log_capture.h"
#include "tests/tools/modes/modes_fixture.h"
#include "tools/modes/controller_mode_map.h"
#include "tools/modes/mode_dialogs.h"

namespace transmit_test {
namespace {

using namespace port::win;
using port::afx::CListBox;
using port::afx::CString;

class TransmitTest : public modes_test::modes_test {
protected:
    void SetUp() override {
        modes_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        saved_ae_ref_ = get_controller_companions().ae_ref;
        get_controller_companions().ae_ref = 1;
        current_user_name() = "rad";
        // The station (AE 1) sends from its queue; B and A are DICOM peers
        // the user chose; the series' images are cached on the station.
        for (const std::string& row :
             {std::string("insert into qeb_service (service_ref, ae_ref, type, protocol, host, port, connect_timeout, "
                          "read_timeout) values (11, 1, 'PUBLIC', 'QUEUE', 'station-7', 104, 10, 30)"),
              std::string("insert into qeb_process (process_ref, process_title) values (11, 'QDZ_SCU')"),
              std::string("insert into qeb_implements (process_ref, service_ref) values (11, 11)"),
              std::string("insert into qeb_queue (queue_ref, queue_title, alias, service_ref) values (101, "
                          "'QDZ_SCU', '', 11)"),
              std::string("insert into dare_study (study_ref, study_uid, patient_ref) values (41, '1.41', 1)"),
              std::string("insert into dare_study_location (study_ref, ae_ref, num_objects, volume_type, protected) "
                          "values (41, 1, 9, 'C', 'F')")})
            ASSERT_EQ(run_sql(row), 0) << row;
        peer(16, "B_AE", "B");
        peer(15, "A_AE", "A");
        series_image_list images;
        a_->gather_all_images(images);
        int location = 1;
        for (const image_tree_ref& image : images) {
            const std::string ref = std::to_string(image->get_image_object_ref());
            const std::string series = std::to_string(image_series_ref(image));
            ASSERT_EQ(run_sql("insert into dare_object (object_ref, series_ref, study_ref, sop_instance_uid) values (" +
                              ref + ", " + series + ", 41, '1.41." + ref + "')"),
                      0);
            ASSERT_EQ(run_sql("insert into voz_location (location_ref, object_ref, volume_ref, ordinal, visible) "
                              "values (" + std::to_string(location) + ", " + ref + ", 101, " +
                              std::to_string(location) + ", 'T')"),
                      0);
            ++location;
        }
        for (int32_t series : {410, 411})
            ASSERT_EQ(run_sql("insert into dare_series (series_ref, study_ref, series_uid) values (" +
                              std::to_string(series) + ", 41, '1.41." + std::to_string(series) + "')"),
                      0);
        qeb_clear_global_domain_cache(&db_);
        dialog_.reset(new transmit_study_dialog_class_nt);
        dialog_->set_dialog_name("transmit_study_dialog_class_nt");
        ASSERT_EQ(dialog_->create_and_register_dialog_on_demand(TRANSMIT_TEMPLATE,
                                                                port::afx::CWnd::FromHandle(parent_), 1),
                  0);
        dialog_->unregister_from_router();
        enter_tool_dialog_keys(*the_controller_mode_map(), *dialog_, "transmit_study_dialog_class_nt");
    }
    void TearDown() override {
        if (dialog_) {
            if (dialog_->m_hWnd) dialog_->DestroyWindow();
            dialog_.reset();
        }
        get_controller_companions().ae_ref = saved_ae_ref_;
        modes_test::TearDown();
    }
    static long image_series_ref(const image_tree_ref& image) {
        series_tree_ref series;
        get_series_parent(image, series);
        return series ? series->get_series_ref() : 0;
    }
    void peer(int ae, const char* title, const char* alias) {
        const std::string a = std::to_string(ae), s = std::to_string(ae * 10 + 1);
        for (const std::string& row :
             {"insert into qeb_ae (ae_ref, ae_title, parent_ae_ref) values (" + a + ", '" + title + "', 0)",
              "insert into qeb_service (service_ref, ae_ref, type, protocol, host, port, connect_timeout, "
              "read_timeout, alias) values (" + s + ", " + a + ", 'PUBLIC', 'DICOM', 'peer-host', 104, 10, 30, '" +
                  alias + "')",
              "insert into dare_ae (ae_ref, can_transmit) values (" + a + ", 'T')",
              "insert into qsl_user_destination (user_id, service_ref) values ('rad', " + s + ")"})
            ASSERT_EQ(run_sql(row), 0) << row;
    }
    std::string jobs() {
        return outside_query("select destination, object_type, object_ref, source from qeb_job order by job_ref");
    }
    std::string listed() {
        std::string out;
        CListBox& list = dialog_->m_destination_list;
        for (int i = 0; i < list.GetCount(); ++i) {
            CString text;
            list.GetText(i, text);
            out += std::string(text.GetString()) + ";";
        }
        return out;
    }
    void click_cell(int32_t series, int32_t value) {
        send(image_left_up_message, 5, 5, cell(0, 0, series, value));
    }

    std::unique_ptr<transmit_study_dialog_class_nt> dialog_;
    int32_t saved_ae_ref_ = 0;
};

// Each scope sends its objects to each chosen destination in the list's
// order: the image, the three selected images (six sends for two), the
// series, the study; a destination the archive does not know is logged and
// the next one still gets its jobs.
TEST_P(TransmitTest, EachScopeSendsToEachChosenDestination) {
    ASSERT_EQ(dialog_->start_mode(TRANSMIT_MODE), 0);
    ASSERT_EQ(dialog_->m_targets.size(), 2u);
    EXPECT_EQ(std::string(dialog_->m_targets[0]->alias.text()) + dialog_->m_targets[1]->alias.text(), "AB");
    // Listed as read, whatever the names' order: read as B, A they stay so.
    std::swap(dialog_->m_targets[0], dialog_->m_targets[1]);
    series_image_list images;
    a_->gather_all_images(images);
    for (int i = 0; i < 3; ++i) images[static_cast<size_t>(i)]->set_selected();
    const std::string first = std::to_string(images[0]->get_image_object_ref());
    auto refs = [&](const char* dest, int count) {
        std::string out;
        for (int i = 0; i < count; ++i)
            out += std::string(dest) + "|OBJECT|" + std::to_string(images[static_cast<size_t>(i)]->get_image_object_ref()) +
                   "|DEMO_STATION\n";
        return out;
    };
    struct row {
        int radio;
        std::vector<int> entries;
        bool unknown_first;
        std::string jobs;
    } rows[] = {
        {TRANSMIT_ID_IMAGE, {1}, false, refs("A_AE", 1)},
        {TRANSMIT_ID_SELECTED, {0, 1}, false, refs("B_AE", 3) + refs("A_AE", 3)},
        {TRANSMIT_ID_SERIES, {0, 1}, false, "B_AE|SERIES|410|DEMO_STATION\nA_AE|SERIES|410|DEMO_STATION\n"},
        {TRANSMIT_ID_STUDY, {1}, false, "A_AE|STUDY|41|DEMO_STATION\n"},
        {TRANSMIT_ID_SERIES, {0, 1}, true, "A_AE|SERIES|410|DEMO_STATION\n"},
    };
    EXPECT_EQ(listed(), "");
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.radio) + (r.unknown_first ? " unknown first" : ""));
        run_sql("delete from qeb_job");
        click_cell(0, 0);
        // The archive's order, whatever the names' order.
        EXPECT_EQ(listed(), "B;A;");
        EXPECT_FALSE(dialog_->GetDlgItem(IDOK)->IsWindowEnabled());
        EXPECT_TRUE(dialog_->IsWindowVisible());
        if (r.unknown_first) dialog_->m_targets[0]->ae_title = "NOWHERE";
        dialog_->CheckRadioButton(TRANSMIT_ID_IMAGE, TRANSMIT_ID_STUDY, r.radio);
        dialog_->OnScopeClicked();
        for (int entry : r.entries) dialog_->m_destination_list.SetSel(entry, TRUE);
        dialog_->OnDestinationSelChange();
        EXPECT_TRUE(dialog_->GetDlgItem(IDOK)->IsWindowEnabled());
        rq_log_capture log;
        port::test::click(dialog_->m_hWnd, IDOK);
        EXPECT_EQ(jobs(), r.jobs);
        EXPECT_FALSE(dialog_->IsWindowVisible());
        if (r.unknown_first) {
            EXPECT_TRUE(log.contains("transmit_study_dialog_class::transmit_images: could not transmit series. "
                                     "user_id=rad series_ref=410 ae_ref=1 priority=1 source="))
                << log.text();
            EXPECT_TRUE(log.contains(" destination=NOWHERE")) << log.text();
            dialog_->m_targets[0]->ae_title = "B_AE";
        }
    }
    for (int i = 0; i < 3; ++i) images[static_cast<size_t>(i)]->toggle_selected();
}

// The targets are read once per user: the same user starting again keeps
// them, Refresh and the form update read them again; without a cached copy
// of the clicked image nothing is sent.
TEST_P(TransmitTest, TargetsAreReadAgainOnlyWhenAsked) {
    ASSERT_EQ(dialog_->start_mode(TRANSMIT_MODE), 0);
    ASSERT_EQ(dialog_->m_targets.size(), 2u);
    ASSERT_EQ(run_sql("delete from qsl_user_destination where service_ref = 161"), 0);
    qeb_clear_global_domain_cache(&db_);
    ASSERT_EQ(dialog_->start_mode(TRANSMIT_MODE), 0);
    EXPECT_EQ(dialog_->m_targets.size(), 2u);
    click_cell(0, 0);
    EXPECT_EQ(listed(), "A;B;");
    port::test::click(dialog_->m_hWnd, TRANSMIT_ID_REFRESH);
    EXPECT_EQ(listed(), "A;");
    ASSERT_EQ(run_sql("insert into qsl_user_destination (user_id, service_ref) values ('rad', 161)"), 0);
    qeb_clear_global_domain_cache(&db_);
    shell_word w[2] = {5, 0};
    get_message_router()->send_message(update_form_message, w, 2);
    EXPECT_EQ(dialog_->m_targets.size(), 2u);

    // No cached copy: logged, nothing sent.
    ASSERT_EQ(run_sql("delete from voz_location"), 0);
    run_sql("delete from qeb_job");
    dialog_->m_destination_list.SetSel(0, TRUE);
    dialog_->OnDestinationSelChange();
    rq_log_capture log;
    port::test::click(dialog_->m_hWnd, IDOK);
    EXPECT_EQ(jobs(), "");
    EXPECT_TRUE(log.contains("transmit_study_dialog_class::transmit_images: could not find the best cache location."))
        << log.text();
}

// The scope buttons by what the click found: without an image the scope
// moves from image to series, without a series to study, without a study
// to none; selected images alone allow their scope. Without a scope OK
// stays off whatever is chosen.
TEST_P(TransmitTest, TheScopeFollowsWhatTheClickFound) {
    ASSERT_EQ(dialog_->start_mode(TRANSMIT_MODE), 0);
    click_cell(0, 0);
    series_image_list images;
    a_->gather_all_images(images);
    struct row {
        bool image, series, study, selected;
        int scope_before;
        const char* enabled;  // image, selected, series, study
        int scope_after;
    } rows[] = {
        {true, true, true, false, TRANSMIT_SCOPE_IMAGE, "1011", TRANSMIT_SCOPE_IMAGE},
        {true, true, true, false, TRANSMIT_SCOPE_SELECTED, "1011", TRANSMIT_SCOPE_NONE},
        {true, true, true, true, TRANSMIT_SCOPE_SELECTED, "1111", TRANSMIT_SCOPE_SELECTED},
        {false, true, true, false, TRANSMIT_SCOPE_IMAGE, "0011", TRANSMIT_SCOPE_SERIES},
        {false, false, true, false, TRANSMIT_SCOPE_IMAGE, "0001", TRANSMIT_SCOPE_STUDY},
        {false, false, false, false, TRANSMIT_SCOPE_SERIES, "0000", TRANSMIT_SCOPE_NONE},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.enabled) + " from " + std::to_string(r.scope_before));
        dialog_->m_dialog_image = r.image ? images[0] : image_tree_ref();
        dialog_->m_dialog_series = r.series ? dialog_->m_series : series_tree_ref();
        dialog_->m_dialog_study = r.study ? dialog_->m_study : study_tree_ref();
        dialog_->m_selected_images.clear();
        if (r.selected) dialog_->m_selected_images.push_back(images[1]);
        dialog_->m_transmit_scope = r.scope_before;
        dialog_->update_scope_buttons();
        std::string enabled;
        for (int id : {TRANSMIT_ID_IMAGE, TRANSMIT_ID_SELECTED, TRANSMIT_ID_SERIES, TRANSMIT_ID_STUDY})
            enabled += dialog_->GetDlgItem(id)->IsWindowEnabled() ? "1" : "0";
        EXPECT_EQ(enabled, r.enabled);
        EXPECT_EQ(dialog_->m_transmit_scope, r.scope_after);
        dialog_->m_destination_list.SetSel(0, TRUE);
        dialog_->OnDestinationSelChange();
        EXPECT_EQ(dialog_->GetDlgItem(IDOK)->IsWindowEnabled() != FALSE, r.scope_after != TRANSMIT_SCOPE_NONE);
    }
}

INSTANTIATE_TEST_SUITE_P(Databases, TransmitTest, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace transmit_test
