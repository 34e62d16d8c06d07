// The report controller's window side: one counted window per screen,
// requests forwarded to it, refused for a screen without one.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "display/controller/image_controller.h"
#include "reports/sr/report_controller_nt.h"
#include "shell/seam/display_station.h"
#include "tests/reports/reports/sr_fixture.h"

namespace {

// Tests how the controller keeps one window per screen, 0 to 4, and passes requests on to it. The
// recording window logs its calls in a string, returns a settable result and remembers the last
// text it was given, so an update can be read back. The cases follow reference counts as windows
// are registered and replaced, and check the log lines of refusals. The last one covers the maker,
// whose controller can be looked up globally for as long as it is held.
class recording_window : public report_window_class {
public:
    int get_currently_displayed_report(norva_string_class& report) override {
        calls += "get;";
        report = shown;
        return answer;
    }
    int update_currently_displayed_report(norva_string_class report) override {
        calls += "update;";
        shown = report;
        return answer;
    }
    int create_new_report(norva_string_class& report) override {
        calls += "create;";
        report = "new";
        return answer;
    }
    std::string calls;
    norva_string_class shown = "shown";
    int answer = 0;
};

// Counts its own destruction through a pointer to the test's integer, which must therefore outlive
// the last reference to the window.
class counted_window : public recording_window {
public:
    explicit counted_window(int* destroyed) : destroyed_(destroyed) {}
    ~counted_window() override { ++*destroyed_; }

private:
    int* destroyed_;
};

class report_controller_nt : public sr_db_test {
protected:
    norva_ref_ptr<report_controller_class_nt> make_controller() {
        return new report_controller_class_nt(&db_, nullptr);
    }
};

TEST_P(report_controller_nt, a_second_window_for_a_screen_replaces_and_releases_the_first) {
    int destroyed = 0;
    norva_ref_ptr<counted_window> first(new counted_window(&destroyed)), second(new counted_window(&destroyed));
    {
        norva_ref_ptr<report_controller_class_nt> c = make_controller();
        ASSERT_EQ(c->register_dialog(2, first.get()), 0);
        EXPECT_EQ(first->ref_count(), 2);
        // Both registering methods fill the same slot: the controller drops its reference to the
        // first window, taking it from 2 back to 1, and takes one on the second.
        ASSERT_EQ(c->set_report_dialog(2, second.get()), 0);
        EXPECT_EQ(first->ref_count(), 1);
        EXPECT_EQ(second->ref_count(), 2);
        EXPECT_EQ(c->dialog(2), second.get());
        EXPECT_EQ(c->dialog(1), nullptr);
        rq_log_capture cap;
        // Destroying the controller gives back its window reference, so only the test's own
        // remain.
        c.release();
        EXPECT_TRUE(rq_logged(cap, 'D', ": report controller destroyed."));
    }
    EXPECT_EQ(second->ref_count(), 1);
    first.release();
    second.release();
    // A count of 2 means that each window was destroyed exactly once.
    EXPECT_EQ(destroyed, 2);
}

TEST_P(report_controller_nt, the_three_calls_reach_the_screens_window_and_its_failure_is_logged) {
    struct call_case {
        const char* method;
        std::function<int(report_controller_class_nt&, int32_t, norva_string_class&)> run;
        const char* recorded;
    };
    const call_case cases[] = {
        {"get_currently_displayed_report",
         [](report_controller_class_nt& c, int32_t s, norva_string_class& t) {
             return c.get_currently_displayed_report(s, t);
         },
         "get;"},
        {"create_new_report",
         [](report_controller_class_nt& c, int32_t s, norva_string_class& t) { return c.create_new_report(s, t); },
         "create;"},
        {"update_currently_displayed_report",
         [](report_controller_class_nt& c, int32_t s, norva_string_class& t) {
             return c.update_currently_displayed_report(s, t);
         },
         "update;"},
    };
    // A new controller and window per round keep the recorded calls of one method out of the next.
    for (const call_case& k : cases) {
        SCOPED_TRACE(k.method);
        norva_ref_ptr<report_controller_class_nt> c = make_controller();
        norva_ref_ptr<recording_window> w(new recording_window);
        ASSERT_EQ(c->register_dialog(4, w.get()), 0);
        norva_string_class text = "given";
        EXPECT_EQ(k.run(*c, 4, text), 0);
        EXPECT_EQ(w->calls, k.recorded);

        rq_log_capture cap;
        // The window's own code is not passed on: its 1 becomes -1 for the caller. The three
        // methods log the same words after their own name.
        w->answer = 1;
        EXPECT_EQ(k.run(*c, 4, text), -1);
        EXPECT_TRUE(rq_logged(cap, 'E', std::string("report_controller_class_nt::") + k.method +
                                            ": could not update currently displayed report."));
        // A screen without a window, and screens outside 0 to 4, are refused.
        for (int32_t screen : {0, -1, 5}) {
            cap.clear();
            w->calls.clear();
            // Screen 0 is in range and fails here merely because the window was registered for
            // screen 4.
            EXPECT_EQ(k.run(*c, screen, text), -1) << screen;
            EXPECT_TRUE(rq_logged(cap, 'E', std::string("report_controller_class_nt::") + k.method +
                                                ": no report dialog for screen number " + std::to_string(screen)));
            EXPECT_EQ(w->calls, "");
        }
    }
    norva_string_class shown;
    norva_ref_ptr<report_controller_class_nt> c = make_controller();
    norva_ref_ptr<recording_window> w(new recording_window);
    // Screen 0 is served once it has a window; the text sent by the update comes back out of the
    // window's own field.
    c->register_dialog(0, w.get());
    ASSERT_EQ(c->update_currently_displayed_report(0, norva_string_class("<report/>")), 0);
    ASSERT_EQ(c->get_currently_displayed_report(0, shown), 0);
    EXPECT_STREQ(shown.c_str(), "<report/>");
}

TEST_P(report_controller_nt, registering_outside_the_screens_is_refused_and_the_idle_operation_changes_nothing) {
    norva_ref_ptr<report_controller_class_nt> c = make_controller();
    norva_ref_ptr<recording_window> w(new recording_window);
    rq_log_capture cap;
    for (int32_t screen : {-1, 5}) EXPECT_EQ(c->register_dialog(screen, w.get()), -1) << screen;
    EXPECT_TRUE(rq_logged(cap, 'E', "report_controller_class_nt::register_dialog: screen number 5 is not 0 to 4."));
    // A refused registration leaves no reference behind.
    EXPECT_EQ(w->ref_count(), 1);
    ASSERT_EQ(c->register_dialog(3, w.get()), 0);
    const int32_t study = c->current_study_ref(3);
    EXPECT_EQ(c->idle_operation(3, "text"), 0);
    // The call answers 0 even for screen 9, which registering would refuse.
    EXPECT_EQ(c->idle_operation(9, "text"), 0);
    EXPECT_EQ(w->calls, "");
    EXPECT_EQ(w->ref_count(), 2);
    EXPECT_EQ(c->current_study_ref(3), study);
    EXPECT_EQ(c->dialog(3), w.get());
}

TEST_P(report_controller_nt, the_station_maker_holds_one_controller_until_it_is_released) {
    rq_log_capture cap;
    // The maker takes its database from these companions, so the pointer is set just for the call.
    get_controller_companions().database = &db_;
    norva_ref_ptr<report_controller_class> held = make_station_report_controller();
    get_controller_companions().database = nullptr;
    ASSERT_TRUE(held);
    EXPECT_EQ(static_cast<report_controller_class*>(the_report_controller()), held.get());
    // The lookup function hands out the controller without owning it: the test's pointer is the
    // one reference, and releasing it empties the lookup.
    EXPECT_EQ(held->ref_count(), 1);
    EXPECT_TRUE(rq_logged(cap, 'D', "report_controller_class_nt::report_controller_class_nt: report controller created."));
    held.release();
    EXPECT_EQ(the_report_controller(), nullptr);
    EXPECT_TRUE(rq_logged(cap, 'D', ": report controller destroyed."));
    // The companions' database is null already. With the station's gone as well, the maker has
    // none to use, returns an empty pointer and leaves the lookup empty.
    get_display_station().set_database(nullptr);
    EXPECT_FALSE(make_station_report_controller());
    EXPECT_TRUE(rq_logged(cap, 'E', "make_station_report_controller: no database: the station makes no report controller."));
    EXPECT_EQ(the_report_controller(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Databases, report_controller_nt, ::testing::Values("sqlite", "pg"));

}  // namespace
