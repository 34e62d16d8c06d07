// The report and waveform pages and the hospital report pages over a
// worklist of attribute rows on both databases: the URLs they build (host
// file, masks, values encoded and cut), their captions, the previous report
// chosen by the user's study order and screens, the broker host read with
// every value bound, and the pages kept per screen and closed on changes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <memory>
#include <string>

#include "port/core/paths.h"
#include "shell/seam/access_control.h"
#include "tests/shell/seam/all_rights.h"
#include "tests/support/http_peer.h"
#include "tests/tools/main_window/worklist_fixture.h"
#include "tools/web_pages/his_report_dialog.h"
#include "tools/web_pages/page_display.h"
#include "tools/web_pages/servlet_page_dialog.h"

namespace {

using namespace port::win;
using main_window_test::study_values;

// Fixed tail that the expected report addresses end in. The tests compare whole URLs, so both the
// order and the values of these parameters are pinned, including the empty format.
const std::string k_suffix = "&format=&bg=404040&txt=FFFFFF&htxt=FFFFFF&l=00FFFF&al=00FFFF&vl=00FFFF&pt=10";

// Every right but the features named.
class rights_without : public rq_all_rights {
public:
    explicit rights_without(std::string feature) : feature_(std::move(feature)) {}
    // The withheld feature is reported as a successful lookup with a word of 0, not as an error,
    // so the pages take their "no right" path and not their failure path. The level isn't looked
    // at: the feature is withheld at whatever level it is asked for.
    int get_feature_word(norva_database_class* db, const char* level, const char* feature, int32_t* word) override {
        if (feature_ == feature) {
            *word = 0;
            return 0;
        }
        return rq_all_rights::get_feature_word(db, level, feature, word);
    }

private:
    std::string feature_;
};

// The two-screen display on real time. One test waits for an answer from a separate HTTP server,
// which simulated time would not wait for; five seconds is the stall limit.
port::test::display_options real_clock_two_screens() {
    port::test::display_options o = seam_test::two_screens();
    o.virtual_clock = false;
    o.stall_after = std::chrono::milliseconds(5000);
    return o;
}

// Holds one report page and one hospital report controller, both made on first use, over a
// worklist and a temporary root folder. Tests steer the pages through selected_, the user profile
// and the hooks of the web page display, then send the window messages the station would send.
// SetUp changes state that outlives the fixture, namely the root folder, the display hooks and the
// station's configuration, and TearDown puts it back.
class PageWindows : public main_window_test::worklist_fixture {
protected:
    PageWindows() : worklist_fixture(real_clock_two_screens()) {}
    void SetUp() override {
        worklist_fixture::SetUp();
        // A skip or fatal failure in the base SetUp only leaves that function, so it has to be
        // tested here. Returning early leaves rights_ null, which TearDown reads as "configuration
        // never saved".
        if (IsSkipped() || HasFatalFailure()) return;
        port::set_root_folder(root_.path());
        // mkdir makes one level at a time, so c must exist before c/zelto.
        mkdir((root_.path() + "/c").c_str(), 0700);
        mkdir((root_.path() + "/c/zelto").c_str(), 0700);
        host_file("127.0.0.1:8080\n");
        reset_web_page_display();
        // Answers from selected_ at the time of the call, so a test changes a screen's study just
        // by assigning the map. A screen without an entry gives -1 and leaves out alone. The hook
        // captures this fixture, which is why TearDown resets the display before the fixture goes.
        the_web_page_display().get_selected_study_tree_for_screen = [this](int32_t screen, study_tree_ref& out) {
            auto it = selected_.find(screen);
            if (it == selected_.end()) return -1;
            out = it->second;
            return 0;
        };
        rights_ = std::make_unique<rq_all_rights>();
        current_user_profile()->prev_report = 1;
        current_user_profile()->clinical_info = 0;
        // Starting order for the tests; those that depend on the order set "L" or "R" themselves.
        current_user_profile()->study_order = "L";
        ae_config_class& config = get_display_station().config();
        // Kept for TearDown, because the configuration belongs to the display station and not to
        // this fixture.
        saved_host_ = config.broker_host;
        saved_mask_ = config.broker_http_report_mask;
        config.broker_host = "fallback:9";
        config.broker_http_report_mask = "http://{SERVER}/his?p={PATIENT_ID}&a={ACCESSION_NUMBER}";
    }
    void TearDown() override {
        // The report page is a raw pointer because destroying its window deletes the object. A
        // delete here, or a unique_ptr, would free it twice.
        if (report_ && report_->m_hWnd) report_->DestroyWindow();  // deletes it
        report_ = nullptr;
        his_.reset();
        // Non-null only if SetUp went past its early return, so the saved values are real. Without
        // this test a skipped run would write empty strings into the configuration.
        if (rights_) {
            get_display_station().config().broker_host = saved_host_;
            get_display_station().config().broker_http_report_mask = saved_mask_;
        }
        rights_.reset();
        reset_web_page_display();
        port::set_root_folder("");
        // The base goes last, after the windows, rights and hooks set up on top of it.
        worklist_fixture::TearDown();
    }
    // Writes the bytes as given, line ends included, so that a test can check how they are
    // trimmed. The c/zelto folder must exist already.
    void host_file(const std::string& bytes) {
        ASSERT_TRUE(rq_write_file(root_.path() + "/c/zelto/report_servlet_host.txt", bytes));
    }
    // The same page is returned for the whole test, so its URL, caption and visibility carry over
    // from one step to the next. Steps that must see a change first set a known state.
    report_servlet_dialog_class* report() {
        if (!report_) {
            report_ = new report_servlet_dialog_class;
            report_->set_dialog_name("report_servlet_dialog_class");
            EXPECT_EQ(report_->create_and_register_dialog_on_demand(web_page_template, nullptr, 1), 0);
        }
        return report_;
    }
    // Unlike the report page, the controller is owned here and is destroyed by his_.reset() in
    // TearDown.
    his_report_controller_dialog_class& his() {
        if (!his_) {
            his_ = std::make_unique<his_report_controller_dialog_class>();
            EXPECT_EQ(his_->create_and_register_dialog_on_demand(web_page_template, nullptr, 1), 0);
        }
        return *his_;
    }
    // A patient "P1" with studies of those accessions and statuses, shown.
    std::vector<study_tree_ref> patient_with(std::initializer_list<std::pair<const char*, const char*>> studies) {
        // The studies are returned in the order they are listed, so s[1] in a test is the second
        // pair. They share one date, which leaves accession and status to tell them apart.
        patient_tree_ref p = add_patient("Doe^Jane", "P1");
        std::vector<study_tree_ref> out;
        for (const auto& s : studies) {
            study_values v;
            v.accession = s.first;
            v.status = s.second;
            v.date = "20240131";
            out.push_back(add_study(p, v));
        }
        // Shows the patient at index 0, so this helper suits a test whose first patient is the one
        // it adds. It comes after the studies are in place, so the patient is shown complete.
        controller_->set_current_patient(0);
        return out;
    }
    // A page that doesn't exist reads as "(none)", so a comparison fails with a readable text
    // instead of following a null pointer.
    static std::string url_of(his_report_dialog_class* page) { return page ? page->current_url().str() : "(none)"; }

