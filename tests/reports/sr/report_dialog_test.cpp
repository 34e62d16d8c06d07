// The report dialog on the test kit's display against the recording report
// control and the demo site's report store: the calls of a study change,
// stores described "Existing" then "Addendum n" (read back by the
// database's own client), the list menu, the views' buttons, referenced
// objects copied into the cache, and the controller's link cut when the
// dialog goes.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "archive/qdz_attribute.h"
#include "port/com/site.h"
#include "port/com/variant.h"
#include "port/components/components.h"
#include "port/components/recording.h"
#include "port/testkit/display.h"
#include "reports/sr/report_controller_nt.h"
#include "reports/sr/report_dialog.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_box.h"
#include "tests/reports/reports/sr_fixture.h"
#include "tools/toolbars/multibutton.h"
#include "tools/wrappers/station_environment.h"

namespace {

using namespace port::win;
using port::com::variant;
namespace pc = port::components;

// Drives the report dialog on a simulated display, with a control that records the calls made on
// it. The small study source answers CT for any key, and the dialog subclass lets a case choose
// the study. The fixture builds controller, dialog and recorder and queues the answers for message
// boxes. A case then acts on the dialog and checks what it caused: calls on the control, rows,
// cached files, button states and log lines. Reading the recorded calls also clears them, so the
// place of each reading in a case matters.
class ct_studies : public report_study_source_class {
public:
    int get_study_by_ref(int32_t, norva_string_class& modality) override {
        modality = "CT";
        return 0;
    }
};

// The dialog with the screen's study given by the test.
class test_report_dialog : public report_dialog_class_nt {
public:
    using report_dialog_class_nt::report_dialog_class_nt;
    // Set before the dialog asks for its study; an empty reference gives it a screen without one.
    study_tree_ref study;

protected:
    // Answers 0 even when the study is empty, which leaves it to the dialog to notice that.
    int get_selected_study(study_tree_ref& out) override {
        out = study;
        return 0;
    }
};

study_tree_ref study_of(long ref) {
    qdz_object_class row;
    row.set_attribute(qdz_well_known::study.study_ref, ref);
    return study_tree_ref(new study_tree_class(row));
}

// A recorded call as "id(arg,arg)", ids in hex without 0x6003/0x6803.
std::string call_text(const pc::recorded_call& c) {
    // The mask leaves at most four hex digits, well inside the buffer: 0x6003000d prints as d.
    char id[16];
    std::snprintf(id, sizeof id, "%x", static_cast<unsigned>(c.dispid & 0xffff));
    std::string out = id;
    out += "(";
    for (size_t i = 0; i < c.args.size(); ++i) {
        const variant& v = c.args[i];
        if (i) out += ",";
        // Text is printed as UTF-8 and any other argument as a long, so just text and integer
        // arguments come out in a meaningful form.
        out += v.vt == VT_BSTR ? port::com::utf8_of(v.bstrVal) : std::to_string(static_cast<long>(v.lVal));
    }
    return out + ")";
}

// Sets up one dialog on screen 0, with one CT exam and its document added to the tables. The
// controller is made before the dialog that is built on it, and TearDown goes the other way:
// window, dialog object, controller, database.
class report_dialog : public sr_db_test {
protected:
    void SetUp() override {
        sr_db_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(qdz_initialize_attribute_list(&db_), 0);
        // The report control is created together with the dialog, so its component is registered
        // first.
        pc::register_components();
        set_sr_database_type_source([](norva_database_class*) { return int32_t(4); });
        ASSERT_EQ(run_sql("insert into norva_sr_exam (exam_ref, active, modality, specialty, body_part, exam_sub_path, "
                          "exam_description) values (3, 'T', 'CT', 'Chest', 'CHEST', 'ct\\chest\\', 'CT chest')"),
                  0);
        ASSERT_EQ(run_sql("insert into norva_sr_document (document_ref, exam_ref, document_name) "
                          "values (4, 3, 'findings.xml')"),
                  0);
        controller_ = new report_controller_class_nt(&db_, &studies_);
        // Message boxes are answered from a queue and recorded as caption|text. With an empty
        // queue the box is cancelled, so a box the case did not plan for confirms nothing.
        display_.on_dialog(MESSAGE_BOX_TEMPLATE, [this](HWND dlg) {
            char caption[64] = "", text[256] = "";
            GetWindowText(dlg, caption, sizeof caption);
            GetDlgItemText(dlg, MESSAGE_BOX_TEXT_CONTROL, text, sizeof text);
            boxes_.push_back(std::string(caption) + "|" + text);
            const int answer = answers_.empty() ? IDCANCEL : answers_.front();
            if (!answers_.empty()) answers_.pop_front();
            port::test::click(dlg, answer);
        });
        make_dialog();
    }
    void TearDown() override {
        if (dialog_ && dialog_->m_hWnd) dialog_->DestroyWindow();
        dialog_.reset();
        controller_.release();
        sr_db_test::TearDown();
    }
    void make_dialog() {
        dialog_.reset(new test_report_dialog(controller_.get()));
        dialog_->study = study_of(100);
        ASSERT_TRUE(dialog_->Create(report_dialog_class_nt::IDD));
        rec_ = pc::recording_of(port::com::control_dispatch(dialog_->report_control.m_hWnd).get());
        ASSERT_TRUE(rec_);
    }
    std::vector<std::string> calls() {
        std::vector<std::string> out;
        for (const auto& c : rec_->calls()) out.push_back(call_text(c));
        // Clearing here makes each use of calls() return just what happened since the one before.
        rec_->clear_calls();
        return out;
    }
    bool enabled(int id) {
        auto* b = dynamic_cast<CMultibutton*>(dialog_->GetDlgItem(id));
        // A missing button, or one of another class, also reads as disabled.
        return b && b->is_enabled();
    }
    // The template window's answer for "New": its first exam added, then
    // OK; or Cancel.
    void templates_answer(bool add) {
        // The handler runs while the template window is open, so it is installed before the
        // command that opens it. It works through the dialog's own members and picks the first
        // available row.
        display_.on_dialog(REPORT_TEMPLATE_TEMPLATE, [this, add](HWND dlg) {
            if (add) {
                dialog_->template_dialog->available_list.SetCurSel(0);
                dialog_->template_dialog->add_template_to_list();
            }
            port::test::click(dlg, add ? IDOK : IDCANCEL);
        });
    }
    // What starting the mode does once the station has switched to it.
    void show() {
        // A dialog that is not shown ignores study changes, so the flag is set first.
        dialog_->shown = 1;
        ASSERT_EQ(dialog_->do_internal_report(), 0);
    }
    std::string descriptions() { return rows("select description from norva_sr_report order by report_ref"); }

