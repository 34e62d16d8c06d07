// The cine panel's tool bar as a user stored it, on both databases: read
// for the study's modality and body part (with the fallbacks), in the
// order the panel lays it out, sharing the program's button descriptions,
// and through the cine tool into the live panel's bar.
#include <string>
#include <vector>

#include "display/controller/image_controller.h"
#include "port/testkit/display.h"
#include "shell/seam/display_station.h"
#include "tests/support/log_capture.h"
#include "tests/support/schema_fixture.h"
#include "tests/tools/main_window/button_faces.h"
#include "tools/cine/cine_controller.h"
#include "tools/cine/cine_panel_dialog.h"
#include "tools/main_window/main_window_base.h"
#include "tools/modes/mode_dialogs.h"

using namespace port::win;

namespace {

std::vector<int32_t> ids(const button_details_list& list) {
    std::vector<int32_t> out;
    for (norva_listable_class* n = list.first(); n && n != list.sentinel(); n = n->next())
        out.push_back(norva_ref_list_element<button_details>(n)->button_id);
    return out;
}

class CineToolsListTest : public rq_schema_db_test {
protected:
    void SetUp() override {
        rq_schema_db_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The tester's MR bar, its cells stored out of order, and a bar for
        // every modality.
        add_toolbar("MR", "DEFAULT", 5001, {{2004, 1, 0}, {2003, 0, 1}, {2002, 0, 0}});
        add_toolbar("DEFAULT", "DEFAULT", 5002, {{2001, 0, 0}});
        um_ = new user_modality_class;
        ASSERT_EQ(um_->read_toolbar_info_from_database(&db_, "tester", "RQ7410"), 0);
        descriptions_ = global_button_details();
        if (!descriptions_) descriptions_ = global_button_details() = new button_details_list;
        for (int32_t id : {2001, 2002, 2004}) main_window_test::describe_button(*descriptions_, id, faces_);
    }
    void TearDown() override {
        get_controller_companions().user_modality.release();
        if (descriptions_) norva_ref_list_clear<button_details>(*descriptions_);
        descriptions_ = nullptr;
        for (HBITMAP b : faces_) DeleteObject(b);
        rq_schema_db_test::TearDown();
    }
    void add_toolbar(const std::string& modality, const std::string& body_part, int32_t id,
                     const std::vector<std::vector<int32_t>>& buttons) {
        ASSERT_EQ(run_sql("insert into norva_display_modality_toolbar values ('tester', 'RQ7410', " +
                          rq_sql_literal(modality) + ", " + rq_sql_literal(body_part) + ", 'cine', " +
                          std::to_string(id) + ")"),
                  0);
        for (const auto& b : buttons)
            ASSERT_EQ(run_sql("insert into norva_display_toolbar_buttons values (" + std::to_string(id) + ", " +
                              std::to_string(b[0]) + ", " + std::to_string(b[1]) + ", " + std::to_string(b[2]) +
                              ", 50)"),
                      0);
    }

    norva_ref_ptr<user_modality_class> um_;
    norva_ref_ptr<button_details_list> descriptions_;
    std::vector<HBITMAP> faces_;
};

}  // namespace

TEST_P(CineToolsListTest, TheStoredBarRowByRowWithTheProgramsDescriptions) {
    struct lookup_case {
        const char *modality, *body_part;
        std::vector<int32_t> want;
    };
    for (const lookup_case& c : std::vector<lookup_case>{{"MR", "DEFAULT", {2002, 2004, 2003}},
                                                         {"MR", "HEAD", {2002, 2004, 2003}},
                                                         {"CT", "CHEST", {2001}}}) {
        button_details_list out;
        ASSERT_EQ(get_cine_tools_list(*um_, c.modality, c.body_part, out), 0) << c.modality << "/" << c.body_part;
        EXPECT_EQ(ids(out), c.want) << c.modality << "/" << c.body_part;
        norva_ref_list_clear<button_details>(out);
    }
    // A described button is the program's description, one more reference;
    // an undescribed one still reaches the list by its id.
    button_details* shared = descriptions_->find(2002);
    const int before = shared->ref_count();
    {
        button_details_list out;
        ASSERT_EQ(get_cine_tools_list(*um_, "MR", "DEFAULT", out), 0);
        EXPECT_EQ(norva_ref_list_element<button_details>(out.first()), shared);
        EXPECT_EQ(shared->ref_count(), before + 1);
        EXPECT_EQ(descriptions_->find(2003), nullptr);
    }
    EXPECT_EQ(shared->ref_count(), before) << "the list gives its references back";

    user_modality_class none;
    button_details_list untouched;
    EXPECT_EQ(get_cine_tools_list(none, "MR", "DEFAULT", untouched), -1);
    EXPECT_EQ(untouched.count(), 0);
}

TEST_P(CineToolsListTest, TheToolReadsTheBarAgainPerStudyAndItsPanelShowsIt) {
    port::test::display_options o;
    o.monitors = {{0, 0, 1280, 1024}};
    o.virtual_clock = true;
    port::test::display d(o);
    ASSERT_EQ(get_display_station().set_screens({{0, 0, 1280, 1024}}), 0);
    get_controller_companions().user_modality = um_;
    struct cine_tool : cine_controller_dialog_class_nt {
        using cine_controller_dialog_class::read_cine_tools_list;
    } tool;
    tool.modality = "MR";
    tool.body_part = "DEFAULT";
    ASSERT_EQ(tool.read_cine_tools_list(), 0);
    EXPECT_EQ(ids(tool.tools_list), (std::vector<int32_t>{2002, 2004, 2003}));

    std::unique_ptr<cine_panel_dialog_class_nt> panel(new cine_panel_dialog_class_nt(nullptr));
    panel->panel_flags = CINE_PANEL_HORIZONTAL | CINE_PANEL_TOOL_BAR;
    panel->set_tools_list(&tool.tools_list);
    ASSERT_TRUE(panel->Create(CINE_PANEL_TEMPLATE, nullptr));
    button_details_list shown;
    ASSERT_EQ(panel->get_tools_list(&shown), 0);
    // The bar leaves off a button the program does not describe.
    EXPECT_EQ(ids(shown), (std::vector<int32_t>{2002, 2004})) << "the stored bar in the live panel";
    norva_ref_list_clear<button_details>(shown);
    panel->DestroyWindow();

    // Another study's pair empties the list before it is filled again; a
    // store without cine bars leaves it empty, logged.
    tool.modality = "CT";
    ASSERT_EQ(tool.read_cine_tools_list(), 0);
    EXPECT_EQ(ids(tool.tools_list), (std::vector<int32_t>{2001}));
    get_controller_companions().user_modality = new user_modality_class;
    rq_log_capture log;
    EXPECT_EQ(tool.read_cine_tools_list(), -1);
    EXPECT_EQ(tool.tools_list.count(), 0);
    EXPECT_TRUE(rq_logged(log, 'E', " : failed to get CINE tools list for CT, DEFAULT"));
}

INSTANTIATE_TEST_SUITE_P(Databases, CineToolsListTest, ::testing::Values("sqlite", "pg"));