    rq_temp_dir root_;
    std::unique_ptr<rq_all_rights> rights_;
    // Screen number to the study selected on it; a missing key means that nothing is selected
    // there.
    std::map<int32_t, study_tree_ref> selected_;
    report_servlet_dialog_class* report_ = nullptr;
    std::unique_ptr<his_report_controller_dialog_class> his_;
    norva_string_class saved_host_, saved_mask_;
};

TEST_P(PageWindows, the_report_page_url_and_caption_from_the_host_file_and_the_study) {
    // Longer than the 127 characters the page keeps, so both the URL and the caption must show the
    // cut.
    const std::string long_accession(200, 'x');
    // The accession is percent-encoded in the URL but plain in the caption: "A 1&x#" becomes
    // A%201%26x%23 in the one and stays as it is in the other. A date of eight digits is shown as
    // day/month/year, 20240131 as 31/01/2024; "2024" is too short and leaves its place empty,
    // hence four spaces in a row. A null host means no file, and an empty one a file that is too
    // long.
    const struct {
        const char* host;
        std::string accession;
        const char* date;
        int result;
        std::string url;      // "" when no page is asked for
        std::string caption;
    } rows[] = {
        {"127.0.0.1:8080\n", "A1", "20240131", 0,
         "http://127.0.0.1:8080/ReportServlet?patient_id=P1&accession_number=A1" + k_suffix,
         "Structured Data:  31/01/2024  A1"},
        {"127.0.0.1:8080 \r\n", "A 1&x#", "2024", 0,
         "http://127.0.0.1:8080/ReportServlet?patient_id=P1&accession_number=A%201%26x%23" + k_suffix,
         "Structured Data:    A 1&x#"},
        {"h:1", long_accession, "20240131", 0,
         "http://h:1/ReportServlet?patient_id=P1&accession_number=" + long_accession.substr(0, 127) + k_suffix,
         "Structured Data:  31/01/2024  " + long_accession.substr(0, 127)},
        {nullptr, "A1", "20240131", -1, "", ""},
        {"", "A1", "20240131", -1, "", ""},  // 100 bytes below
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.host ? r.host : "no host file");
        const std::string path = root_.path() + "/c/zelto/report_servlet_host.txt";
        // SetUp and the earlier rows leave a file behind. Without the removal, the row for a
        // missing file would read the previous row's host.
        unlink(path.c_str());
        if (r.host && *r.host) host_file(r.host);
        if (r.host && !*r.host) host_file(std::string(100, 'h'));
        // Taken before the call because a failure must leave the page where it was. For the first
        // failing row that is the address with the cut accession, not an empty one.
        const std::string before = report()->current_url().str();
        rq_log_capture log;
        EXPECT_EQ(report()->do_report_servlet_internal("P1", r.accession.c_str(), r.date), r.result);
        if (r.url.empty()) {
            EXPECT_EQ(report()->current_url().str(), before) << "no page";
            EXPECT_TRUE(log.contains("host:port file")) << log.text();
            continue;
        }
        EXPECT_EQ(report()->current_url().str(), r.url);
        EXPECT_EQ(report()->page_caption().str(), r.caption);
        // The longest caption expected is 157 characters, 30 of fixed text and date plus 127 of
        // accession, so GetWindowText doesn't cut it.
        char caption[300] = "";
        GetWindowText(report()->m_hWnd, caption, sizeof caption);
        EXPECT_EQ(std::string(caption), r.caption);
        EXPECT_TRUE(IsWindowVisible(report()->m_hWnd));
    }
}