    port::test::display display_;
    ct_studies studies_;
    norva_ref_ptr<report_controller_class_nt> controller_;
    std::unique_ptr<test_report_dialog> dialog_;
    pc::recording_component* rec_ = nullptr;
    std::deque<int> answers_;
    std::vector<std::string> boxes_;
};

TEST_P(report_dialog, a_study_change_sets_up_the_control_once_and_the_link_goes_with_the_dialog) {
    // These calls were made while SetUp created the dialog, before a study was shown.
    const std::vector<std::string> init = calls();
    ASSERT_EQ(init.size(), 2u);
    const station_environment_class env(0, nullptr, false);
    EXPECT_EQ(init[0], "a(" + std::string(env.log_file.text()) + "," + std::to_string(env.log_level) + ")");
    EXPECT_EQ(init[1], "4(" + std::to_string(env.db_connection) + ",)");
    EXPECT_TRUE(controller_->dialog(0));
    EXPECT_FALSE(enabled(REPORT_SAVE_BUTTON));
    // The template window takes the dialog's font and scale.
    EXPECT_EQ(dialog_->template_dialog->dialog_font(), dialog_->dialog_font());
    EXPECT_EQ(dialog_->template_dialog->scale_x(), dialog_->scale_x());

    rq_log_capture cap;
    show();
    const std::string b = "srv\\sr\\";
    // The comparison fixes the order too: stylesheets first, then the cache folder, the base and
    // navigation paths, and last d(100), the study change, when the rest is in place.
    EXPECT_EQ(calls(), (std::vector<std::string>{
                           "6(" + b + "dicom_to_report.xsl)", "5(" + b + "report_to_dicom.xsl)",
                           "7(" + b + "report.xsl)", "8(" + b + "summary.xsl)", "9(" + b + "xhtml_to_report.xsl)",
                           "2(c:\\temp\\srcache\\)", "1(" + b + ")", "0(" + b + "navigation/)", "d(100)"}));
    EXPECT_EQ(dialog_->button_bits, REPORT_BIT_LIST);
    EXPECT_TRUE(enabled(REPORT_LIST_BUTTON));
    EXPECT_FALSE(enabled(REPORT_TEMPLATES_BUTTON));
    EXPECT_EQ(std::string(dialog_->current_report->path.c_str()), b + "cache\\");

    // The same study again, another screen's study or a hidden dialog: no call.
    EXPECT_EQ(dialog_->do_internal_report(), 0);
    EXPECT_TRUE(rq_logged(cap, 'D', "report_dialog_class_nt::do_internal_report: same study"));
    EXPECT_EQ(dialog_->display_study(3), 0);
    dialog_->study = study_of(101);
    dialog_->shown = 0;
    EXPECT_EQ(dialog_->display_study(0), 0);
    EXPECT_TRUE(calls().empty());

    // A refused study change is the control's code in the line.
    rec_->answer(0x6003000d, variant::i4(5));
    dialog_->shown = 1;
    // The study change is the call recorded as d(...). A nonzero answer to it counts as a refusal:
    // the log keeps the 5 and the caller gets -1.
    EXPECT_EQ(dialog_->display_study(0), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "report_dialog_class_nt::update_report: StudyChanged failed for study_ref 101, "
                                    "code is 5"));
    dialog_->study = study_tree_ref();
    EXPECT_EQ(dialog_->do_internal_report(), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "report_dialog_class_nt::do_internal_report: Study null"));

    // The controller's requests reach the dialog until it goes.
    rec_->answer(0x60030010, variant::text("<report/>"));
    dialog_->study = study_of(101);
    norva_string_class text;
    EXPECT_EQ(controller_->create_new_report(0, text), 0);
    EXPECT_EQ(std::string(text.text()), "<report/>");
    // Afterwards the controller's line is the one for a window that answers with a failure, not
    // the one for a screen with no window.
    dialog_->DestroyWindow();
    dialog_.reset();
    EXPECT_EQ(controller_->get_currently_displayed_report(0, text), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "report_controller_class_nt::get_currently_displayed_report: could not update "
                                    "currently displayed report."));
}

