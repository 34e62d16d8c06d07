// The login and display signals in the application inside the test
// program, on both databases, sent by another program (scripts/signal.py)
// to the station's listener: a recording controller takes the display's
// steps, a receiver records the station's messages, and a target of
// "ZELTO_DISPLAY_UP" and "ZELTO_DISPLAY_DOWN" (signal.py listening) hears
// the display come and go. Sign-off and logout close an open modal dialog.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/app_base.h"
#include "app/main_window.h"
#include "app/station_signals.h"
#include "display/controller/interface_controller.h"
#include "display/widgets/widget_screen.h"
#include "port/core/clock.h"
#include "shell/seam/message_box.h"
#include "study/patient_tree.h"
#include "tests/app/station_fixture.h"
#include "tests/shell/seam/seam_fixture.h"
#include "tests/shell/seam/signal_script.h"
#include "tests/support/require_tool.h"
#include "tools/wizards/user_wizard.h"

namespace {

using namespace port::win;

// What the controller was asked and what the receiver heard, in order.
std::vector<std::string> g_journal;

// The display road's calls, recorded and answered as told.
class recording_controller : public interface_controller_class {
public:
    static bool user_fails;
    static bool worklist_empty;

    int clear_display_up() override {
        note("clear_display_up");
        return interface_controller_class::clear_display_up();
    }
    int initialize_user() override {
        note("initialize_user");
        if (user_fails) return -1;
        set_user_id("alice");
        return 0;
    }
    int add_to_image_hierarchy(const char* name, int32_t ref, int32_t flush) override {
        note("add_to_image_hierarchy " + std::string(name) + " " + std::to_string(ref) + " " + std::to_string(flush));
        // The request's patient joins the hierarchy, unless the worklist is empty.
        if (!worklist_empty && get_image_hierarchy()) {
            qdz_object_class row;
            get_image_hierarchy()->add_child_to_tail(patient_tree_ref(new patient_tree_class(row)));
        }
        return 0;
    }
    int setup_and_display_new_patient(int32_t position, norva_refable_class*) override {
        note("setup_and_display_new_patient " + std::to_string(position));
        reset_current_patient_position();
        set_widget_hierarchy(new widget_topnode_class(1));
        return 0;
    }
    int forget_all_patients() override {
        note("forget_all_patients");
        return interface_controller_class::forget_all_patients();
    }
    int add_new_study(const char* name, int32_t ref) override {
        note("add_new_study " + std::string(name) + " " + std::to_string(ref));
        return 0;
    }

private:
    static void note(const std::string& s) { g_journal.push_back(s); }
};
bool recording_controller::user_fails = false;
bool recording_controller::worklist_empty = false;

// Steps the main loop runs one after another, each until it answers true;
// then the main window closes, unless a step closed the station down. Each
// step has a minute: on a busy machine the python peers take their time.
const uint64_t k_step_cap_ms = 60000;
std::vector<std::function<bool()>> g_steps;
size_t g_step = 0;
uint64_t g_deadline = 0;

void tick(port::win::HWND, UINT, UINT_PTR id, DWORD) {
    static bool busy = false;
    // A step may run a modal loop, which ticks too.
    if (busy) return;
    busy = true;
    if (g_step < g_steps.size() && port::monotonic_ms() > g_deadline) {
        ADD_FAILURE() << "step " << g_step << " was never done";
        g_step = g_steps.size();
    }
    if (g_step < g_steps.size() && g_steps[g_step]()) {
        ++g_step;
        g_deadline = port::monotonic_ms() + k_step_cap_ms;
    }
    if (g_step == g_steps.size()) {
        KillTimer(port::win::HWND(), id);
        if (!station_close_down_requested())
            if (main_window_handler_class* main = the_main_window()) main->PostMessage(WM_CLOSE, 0, 0);
    }
    busy = false;
}

std::unique_ptr<seam_test::recorder> g_receiver;
std::vector<std::string> g_receiver_log;

// Makes the receiver of the station's messages: the first step.
bool make_receiver() {
    g_receiver.reset(new seam_test::recorder("receiver", &g_receiver_log,
                                             {hide_dialogs_message, login_message, close_modal_dialogs_message,
                                              logout_message}));
    g_receiver->on_message = [](uint32_t m, shell_word* words, int count) {
        std::string line = "message " + std::to_string(m);
        if (m == logout_message && words && count == 1) line += std::string(" ") + reinterpret_cast<const char*>(words[0]);
        g_journal.push_back(line);
    };
    return g_receiver->Create(HIDDEN_DIALOG_TEMPLATE, nullptr) && g_receiver->register_with_router() == 0;
}

bool journal_holds(const std::string& entry, size_t times = 1) {
    return static_cast<size_t>(std::count(g_journal.begin(), g_journal.end(), entry)) >= times;
}

class login_and_display : public shell_test::application_fixture {
protected:
    void SetUp() override {
        shell_test::application_fixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        RQ_REQUIRE_COMMANDS("python3");
        install_station_signals();
        get_station_makers().image_controller = [] {
            return norva_ref_ptr<interface_controller_class>(new recording_controller);
        };
        recording_controller::user_fails = false;
        recording_controller::worklist_empty = false;
        g_journal.clear();
        g_step = 0;
        display_timing_switch = 0;
        g_deadline = port::monotonic_ms() + k_step_cap_ms;
        start_target();
    }
    void TearDown() override {
        g_receiver.reset();
        g_steps.clear();
        get_station_makers() = station_makers();
        target_.stop();
        shell_test::application_fixture::TearDown();
    }