TEST_P(PageWindows, the_report_pages_show_message_the_rights_and_the_changes_that_hide_it) {
    // No patient shown: logged and consumed, no page.
    {
        rq_log_capture log;
        // The message carries the addresses of these texts as integers, so the strings must be
        // named variables that outlive the call.
        std::string accession = "A9", date = "20240131";
        shell_word words[3] = {0, reinterpret_cast<shell_word>(accession.c_str()),
                               reinterpret_cast<shell_word>(date.c_str())};
        // The result 1 says the signal was handled, even though no page came of it.
        EXPECT_EQ(report()->OnShowReportSignal(words, 3), 1);
        EXPECT_TRUE(log.contains(":receiving report signal, but no patients displayed")) << log.text();
        EXPECT_EQ(report()->current_url().str(), "");
    }
    patient_with({{"A1", "R"}});
    // "B&2" is not an accession of the patient shown, whose only study is A1. The URL must
    // therefore take the accession from the message and the identifier P1 from the patient.
    std::string accession = "B&2", date = "20240131";
    shell_word words[3] = {0, reinterpret_cast<shell_word>(accession.c_str()),
                           reinterpret_cast<shell_word>(date.c_str())};
    // WPARAM is the address of the word array and LPARAM the number of words in it.
    EXPECT_EQ(SendMessage(report()->m_hWnd, show_report_message, reinterpret_cast<WPARAM>(words), 3), 1);
    EXPECT_EQ(report()->current_url().str(),
              "http://127.0.0.1:8080/ReportServlet?patient_id=P1&accession_number=B%262" + k_suffix);
    EXPECT_TRUE(IsWindowVisible(report()->m_hWnd));
    for (UINT message : {new_study_message, format_change_start_message, cleanup_for_exit_message}) {
        // Shown again for each message; otherwise the first one would hide the window and the
        // other two would pass without doing anything.
        report()->ShowWindow(SW_SHOW);
        SendMessage(report()->m_hWnd, message, 0, 0);
        EXPECT_FALSE(IsWindowVisible(report()->m_hWnd)) << message;
    }
    // Without the right: hidden, no page asked for, no failure.
    rights_.reset();
    // The old object is reset before this line because a plain assignment would build the new one
    // first and destroy the old one after it, so that both would exist for a moment.
    rights_ = std::make_unique<rights_without>("FEATURE_2256");
    report()->ShowWindow(SW_SHOW);
    // A missing right is not a failure, hence 0. The window was shown just before, so finding it
    // hidden proves that this call hid it.
    EXPECT_EQ(report()->do_report_servlet_internal("P1", "C3", "20240131"), 0);
    EXPECT_FALSE(IsWindowVisible(report()->m_hWnd));
    EXPECT_EQ(report()->current_url().str().find("C3"), std::string::npos);
}