TEST_P(report_dialog, saves_are_described_existing_then_addendum_n_and_cancel_stores_nothing) {
    show();
    rec_->answer(0x60030012, variant::text("<report>first</report>"));
    rq_log_capture cap;
    answers_ = {IDCANCEL};
    // Cancelling is not an error: the click answers 0 and no row appears.
    EXPECT_EQ(dialog_->OnMultibuttonClick(REPORT_SAVE_BUTTON, 0), 0);
    EXPECT_TRUE(rq_logged(cap, 'D', "report_dialog_class_nt::save_report: save cancelled."));
    EXPECT_EQ(boxes_, std::vector<std::string>{"Save Report|Continue with save?"});
    EXPECT_EQ(descriptions(), "");

    // A new report between stores, its template window cancelled: the view
    // button stays disabled and Save and Print with it.
    for (int i = 0; i < 3; ++i) {
        // Round 0 stores the report that show() left current; rounds 1 and 2 start a new one
        // first. The rows then read Existing, Addendum 1 and Addendum 2, the number being that of
        // the reports stored before.
        SCOPED_TRACE(i);
        if (i > 0) {
            templates_answer(false);
            dialog_->OnReportListCommand(REPORT_MENU_NEW);
            EXPECT_FALSE(enabled(REPORT_VIEW_BUTTON));
            EXPECT_FALSE(enabled(REPORT_SAVE_BUTTON));
            EXPECT_TRUE(enabled(REPORT_TEMPLATES_BUTTON));
        }
        answers_ = {IDOK};
        EXPECT_EQ(dialog_->save_report(), 0);
        EXPECT_EQ(dialog_->existing_report, 1);
        EXPECT_TRUE(enabled(REPORT_SAVE_BUTTON));
        // The detail view keeps Print disabled.
        EXPECT_EQ(dialog_->view_mode, 0);
        EXPECT_FALSE(enabled(REPORT_PRINT_BUTTON));
    }
    EXPECT_EQ(descriptions(), "Existing\nAddendum 1\nAddendum 2\n");
    const std::string name = dialog_->current_report->name.c_str();
    EXPECT_EQ(rq_read_file(cached(name)), "<report>first</report>");

    // A refused store shows its box and keeps the report new.
    refuse_inserts("norva_sr_report", "new.study_ref = 100");
    templates_answer(false);
    dialog_->OnReportListCommand(REPORT_MENU_NEW);
    boxes_.clear();
    // The first OK confirms the save and the second closes the box about the failure, which comes
    // from the insert that the database now refuses.
    answers_ = {IDOK, IDOK};
    EXPECT_EQ(dialog_->save_report(), -1);
    EXPECT_EQ(boxes_, (std::vector<std::string>{"Save Report|Continue with save?", "Save Report|Changes not saved."}));
    EXPECT_TRUE(rq_logged(cap, 'E', "report_dialog_class_nt::save_report: could not store report."));
    EXPECT_EQ(dialog_->existing_report, 0);
}

