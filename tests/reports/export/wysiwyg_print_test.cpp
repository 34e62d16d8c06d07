// The page composer tool over the controller's screens of real widgets and
// the station's own template chooser: the page's UIDs as markers, starting
// and stopping, presses while inactive, and the text types in the user's
// language from both databases.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/odbc_stmt.h"
#include "display/canvas/image_canvas.h"
#include "platform/qeb_parameters.h"
#include "port/com/site.h"
#include "port/components/components.h"
#include "reports/export/template_chooser_component.h"
#include "reports/export/wysiwyg_print_dialog.h"
#include "tests/support/log_capture.h"
#include "tests/tools/modes/modes_fixture.h"
#include "tools/modes/controller_mode_map.h"

namespace wysiwyg_print_test {
namespace {

namespace wk = qdz_well_known;

// Every case also checks that the mapped value is 1. An empty piece before a tilde becomes the key
// "", while nothing is added after a trailing tilde, so "~" gives one empty key and "" gives none.
// Keys differing just in case merge under the first spelling, as 1.2.A does.
TEST(wysiwyg_image_map, tilde_lists_become_case_blind_keys) {
    const struct {
        const char* text;
        std::vector<std::string> keys;
    } cases[] = {
        {"1.2.3~1.2.4", {"1.2.3", "1.2.4"}},
        {"1.2.3~~1.2.4", {"", "1.2.3", "1.2.4"}},
        {"1.2.3~", {"1.2.3"}},
        {"~", {""}},
        {"", {}},
        {"1.2.A~1.2.a~1.2.A", {"1.2.A"}},
    };
    for (const auto& c : cases) {
        wysiwyg_image_map map;
        // Seeded so that a parse which added to the map instead of replacing its contents would
        // show "stale" among the keys.
        map["stale"] = 1;
        wysiwyg_parse_image_map(c.text, map);
        std::vector<std::string> keys;
        for (const auto& entry : map) {
            keys.push_back(entry.first);
            EXPECT_EQ(entry.second, 1);
        }
        EXPECT_EQ(keys, c.keys) << c.text;
    }
}

// Builds the dialog for real on the fixture's parent window, with the chooser as a live control
// inside it. The tests then call the dialog's handlers directly, in place of a user or the
// chooser.
class wysiwyg_tool : public modes_test::modes_test {
protected:
    void SetUp() override {
        register_template_chooser_component();
        modes_test::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function alone, so it is
        // checked here before the scene's cells are touched.
        if (IsSkipped() || HasFatalFailure()) return;
        const char* uids[] = {"1.2.3", "1.2.4", "1.2.5"};
        // The first three cells get known UIDs. The fourth is left as it was, which is why the
        // last digit of markers() stays 0 in the tests.
        for (int i = 0; i < 3; ++i) image_of(cell(0, 0, 0, i))->set_attribute(wk::object.sop_instance_uid, uids[i]);
        dialog_.reset(new wysiwyg_print_dialog_class);
        dialog_->set_dialog_name("wysiwyg_print_dialog_class");
        ASSERT_EQ(dialog_->create_and_register_dialog_on_demand(WYSIWYG_PRINT_TEMPLATE,
                                                                port::afx::CWnd::FromHandle(parent_), 1),
                  0);
        dialog_->unregister_from_router();
        // The reference from control_dispatch is a temporary and ends with this statement.
        // chooser_ owns nothing and must be used only while the dialog's window exists.
        chooser_ = dynamic_cast<template_chooser_component*>(
            port::com::control_dispatch(dialog_->chooser().m_hWnd).get());
        ASSERT_TRUE(chooser_);
    }
    void TearDown() override {
        // TearDown also runs when SetUp stopped early, so both the dialog and its window may be
        // absent. The window is destroyed before the object behind it.
        if (dialog_) {
            if (dialog_->m_hWnd) dialog_->DestroyWindow();
            dialog_.reset();
        }
        port::components::register_components();
        modes_test::TearDown();
    }
    // Which of the first series' cells show marker 8, as "1" or "0" each.
    std::string markers() {
        // A cell without an image or canvas ends the string with "?", so "10?" tells that the
        // third cell could not be read.
        std::string out;
        for (int i = 0; i < 4; ++i) {
            norva_ref_ptr<NTnorvaImageCanvas> canvas;
            widget_image_ref c = cell(0, 0, 0, i);
            if (!c || c->get_image_display_widget(canvas) != 0 || !canvas) return out + "?";
            out += canvas->canvas_is_marker_shown(8) ? "1" : "0";
        }
        return out;
    }
    std::unique_ptr<wysiwyg_print_dialog_class> dialog_;
    template_chooser_component* chooser_ = nullptr;
};

TEST_P(wysiwyg_tool, the_pages_uids_mark_exactly_their_images_and_stopping_clears_them) {
    ASSERT_EQ(dialog_->start_mode(WYSIWYG_PRINT_MODE), 0);
    EXPECT_TRUE(dialog_->IsWindowVisible());
    EXPECT_EQ(dialog_->is_active(), 1);
    EXPECT_EQ(markers(), "0000");
    // The chooser's events as it fires them: 6 twice keeps one entry.
    const struct {
        bool add;
        const char* uid;
        const char* want;
    } steps[] = {{true, "1.2.3", "1000"}, {true, "1.2.5", "1010"}, {true, "1.2.5", "1010"},
                 {true, "", "1010"},      {false, "1.2.5", "1000"}, {false, "no.such", "1000"}};
    // 1.2.3 lights cell 0 and 1.2.5 lights cell 2. One removal undoes the two adds of 1.2.5, so
    // adds are not counted. An empty UID or an unknown one leaves the markers as they were.
    for (const auto& s : steps) {
        if (s.add)
            dialog_->OnImageAddedTemplatechooser(s.uid);
        else
            dialog_->OnImageRemovedTemplatechooser(s.uid);
        // Brings the canvases up to date now, because the markers are read on the next line.
        dialog_->force_dialog_widgets_update();
        EXPECT_EQ(markers(), s.want) << (s.add ? "+" : "-") << s.uid;
    }
    // The empty UID was stored though it marks no cell, so stopping has both it and 1.2.3 to
    // clear.
    EXPECT_EQ(dialog_->image_map().count(""), 1u);
    ASSERT_EQ(dialog_->stop_mode(), 0);
    EXPECT_EQ(markers(), "0000");
    EXPECT_TRUE(dialog_->image_map().empty());
    EXPECT_FALSE(dialog_->IsWindowVisible());
    EXPECT_FALSE(dialog_->selected_cell());
}

TEST_P(wysiwyg_tool, a_press_drags_the_cells_image_only_while_active_and_boxes_the_cell) {
    int drags = 0;
    std::string text;
    size_t dib_size = 0;
    // Takes the place of the real drag, so a press that got as far as offering a picture would be
    // counted here instead of waiting for a drop.
    dialog_->run_drag = [&](wysiwyg_drag_payload& p) {
        ++drags;
        text = p.text.str();
        dib_size = port::win::GlobalSize(p.dib_block);
        return port::win::DROPEFFECT_NONE;
    };
    const int32_t uid = cell(0, 0, 0, 1)->get_uid();
    // While inactive the press returns 1 and leaves no cell selected, even though the UID belongs
    // to a real cell.
    EXPECT_EQ(dialog_->image_left_down(0, 0, uid), 1);
    EXPECT_EQ(drags, 0);
    EXPECT_FALSE(dialog_->selected_cell());
    ASSERT_EQ(dialog_->start_mode(WYSIWYG_PRINT_MODE), 0);
    rq_log_capture log;
    // An unknown UID returns the same 1 as an inactive tool; the logged error tells the two apart.
    EXPECT_EQ(dialog_->image_left_down(0, 0, 999999), 1);
    EXPECT_TRUE(rq_logged(log, 'E', "could not get widget image by uid 999999"));
    EXPECT_EQ(drags, 0);
    // The scene's images have no pixels to fetch: no picture, nothing offered.
    EXPECT_EQ(dialog_->image_left_down(0, 0, uid), -1);
    EXPECT_EQ(drags, 0);
    EXPECT_TRUE(rq_logged(log, 'E', "Error occured create bitmap from image tree"));
    // The cell is boxed even though its picture failed, and stays so until the chooser reports a
    // successful drop.
    EXPECT_EQ(dialog_->selected_cell(), cell(0, 0, 0, 1));
    dialog_->OnDataDropSuccessTemplatechooser();
    EXPECT_FALSE(dialog_->selected_cell());
}

TEST_P(wysiwyg_tool, started_as_mode_one_it_gives_way_at_once_and_stays_hidden) {
    // Starting still reports success, but the controller ends with 1 as both base and current
    // mode.
    ASSERT_EQ(dialog_->start_mode(1), 0);
    EXPECT_FALSE(dialog_->IsWindowVisible());
    EXPECT_EQ(c_->get_base_operating_mode(), 1);
    EXPECT_EQ(c_->get_current_operating_mode(), 1);
}

TEST_P(wysiwyg_tool, text_types_come_in_the_users_language_and_the_name_is_bound) {
    // The seeded rows in English, in class and name order.
    std::vector<chooser_text_type> before = chooser_->text_types();
    ASSERT_EQ(dialog_->add_predefined_text_types(&db_, "English"), 0);
    std::vector<std::string> got;
    for (size_t i = before.size(); i < chooser_->text_types().size(); ++i) {
        const chooser_text_type& t = chooser_->text_types()[i];
        got.push_back(t.attribute_class + "." + t.attribute_name + "=" + std::to_string(t.message_index));
    }
    // The patient rows run 9403, 9402, 9401, which shows that the order comes from the names and
    // not from the message indexes.
    EXPECT_EQ(got, (std::vector<std::string>{"patient.patient_birth_date=9403", "patient.patient_id=9402",
                                             "patient.patient_name=9401", "study.accession_number=9406",
                                             "study.study_date=9404", "study.study_description=9405"}));
    // A language whose name holds a quote: its own rows, and no statement
    // broken or widened by the name.
    {
        // The inner block ends the statement before the dialog queries through the same
        // connection.
        odbc_stmt_class stmt(db_.get_dbc());
        ASSERT_EQ(qeb_execute(&db_, stmt, "insert into language (language, message_index, message) values (?, ?, ?)",
                              {qeb_text_value("Gae'lic"), qeb_number_value(9401), qeb_text_value("Ainm")}),
                  0);
        stmt.close();
    }
    const size_t at = chooser_->text_types().size();
    // Together the three calls add one type. Gae'lic has a message for 9401 alone, and the other
    // two have no rows, which still counts as success. Pasted into the SQL text, the second name
    // would match every language.
    for (const char* language : {"Gae'lic", "x' or '1'='1", "Klingon"})
        ASSERT_EQ(dialog_->add_predefined_text_types(&db_, language), 0) << language;
    ASSERT_EQ(chooser_->text_types().size(), at + 1);
    EXPECT_EQ(chooser_->text_types()[at].attribute_name, "patient_name");
    rq_log_capture log;
    EXPECT_EQ(dialog_->add_predefined_text_types(nullptr, "English"), -1);
    EXPECT_TRUE(rq_logged(log, 'E', "could not execute SQL to get predefined text types for wysiwyg printing"));
}

// Runs each wysiwyg_tool test once per database; the plain map test above is outside this suite.
INSTANTIATE_TEST_SUITE_P(Databases, wysiwyg_tool, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace wysiwyg_print_test