TEST_P(PageWindows, the_previous_report_follows_the_study_order_and_the_screens) {
    // With "L" the second study is the previous one; with "R" it is the second from the end. Four
    // studies give S2 and S3, two give S2 and S1, and a single study has no previous one. The page
    // goes to the last screen, 1 of two or 0 of one. On a single screen, clinical = 1 suppresses
    // it. The screen column is read only in rows that show a page.
    const struct {
        int studies;
        const char* order;
        int32_t screens;
        int32_t clinical;
        const char* shown;  // accession, or "" for none
        int32_t screen;
    } rows[] = {
        {4, "L", 2, 0, "S2", 1}, {4, "R", 2, 0, "S3", 1}, {2, "L", 2, 0, "S2", 1}, {2, "R", 2, 0, "S1", 1},
        {4, "L", 1, 1, "", 0},   {4, "L", 1, 0, "S2", 0}, {1, "L", 2, 0, "", 1},
    };
    // Each row adds another patient, and this index follows along so that the row's own patient is
    // the one shown. All of them have the same name and identifier.
    int patient = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.studies) + r.order + std::to_string(r.screens) + std::to_string(r.clinical));
        patient_tree_ref p = add_patient("Doe^Jane", "P1");
        for (int s = 1; s <= r.studies; ++s) {
            study_values v;
            const std::string accession = "S" + std::to_string(s);
            v.accession = accession.c_str();
            v.status = "R";
            add_study(p, v);
        }
        controller_->set_current_patient(patient++);
        the_web_page_display().screen_count = [&r] { return r.screens; };
        current_user_profile()->study_order = r.order;
        current_user_profile()->clinical_info = r.clinical;
        // Clears what the row before left behind. Several rows expect S2, so an old address could
        // otherwise pass for a new one, and the rows that expect nothing need a known address and
        // a hidden window to compare with.
        report()->set_page_context("", "");
        report()->show_web_page("about:blank");
        report()->ShowWindow(SW_HIDE);
        SendMessage(report()->m_hWnd, patient_change_end_message, 0, 0);
        if (*r.shown) {
            // The closing "&" makes the match cover the whole accession, so S2 would not be found
            // in S20.
            EXPECT_NE(report()->current_url().str().find(std::string("accession_number=") + r.shown + "&"),
                      std::string::npos)
                << report()->current_url().str();
            EXPECT_EQ(report()->screen_number, r.screen);
            EXPECT_TRUE(IsWindowVisible(report()->m_hWnd));
        } else {
            EXPECT_EQ(report()->current_url().str(), "about:blank");
            EXPECT_FALSE(IsWindowVisible(report()->m_hWnd));
        }
    }
    // The feature off and the page hidden: nothing.
    current_user_profile()->prev_report = 0;
    // Two screens and clinical_info still 0 from the last row would allow a page, so only
    // prev_report being 0 and the window being hidden can hold it back. The last row, which shows
    // nothing, left the window hidden.
    the_web_page_display().screen_count = [] { return 2; };
    report()->show_web_page("about:blank");
    EXPECT_EQ(report()->OnNewPatient(), 0);
    EXPECT_EQ(report()->current_url().str(), "about:blank");
}