TEST_P(report_dialog, the_list_holds_a_hundred_reports_and_new_reports_take_their_exams) {
    // Keys run from 1 to 101 and descriptions from R0 to R100. The names are the keys in hex, so
    // key 11 is 0000000B.xml. Only rows are made here, no files.
    for (int i = 0; i < 101; ++i) {
        char sql[256];
        std::snprintf(sql, sizeof sql,
                      "insert into norva_sr_report (report_ref, study_ref, config_ref, description, object_id, "
                      "object_name, object_format) values (%d, 100, 1, 'R%d', '', '%08X.xml', 'XML')",
                      i + 1, i, i + 1);
        ASSERT_EQ(run_sql(sql), 0);
    }
    show();
    EXPECT_EQ(dialog_->fill_report_list(), 100);
    // New takes position 0 and a hundred reports follow, so R100 is left out.
    ASSERT_EQ(GetMenuItemCount(dialog_->report_list_menu), 101);
    const struct {
        int position;
        UINT id;
        const char* label;
    } items[] = {{0, REPORT_MENU_NEW, "New"}, {1, REPORT_MENU_FIRST, "R0"}, {100, REPORT_MENU_LAST, "R99"}};
    for (const auto& item : items) {
        char label[32] = "";
        GetMenuString(dialog_->report_list_menu, static_cast<UINT>(item.position), label, sizeof label, MF_BYPOSITION);
        EXPECT_EQ(GetMenuItemID(dialog_->report_list_menu, item.position), item.id);
        EXPECT_STREQ(label, item.label);
    }

    // A stored report picked whose file is gone: logged, the dialog usable.
    rq_log_capture cap;
    // The menu commands count from REPORT_MENU_FIRST, so adding 1 picks R1. It becomes the current
    // report although its file cannot be read, and the menu is empty after the pick.
    dialog_->OnReportListCommand(REPORT_MENU_FIRST + 1);
    EXPECT_TRUE(rq_logged(cap, 'E', "report_dialog_class_nt::OnReportListCommand: could not retrieve report."));
    EXPECT_EQ(std::string(dialog_->current_report->description.text()), "R1");
    EXPECT_EQ(GetMenuItemCount(dialog_->report_list_menu), 0);
    // Removing asks with the description; Cancel removes nothing.
    answers_ = {IDCANCEL};
    EXPECT_EQ(dialog_->OnMultibuttonClick(REPORT_REMOVE_COMMAND, 0), 0);
    EXPECT_EQ(boxes_, std::vector<std::string>{"Structured Report|Are you sure you want to delete the report 'R1' ?"});
    EXPECT_EQ(rows("select count(*) from norva_sr_report"), "101\n");

    // "New" with an exam added: AddExam for the others, SyncExam for it,
    // and the exams' buttons enabled.
    calls();
    templates_answer(true);
    dialog_->OnReportListCommand(REPORT_MENU_NEW);
    const std::vector<std::string> made = calls();
    const std::vector<std::string> tail(made.end() - 3, made.end());
    // Exam 3, the one SetUp added, is first in the template list and is synchronised by 1d; exam 1
    // from the loaded schema is added by 1e.
    EXPECT_EQ(tail, (std::vector<std::string>{"1e(1)", "1d(3)", "15()"}));
    EXPECT_EQ(dialog_->button_bits & REPORT_BITS_EXAMS, REPORT_BITS_EXAMS);
    EXPECT_TRUE(enabled(REPORT_VIEW_BUTTON));
    EXPECT_EQ(dialog_->current_report->exams.count(), 1);
}