    // signal.py listening, the target of the display's signals.
    void start_target() {
        target_output_ = root_.file("target.txt");
        ASSERT_TRUE(target_.start({"python3", seam_test::signal_script(), "listen", "0"}, "", target_output_));
        // Its first line says where it listens, once python has started.
        ASSERT_TRUE(rq_wait_for_text(target_output_, "\n")) << rq_read_file(target_output_);
        const std::string said = rq_read_file(target_output_);
        const std::string::size_type colon = said.rfind(':');
        ASSERT_NE(colon, std::string::npos) << said;
        const int target_port = std::stoi(said.substr(colon + 1));
        ASSERT_EQ(run_sql("insert into qeb_ae (ae_ref, ae_title) values (90, 'WORKLIST')"), 0);
        ASSERT_EQ(run_sql("insert into qeb_service (service_ref, ae_ref, type, protocol, host, port) values (90, 90, "
                          "'PUBLIC', 'SIGNAL', '127.0.0.1', " + std::to_string(target_port) + ")"),
                  0);
        qeb_clear_domain_local_cache();
        qsl_database_handle_class handle(&db_, 0);
        for (const char* name : {"ZELTO_DISPLAY_UP", "ZELTO_DISPLAY_DOWN"})
            ASSERT_EQ(qsl_add_signal_target(&handle, name, 90), 0);
    }
    // The names the target heard, in order.
    std::vector<std::string> target_names() const {
        std::vector<std::string> names;
        const std::string text = rq_read_file(target_output_);
        // The first line says where it listens.
        for (std::string::size_type at = text.find('\n'); at != std::string::npos;) {
            const std::string::size_type next = text.find('\n', at + 1);
            if (next == std::string::npos) break;
            names.push_back(text.substr(at + 1, text.find('\t', at + 1) - at - 1));
            at = next;
        }
        return names;
    }
    // The same, once it heard count of them (or a minute passed).
    std::vector<std::string> target_heard(size_t count) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (target_names().size() < count && std::chrono::steady_clock::now() < end) usleep(10000);
        return target_names();
    }
    // A step that sends the signal.
    std::function<bool()> send(const std::string& args) {
        return [this, args] { return seam_test::send_signal(signal_port_, args) == 0; };
    }
    int run() {
        SetTimer(port::win::HWND(), 0, 20, tick);
        app_base app("rq7410");
        app.InitInstance();
        return app.ExitInstance();
    }

    rq_process target_;
    std::string target_output_;
};

bool g_was_up = false, g_was_shown = false, g_was_hidden = false;
std::string g_wizards_of;