TEST_P(PageWindows, the_broker_host_by_study_and_by_accession_with_every_value_bound) {
    // The rows chain from a study to a host. Study 900 has a series from station CT1, whose
    // his_ae_title HIS_A is the title of qeb_ae 40, and the service with ae_ref 40 has the host
    // broker-a:80. MR1 leads through HIS_B to broker-b:80 in the same way.
    ASSERT_EQ(run_sql("insert into qeb_ae (ae_ref, ae_title) values (40, 'HIS_A')"), 0);
    ASSERT_EQ(run_sql("insert into qeb_ae (ae_ref, ae_title) values (41, 'HIS_B')"), 0);
    ASSERT_EQ(run_sql("insert into qeb_service (service_ref, ae_ref, host) values (40, 40, 'broker-a:80')"), 0);
    ASSERT_EQ(run_sql("insert into qeb_service (service_ref, ae_ref, host) values (41, 41, 'broker-b:80')"), 0);
    ASSERT_EQ(run_sql("insert into dare_station (station_ref, station_name, department_ref, his_ae_title) "
                      "values (40, 'CT1', 5, 'HIS_A')"),
              0);
    ASSERT_EQ(run_sql("insert into dare_station (station_ref, station_name, department_ref, his_ae_title) "
                      "values (41, 'MR1', 7, 'HIS_B')"),
              0);
    // Study 900 of department 5 from CT1; study 901 of department 1 from MR1
    // (department 7): found only through department 1; 902 from nowhere.
    ASSERT_EQ(run_sql("insert into dare_study (study_ref, department_ref, accession_number, study_date) "
                      "values (900, 5, 'O''Brien 1', '2024''01')"),
              0);
    // MR1 is in department 7 and the study in department 1, so the departments differ and the
    // broker must still be found.
    ASSERT_EQ(run_sql("insert into dare_study (study_ref, department_ref, accession_number, study_date) "
                      "values (901, 1, 'A2', '20240102')"),
              0);
    ASSERT_EQ(run_sql("insert into dare_study (study_ref, department_ref, accession_number, study_date) "
                      "values (904, 9, 'A4', '20240104')"),
              0);
    ASSERT_EQ(run_sql("insert into dare_series (series_ref, study_ref, station_name) values (900, 900, 'CT1')"), 0);
    ASSERT_EQ(run_sql("insert into dare_series (series_ref, study_ref, station_name) values (901, 901, 'MR1')"), 0);
    // Has neither a dare_study row nor a dare_station row named XX, so both ways of looking it up
    // must fail.
    ASSERT_EQ(run_sql("insert into dare_series (series_ref, study_ref, station_name) values (902, 902, 'XX')"), 0);
    ASSERT_EQ(run_sql("insert into dare_series (series_ref, study_ref, station_name) values (904, 904, 'CT1')"), 0);
    // The texts here are the stored values: the doubled quote in the SQL literal 'O''Brien 1'
    // stands for a single one. The quotes in accession and date check that a value containing one
    // still finds its row.
    const struct {
        int32_t ref;
        const char* accession;
        const char* date;
        int result;
        const char* host;
    } rows[] = {
        {900, "O'Brien 1", "2024'01", 0, "broker-a:80"},
        {901, "A2", "20240102", 0, "broker-b:80"},
        {902, "none", "none", -1, ""},
        // Study 904 comes from CT1 but belongs to department 9: another
        // study of CT1's department must not lend it its broker.
        {904, "A4", "20240104", -1, ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.ref);
        rq_log_capture quiet;
        // New strings for each row and each lookup, so a host found earlier can't stand in for one
        // that was not found. The two overloads, by study_ref and by accession with date, must
        // agree.
        norva_string_class by_ref, by_accession;
        EXPECT_EQ(his_report_controller_dialog_class::get_broker_host(r.ref, by_ref), r.result);
        EXPECT_EQ(his_report_controller_dialog_class::get_broker_host(r.accession, r.date, by_accession), r.result);
        if (r.result == 0) {
            EXPECT_EQ(by_ref.str(), r.host);
            EXPECT_EQ(by_accession.str(), r.host);
        }
    }
    // "' or '1'='1" finds nothing: the value is bound, never part of the text.
    norva_string_class host;
    rq_log_capture quiet;
    EXPECT_EQ(his_report_controller_dialog_class::get_broker_host("' or '1'='1", "' or '1'='1", host), -1);
}