TEST_P(report_dialog, the_views_set_the_title_and_print_follows_the_view) {
    show();
    const struct {
        int32_t state, bits;
        DISPID fails;
        int32_t view;
        const char* title;
        bool print;
        const char* line;
    } cases[] = {
        {0, REPORT_BITS_EXAMS, 0, 0, "Structured Report - Detail View", false, nullptr},
        {1, REPORT_BITS_EXAMS, 0, 1, "Structured Report - Summary View", true, nullptr},
        {2, REPORT_BITS_EXAMS, 0, 2, "Structured Report - Read Only View", true, nullptr},
        // Without the detail bit the first state reads only.
        {0, 0x18, 0, 2, "Structured Report - Read Only View", true, nullptr},
        {1, REPORT_BITS_EXAMS, 0x60030016, 1, "Structured Report - Summary View", false,
         "report_dialog_class_nt::display: could not view summary."},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.title);
        rq_log_capture cap;
        if (k.fails) rec_->answer(k.fails, variant::i4(1));
        // Set directly, which spares the case from building a report with exams for each row.
        dialog_->button_bits = k.bits;
        dialog_->OnMultibuttonClick(REPORT_VIEW_BUTTON, k.state);
        EXPECT_EQ(dialog_->view_mode, k.view);
        char title[64] = "";
        GetWindowText(dialog_->m_hWnd, title, sizeof title);
        EXPECT_STREQ(title, k.title);
        EXPECT_EQ(enabled(REPORT_PRINT_BUTTON), k.print);
        if (k.line) {
            EXPECT_TRUE(rq_logged(cap, 'E', k.line));
            // A view that fails strips the buttons back to the list alone, and Print stays off
            // although the summary view would otherwise allow it.
            EXPECT_EQ(dialog_->button_bits, REPORT_BIT_LIST);
        }
    }
    rq_log_capture cap;
    // The control's code appears in the log line only; the caller sees -1.
    rec_->answer(0x60030022, variant::i4(7));
    EXPECT_EQ(dialog_->print_report(), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "report_dialog_class_nt::print_report: error printing , code is 7"));
}