TEST_P(login_and_display, one_request_brings_the_display_up_and_studies_join_it_while_it_is_up_or_bring_it_up) {
    g_steps = {
        make_receiver,
        send("WL_DISPLAY 5"),
        [] {
            if (!journal_holds("setup_and_display_new_patient 0")) return false;
            g_was_up = the_image_controller()->get_display_up() == 1;
            g_was_shown = the_main_window()->IsWindowVisible() != FALSE;
            return true;
        },
        send("WL_STUDY_INFO 9"),
        [] { return journal_holds("add_new_study WL_STUDY_INFO 9"); },
        send("WL_SERIES_INFO 12"),
        [] { return journal_holds("add_to_image_hierarchy WL_SERIES_INFO 12 1"); },
        [] {
            // The worklist became empty.
            get_message_router()->send_message(empty_worklist_message, nullptr, 0);
            g_was_hidden = !the_main_window()->IsWindowVisible() && the_image_controller()->get_display_up() == 0;
            return true;
        },
        send("WL_STUDY_INFO_AND_DISPLAY 10"),
        [] { return journal_holds("setup_and_display_new_patient 0", 2); },
    };
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(g_was_up && g_was_shown && g_was_hidden);
    const std::vector<std::string> bring_up = {"message 1134", "clear_display_up", "initialize_user"};
    std::vector<std::string> expected = bring_up;
    for (const char* s : {"add_to_image_hierarchy WL_DISPLAY 5 0", "setup_and_display_new_patient 0",
                          "add_to_image_hierarchy WL_STUDY_INFO 9 1", "add_new_study WL_STUDY_INFO 9",
                          "add_to_image_hierarchy WL_SERIES_INFO 12 1", "clear_display_up",
                          "add_to_image_hierarchy WL_STUDY_INFO_AND_DISPLAY 10 1"})
        expected.push_back(s);
    expected.insert(expected.end(), bring_up.begin(), bring_up.end());
    expected.push_back("add_to_image_hierarchy WL_STUDY_INFO_AND_DISPLAY 10 0");
    expected.push_back("setup_and_display_new_patient 0");
    // The main window's close ends every modal dialog.
    expected.push_back("message 1251");
    EXPECT_EQ(g_journal, expected);
    EXPECT_EQ(target_heard(3), (std::vector<std::string>{"ZELTO_DISPLAY_UP", "ZELTO_DISPLAY_DOWN", "ZELTO_DISPLAY_UP"}));
    EXPECT_TRUE(logged("leave_display: the worklist is empty: leaving the display"));
}

TEST_P(login_and_display, a_login_reads_the_users_settings_and_tells_the_station_and_a_user_that_fails_keeps_the_display_down) {
    ASSERT_EQ(run_sql("insert into norva_window_positions (ae_ref, user_id, window_name, screen_number, sub_index, "
                      "x_position, y_position, width, height, window_data) values (" +
                      std::to_string(ae_ref_) + ", 'alice', 'cine', 1, 0, 1400, 200, 150, 100, 'rate 12')"),
              0);
    g_steps = {
        make_receiver,
        [] {
            recording_controller::user_fails = true;
            return true;
        },
        send("WL_DISPLAY 5"),
        [] { return journal_holds("initialize_user"); },
        [] {
            recording_controller::user_fails = false;
            return true;
        },
        // The timing lines go to the audit stream.
        send("ZELTO_TIMING_ON"),
        send("ZELTO_LOGIN"),
        [] {
            if (!journal_holds("message 1177")) return false;
            g_wizards_of = current_user_wizards() ? current_user_wizards()->get_user_id().text() : "";
            return true;
        },
    };
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(g_journal, (std::vector<std::string>{"message 1134", "clear_display_up", "initialize_user",
                                                   "initialize_user", "message 1177", "message 1251"}));
    EXPECT_TRUE(logged("bring_up_display: the user could not be set up: the display stays down"));
    EXPECT_TRUE(logged("zelto_login: alice logged in"));
    // An audit line.
    const std::string log = rq_read_file(trace_log());
    const std::string::size_type timed = log.find("read_user_tables:(read_modality_hanging_protocols): TIME ");
    ASSERT_NE(timed, std::string::npos);
    EXPECT_EQ(log[log.rfind('\n', timed) + 1], 'A');
    EXPECT_EQ(g_wizards_of, "alice");
    window_position_record cine;
    EXPECT_EQ(get_window_positions().find("cine", 1, 0, cine), 0);
    EXPECT_STREQ(cine.window_data.text(), "rate 12");
    EXPECT_TRUE(target_names().empty());
}