TEST_P(PageWindows, hospital_report_pages_per_screen_and_their_rights) {
    // Two studies of status R stand between two of status N. Coming from the left the first R is
    // "R 2" and from the right it is "R&3", so the two study orders give different answers further
    // down.
    std::vector<study_tree_ref> s = patient_with({{"N1", "N"}, {"R 2", "R"}, {"R&3", "R"}, {"N4", "N"}});
    // Study mode 0 on two screens: a page on each screen whose study has
    // category 2 (the study's own broker unknown: the configured host).
    selected_ = {{0, s[1]}, {1, s[2]}};
    controller_->store_study_mode(0);
    {
        rq_log_capture quiet;
        EXPECT_EQ(SendMessage(his().m_hWnd, patient_change_end_message, 0, 0), 1);
    }
    // The space becomes %20 and the digit 2 follows it, hence R%202; "R&3" gives R%263 likewise.
    EXPECT_EQ(url_of(his().page(0)), "http://fallback:9/his?p=P1&a=R%202");
    EXPECT_EQ(url_of(his().page(1)), "http://fallback:9/his?p=P1&a=R%263");
    EXPECT_TRUE(IsWindowVisible(his().page(1)->m_hWnd));
    // Each page is the controller's: owned by its window.
    for (int32_t screen : {0, 1}) {
        // Either relation will do: GetParent gives the parent of a child window, GetWindow with
        // GW_OWNER the owner of a top-level one.
        const HWND page = his().page(screen)->m_hWnd;
        EXPECT_TRUE(GetParent(page) == his().m_hWnd || GetWindow(page, GW_OWNER) == his().m_hWnd) << screen;
    }
    // A redisplay of one screen keeping its studies keeps them; another
    // closes them.
    shell_word keep[2] = {1, 1};
    // The second word decides: 1 keeps the pages and 0, in the next message, closes them on both
    // screens. LPARAM is again the number of words.
    SendMessage(his().m_hWnd, format_change_start_message, reinterpret_cast<WPARAM>(keep), 2);
    EXPECT_NE(his().page(0), nullptr);
    shell_word other[2] = {1, 0};
    SendMessage(his().m_hWnd, format_change_start_message, reinterpret_cast<WPARAM>(other), 2);
    EXPECT_EQ(his().page(0), nullptr);
    EXPECT_EQ(his().page(1), nullptr);

    // Two screens per study, the study on screen 0 undictated: the first
    // other study in study order, on screen 1.
    controller_->store_study_mode(1);
    // One study fills both screens, so both entries name N1.
    selected_ = {{0, s[0]}, {1, s[0]}};
    for (const char* order : {"L", "R"}) {
        current_user_profile()->study_order = order;
        rq_log_capture quiet;
        SendMessage(his().m_hWnd, patient_change_end_message, 0, 0);
        EXPECT_EQ(his().page(0), nullptr);
        // With "L" the search passes over N1 and stops at "R 2"; with "R" it passes over N4 and
        // stops at "R&3". Screen 0 gets no page in either case.
        EXPECT_EQ(url_of(his().page(1)), std::string("http://fallback:9/his?p=P1&a=") + (*order == 'L' ? "R%202" : "R%263"));
    }
    // A page closed by its window tells the controller.
    HWND page = his().page(1)->m_hWnd;
    // The handle was copied out beforehand because the controller drops the page on closing, after
    // which page(1) is null and can't be asked for its window.
    SendMessage(page, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(page));
    EXPECT_EQ(his().page(1), nullptr);

    // Without the right for mode 61: nothing made, success.
    rights_.reset();
    rights_ = std::make_unique<rights_without>("FEATURE_2059");
    rq_log_capture log;
    // The host is passed in, so no broker lookup can be the reason that no page appears; the
    // missing right alone decides.
    EXPECT_EQ(his().assign_his_report_to_dialog("P1", "A1", "20240131", "h"), 0);
    EXPECT_EQ(his().page(his().target_screen()), nullptr);
    EXPECT_TRUE(log.contains(": User does not have privileges to view HIS report")) << log.text();
}