TEST_P(report_dialog, a_found_object_is_copied_into_the_cache_and_pointed_at) {
    show();
    const std::string url = make_picture("chest.jpg", "JPEGBYTES");
    const struct {
        std::string value;
        long answer;
        bool inserted;
        const char* line;
    } cases[] = {
        {url, 0, true, nullptr},
        {url, 3, true, "report_dialog_class_nt::OnBinDataFound: could not modify report element: id=e1, "
                       "attributeName=src, attributeValue=" },
        // Nothing outside the root folder is copied.
        {"file:///../../etc/passwd", 0, false, "report_dialog_class_nt::OnBinDataFound: could not copy referenced "
                                              "object to cache."},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.value);
        rq_log_capture cap;
        calls();
        rec_->answer(0x60030025, variant::i4(k.answer));
        variant args[] = {variant::text("JPG"), variant::text("e1"), variant::text("src"), variant::text(k.value)};
        // The event itself succeeds in all three rows; a failed copy or a refusing control shows
        // up in the log and not in the event's result.
        ASSERT_EQ(rec_->fire(C_ZeltoReportSB::BinDataFound, args, 4), S_OK);
        const std::vector<std::string> made = calls();
        // The control is told about a new source only after the copy has worked, so the path
        // outside the root causes no call.
        ASSERT_EQ(made.size(), k.inserted ? 1u : 0u);
        // A control that refuses gives an error line, a failed copy a debug line.
        if (k.line) EXPECT_TRUE(rq_logged(cap, k.answer ? 'E' : 'D', k.line));
        if (!k.inserted) continue;
        const std::string prefix = "25(e1,src,c:\\sr\\cache\\";
        ASSERT_EQ(made[0].substr(0, prefix.size()), prefix);
        // The recorded text ends with the closing bracket, and the - 1 drops it, which leaves the
        // bare file name.
        const std::string name = made[0].substr(prefix.size(), made[0].size() - prefix.size() - 1);
        EXPECT_EQ(rq_read_file(cached(name)), "JPEGBYTES");
    }
    // Two, because the copy refused by the control in the second row stays on the report, while
    // the third was never added.
    EXPECT_EQ(dialog_->current_report->referenced_objects.count(), 2);
}

TEST_P(report_dialog, the_buttons_stand_where_the_button_size_puts_them) {
    const struct {
        int32_t s;
        int32_t left[REPORT_BUTTON_COUNT];
    } cases[] = {{40, {20, 70, 125, 180, 235}}, {70, {20, 100, 185, 270, 355}}};
    // The second button stands size + 10 after the first and the others size + 15 apart: with 40
    // the steps are 50 and then 55, with 70 they are 80 and then 85.
    for (const auto& k : cases) {
        report_button_row rows[REPORT_BUTTON_COUNT];
        report_dialog_buttons(k.s, rows);
        for (int i = 0; i < REPORT_BUTTON_COUNT; ++i) EXPECT_EQ(rows[i].left, k.left[i]) << k.s << " " << i;
    }
    // The dialog on the display was laid out with the station's size, so its windows are compared
    // with a layout computed from the same value.
    const int32_t s = get_display_station().config().button_size();
    report_button_row rows[REPORT_BUTTON_COUNT];
    report_dialog_buttons(s, rows);
    for (const report_button_row& b : rows) {
        SCOPED_TRACE(b.id);
        HWND h = GetDlgItem(dialog_->m_hWnd, b.id);
        ASSERT_TRUE(h);
        RECT r{};
        GetWindowRect(h, &r);
        POINT at{r.left, r.top};
        ScreenToClient(dialog_->m_hWnd, &at);
        EXPECT_EQ(at.x, b.left);
        EXPECT_EQ(at.y, 5);
    }
    RECT client{}, control{};
    GetClientRect(dialog_->m_hWnd, &client);
    GetWindowRect(dialog_->report_control.m_hWnd, &control);
    POINT at{control.left, control.top};
    ScreenToClient(dialog_->m_hWnd, &at);
    EXPECT_EQ(at.x, 2);
    EXPECT_EQ(at.y, s + 20);
    // Two pixels stay free on either side, while the height runs to the bottom edge: with a button
    // size of 40 the control starts at 60.
    EXPECT_EQ(control.right - control.left, client.right - 4);
    EXPECT_EQ(control.bottom - control.top, client.bottom - (s + 20));
}

INSTANTIATE_TEST_SUITE_P(Databases, report_dialog, ::testing::Values("sqlite", "pg"));

}  // namespace