// A login recorded without the login signal (run.sh show --user): the
// display request sets the user up and must read that user's wizards, not
// keep the last user's to run on these patients.
TEST_P(login_and_display, a_display_request_for_another_user_reads_that_users_wizards) {
    g_wizards_of.clear();
    g_steps = {
        make_receiver,
        [] {
            make_current_user_wizards()->read_wizard_info_from_database(get_display_station().database(), "bob");
            return true;
        },
        send("WL_DISPLAY 5"),
        [] {
            if (!journal_holds("setup_and_display_new_patient 0")) return false;
            g_wizards_of = current_user_wizards()->get_user_id().text();
            return true;
        },
    };
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(g_wizards_of, "alice");
}

// A login recorded before the station started: the main loop's quiet
// turns set that user up before any request, and the first request still
// asks for its user (the controller keeps the same user, and sets up
// another who logged in meanwhile). Nobody logged in, nothing is set up
// before a request: the journals above begin with the request.
TEST_P(login_and_display, a_user_logged_in_before_start_up_is_set_up_before_the_first_request) {
    ASSERT_EQ(run_sql("insert into dare_user_history (ae_ref, user_id, login_date_time) values (" +
                      std::to_string(ae_ref_) + ", 'alice', 100)"),
              0);
    static std::vector<std::string> before_request;
    before_request.clear();
    g_steps = {
        make_receiver,
        [] {
            auto* main = dynamic_cast<CMainWindow*>(the_main_window());
            if (!main || !main->warm_up().finished()) return false;
            before_request = g_journal;
            return true;
        },
        send("WL_DISPLAY 5"),
        [] { return journal_holds("setup_and_display_new_patient 0"); },
    };
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(before_request, std::vector<std::string>{"initialize_user"});
    EXPECT_EQ(g_journal, (std::vector<std::string>{"initialize_user", "message 1134", "clear_display_up",
                                                   "initialize_user", "add_to_image_hierarchy WL_DISPLAY 5 0",
                                                   "setup_and_display_new_patient 0", "message 1251"}));
}

// The answers of the two message boxes, and which signal ends each.
std::vector<int> g_box_answers;
int g_login_port = 0;

bool show_box() {
    messagebox_class box;
    g_box_answers.push_back(box.show(0, MESSAGE_ICON_QUESTION, "Yes", "No", "Still busy?", "Test"));
    g_journal.push_back("box ended");
    return true;
}

TEST_P(login_and_display, logout_and_sign_off_end_an_open_modal_dialog_and_take_the_display_down) {
    g_box_answers.clear();
    g_login_port = signal_port_;
    // The first box is met by a logout, the second by the sign-off.
    display_->on_dialog(MESSAGE_BOX_TEMPLATE, [](port::win::HWND) {
        seam_test::send_signal(g_login_port, g_box_answers.empty() ? "ZELTO_LOGOUT" : "ZELTO_SIGNOFF");
    });
    g_steps = {
        make_receiver,
        show_box,
        // After the logout a display request brings the display up again.
        send("WL_DISPLAY 6"),
        [] { return journal_holds("setup_and_display_new_patient 0"); },
        show_box,
    };
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(g_box_answers, (std::vector<int>{0, 0}));
    EXPECT_EQ(g_journal, (std::vector<std::string>{"message 1252 Last log in", "clear_display_up",
                                                   "forget_all_patients", "message 1251", "box ended",
                                                   "message 1134", "clear_display_up", "initialize_user",
                                                   "add_to_image_hierarchy WL_DISPLAY 6 0",
                                                   "setup_and_display_new_patient 0", "clear_display_up",
                                                   "message 1251", "box ended"}));
    EXPECT_TRUE(logged("zelto_logout: waiting for the next login"));
    EXPECT_TRUE(logged("station_request_close_down: ZELTO_SIGNOFF: closing the station down"));
    EXPECT_TRUE(logged("app_base::close_down: closed down"));
    // The last one went out while the station closed down.
    EXPECT_EQ(target_heard(3),
              (std::vector<std::string>{"ZELTO_DISPLAY_DOWN", "ZELTO_DISPLAY_UP", "ZELTO_DISPLAY_DOWN"}));
}