TEST_P(PageWindows, no_dictated_study_and_a_report_asked_for_a_study_not_shown) {
    std::vector<study_tree_ref> s = patient_with({{"N1", "N"}, {"N2", "N"}});
    controller_->store_study_mode(1);
    selected_ = {{0, s[0]}, {1, s[0]}};
    {
        rq_log_capture log;
        // Finding nothing to report on still counts as handled, hence 1 and not an error.
        EXPECT_EQ(SendMessage(his().m_hWnd, patient_change_end_message, 0, 0), 1);
        EXPECT_TRUE(log.contains(": No dictated studies in worklist")) << log.text();
    }
    EXPECT_EQ(his().page(0), nullptr);
    EXPECT_EQ(his().page(1), nullptr);
    // The study list asks for a study no patient shown holds: the current
    // patient's identifier with the record's accession.
    std::string accession = "Z&9", date = "20230101";
    // The first word is the study's reference, here one that none of the patient's studies has.
    // The accession and the date come with it in the same message.
    shell_word words[3] = {4242, reinterpret_cast<shell_word>(accession.c_str()),
                           reinterpret_cast<shell_word>(date.c_str())};
    rq_log_capture quiet;
    EXPECT_EQ(SendMessage(his().m_hWnd, show_his_report_message, reinterpret_cast<WPARAM>(words), 3), 1);
    EXPECT_EQ(url_of(his().page(his().target_screen())), "http://fallback:9/his?p=P1&a=Z%269");
    // A new patient closes the page, so a report on the patient before can't stay on the screen.
    SendMessage(his().m_hWnd, new_patient_message, 0, 0);
    EXPECT_EQ(his().page(his().target_screen()), nullptr);
}

TEST_P(PageWindows, a_mode_start_reports_on_the_study_selected_on_the_report_screen) {
    std::vector<study_tree_ref> s = patient_with({{"C 1", "R"}, {"M&2", "R"}});
    // A different study on each screen, so the accession in the URL tells which screen was asked.
    selected_ = {{0, s[0]}, {1, s[1]}};
    controller_->store_study_mode(0);
    rq_log_capture quiet;
    // The station of two screens reports on screen 1.
    EXPECT_EQ(report()->start_mode(121), 0);
    EXPECT_EQ(report()->current_url().str(),
              "http://127.0.0.1:8080/ReportServlet?patient_id=P1&accession_number=M%262" + k_suffix);
    EXPECT_EQ(his().start_mode(61), 0);
    EXPECT_EQ(his().target_screen(), 1);
    EXPECT_EQ(url_of(his().page(1)), "http://fallback:9/his?p=P1&a=M%262");
    // No study selected there: nothing shown, -1.
    selected_.erase(1);
    // A known address, so that finding it unchanged after the failed start shows that no page was
    // asked for.
    report()->show_web_page("about:blank");
    EXPECT_EQ(report()->start_mode(121), -1);
    EXPECT_EQ(report()->current_url().str(), "about:blank");
    EXPECT_EQ(his().start_mode(61), -1);
}

TEST_P(PageWindows, a_report_the_service_does_not_have_shows_its_status_page) {
    rq_http_peer peer;
    if (!peer.start()) GTEST_SKIP() << "no python3";
    const std::string base = peer.url("");
    host_file(base.substr(std::string("http://").size()) + "\n");
    rq_log_capture quiet;
    ASSERT_EQ(report()->do_report_servlet_internal("P1", "A1", "20240131"), 0);
    // The service answers 404: the page completes with the status page.
    EXPECT_TRUE(display_->run_until(
        [&] {
            // Both conditions are needed: the browser must have been given a real size, more than
            // 100 pixels across, and the loading window must be gone. The wait ends as soon as
            // both hold and gives up after a minute.
            RECT r;
            report()->m_browser.GetWindowRect(&r);
            return r.right - r.left > 100 && !IsWindowVisible(report()->m_loading.m_hWnd);
        },
        std::chrono::minutes(1)));
    EXPECT_TRUE(IsWindowVisible(report()->m_hWnd));
}

// Runs each PageWindows test once per database. The host file test below needs no database and is
// a plain TEST.
INSTANTIATE_TEST_SUITE_P(Databases, PageWindows, ::testing::Values("sqlite", "pg"));

TEST(ServletHostFile, its_server_part_is_cut_of_line_ends_and_bounded) {
    rq_temp_dir root;
    port::set_root_folder(root.path());
    // A null server means that the bytes must come back unchanged. The limit lies between the two
    // long rows: 99 bytes are accepted and 100 refused. Trailing blanks and line ends are removed
    // even when they span several lines.
    const struct {
        const char* name;
        std::string bytes;
        int result;
        const char* server;
    } rows[] = {
        {"plain", "127.0.0.1:8080", 0, "127.0.0.1:8080"},
        {"line end", "127.0.0.1:8080\r\n  \n", 0, "127.0.0.1:8080"},
        {"99 bytes", std::string(99, 'h'), 0, nullptr},
        {"100 bytes", std::string(100, 'h'), -1, nullptr},
        {"missing", "", -1, nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string path = root.path() + "/host.txt";
        unlink(path.c_str());
        // Empty bytes write no file at all, so that row covers a file that is absent and not one
        // that is empty.
        if (!r.bytes.empty()) ASSERT_TRUE(rq_write_file(path, r.bytes));
        // A value no row expects on success. It must survive a failed read, since the function is
        // to set its result only when it succeeds.
        norva_string_class server = "before";
        rq_log_capture log;
        EXPECT_EQ(read_servlet_host_file("t", path.c_str(), server), r.result);
        if (r.result == 0) EXPECT_EQ(server.str(), r.server ? std::string(r.server) : r.bytes);
        else EXPECT_EQ(server.str(), "before");
    }
    // Put back before root goes out of scope and removes the folder, so later tests don't inherit
    // a path that no longer exists.
    port::set_root_folder("");
}

}  // namespace