// What a logout left, and what an empty worklist's request did.
int32_t g_patients_left = -1, g_position_left = 0;
bool g_tree_left = true, g_up_for_nobody = true, g_shown_for_nobody = true;

TEST_P(login_and_display, a_logout_forgets_the_patients_and_an_empty_worklist_shows_nobody_and_says_the_display_is_down) {
    g_steps = {
        make_receiver,
        send("WL_DISPLAY 5"),
        [] { return journal_holds("setup_and_display_new_patient 0"); },
        send("ZELTO_LOGOUT"),
        [] {
            if (!journal_holds("forget_all_patients")) return false;
            image_controller_class* c = the_image_controller();
            g_patients_left = c->get_number_of_patients();
            g_tree_left = static_cast<bool>(c->get_widget_hierarchy());
            g_position_left = c->get_current_patient_position();
            recording_controller::worklist_empty = true;
            return true;
        },
        // The next user's worklist holds nothing.
        send("WL_DISPLAY 6"),
        [] {
            if (!journal_holds("forget_all_patients", 2)) return false;
            g_up_for_nobody = the_image_controller()->get_display_up() == 1;
            g_shown_for_nobody = the_main_window()->IsWindowVisible() != FALSE;
            return true;
        },
    };
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(g_patients_left, 0);
    EXPECT_FALSE(g_tree_left);
    EXPECT_EQ(g_position_left, -1);
    EXPECT_FALSE(g_up_for_nobody);
    EXPECT_FALSE(g_shown_for_nobody);
    EXPECT_EQ(g_journal, (std::vector<std::string>{
                             "message 1134", "clear_display_up", "initialize_user",
                             "add_to_image_hierarchy WL_DISPLAY 5 0", "setup_and_display_new_patient 0",
                             "message 1252 Last log in", "clear_display_up", "forget_all_patients", "message 1251",
                             "message 1134", "clear_display_up", "initialize_user",
                             "add_to_image_hierarchy WL_DISPLAY 6 0", "forget_all_patients", "clear_display_up",
                             "message 1251"}));
    EXPECT_TRUE(logged("bring_up_display: WL_DISPLAY ref 6: no study to show"));
    EXPECT_TRUE(logged("leave_display: the worklist is empty: leaving the display"));
    EXPECT_EQ(target_heard(3),
              (std::vector<std::string>{"ZELTO_DISPLAY_UP", "ZELTO_DISPLAY_DOWN", "ZELTO_DISPLAY_DOWN"}));
}

INSTANTIATE_TEST_SUITE_P(Databases, login_and_display, ::testing::Values("sqlite", "pg"));

class signal_registration : public login_and_display {};

TEST_P(signal_registration, a_name_that_cannot_be_registered_is_said_and_ends_start_up) {
    refuse_inserts("qeb_signal_target", "new.service_ref <> 90");
    app_base app("rq7410");
    EXPECT_EQ(app.start_up(), 1);
    EXPECT_TRUE(logged("register_station_signal_names: could not register WL_DISPLAY, code is 20504"));
    EXPECT_TRUE(logged("register_station_signal_names: could not register UPDATE_FORM, code is 20504"));
    EXPECT_TRUE(logged("app_base::start_up: could not register the station's signals"));
}

INSTANTIATE_TEST_SUITE_P(Database, signal_registration, ::testing::Values("sqlite"));

}  // namespace
