// The screen updater's logic through the router on four screens: which
// toolbars each study mode shows, the image area the remaining-series
// window and embedded dialogs take, the screen-format button, the blank
// display, and the messages' bad input. The window half and the engine's
// answers are recorded stand-ins.
#include <gmock/gmock.h>

// The window headers before the database's (which define BOOL).
#include "tools/main_window/screen_updater.h"
#include "tools/modes/embedded_dialog.h"
#include "shell/seam/user_profile.h"
#include "tests/tools/main_window/worklist_fixture.h"
#include "tests/display/controller/screens_fixture.h"

namespace main_window_test {
namespace {

using namespace port::win;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Each override notes its name and arguments in calls and returns a set answer without touching a
// window. The methods not overridden here, such as arrange_toolbars and OnBlankAction, are the
// real ones, so a test runs them and compares the list of calls they made.
class recording_updater : public screen_updater_class {
public:
    recording_updater() : screen_updater_class(141, nullptr) {}
    // The result defaults to 0. Overrides such as relabel_patient_info and show_exit_toolbar pass
    // 1 instead, the success value the window half's own test expects of them.
    int note(const std::string& call, int result = 0) {
        calls.push_back(call);
        return result;
    }
    static std::string n(int32_t v) { return std::to_string(v); }

    int disable_study_scrollbars() override { return note("disable_study_scrollbars"); }
    int patient_change_begin(int32_t p) override { return note("patient_change_begin " + n(p)); }
    int cleanup_image_area() override { return note("cleanup_image_area"); }
    int initialize_study_menu() override { return note("initialize_study_menu"); }
    int OnStudyStatusChange(long ref) override { return note("OnStudyStatusChange " + n(static_cast<int32_t>(ref)), 1); }
    int relabel_patient_info(int32_t s, patient_tree_class* p) override {
        // Adds the patient's id, or "none" for a null pointer, so a test can tell which patient
        // the labels were given.
        return note("relabel_patient_info " + n(s) + (p ? std::string(" ") + p->get_patient_id() : " none"), 1);
    }
    int clear_patient_labels() override { return note("clear_patient_labels"); }
    int hide_screen_windows() override { return note("hide_screen_windows"); }
    int clear_study_labels(int32_t s) override { return note("clear_study_labels " + n(s)); }
    int disable_study_buttons(int32_t s) override { return note("disable_study_buttons " + n(s)); }
    int relabel_study_info(int32_t s, study_tree_class*) override { return note("relabel_study_info " + n(s), 1); }
    int display_study_scrollbar(int32_t s, int32_t studies, int32_t pos, int32_t info) override {
        // Only the screen is noted; a change in the other three arguments would not show up in the
        // list.
        return note("display_study_scrollbar " + n(s));
    }
    int display_patient_scrollbar(int32_t s, int32_t patients, int32_t pos) override {
        // The position comes before the count and starts at 0, so one patient at the first
        // position reads "0/1".
        return note("display_patient_scrollbar " + n(s) + " " + n(pos) + "/" + n(patients));
    }
    int initialize_patient_menu() override { return note("initialize_patient_menu"); }
    int clear_patient_menu() override { return note("clear_patient_menu", 1); }
    int study_menu_clear() override { return note("study_menu_clear", 1); }
    int show_exit_toolbar() override { return note("show_exit_toolbar", 1); }
    int study_menu_add_status(int32_t c, study_tree_class*) override { return note("study_menu_add_status " + n(c)); }
    int show_main_toolbar(int32_t s, int32_t flag) override {
        // The call is noted before it fails, so the failing one is the last in the list when the
        // caller stops at it.
        return note("toolbar " + n(s) + " " + n(flag), s == failing_screen ? -1 : 0);
    }
    int show_patient_infobar(int32_t s, int32_t flag) override { return note("infobar " + n(s) + " " + n(flag)); }
    int show_context_toolbar() override { return note("show_context_toolbar"); }
    int enable_button_on_all_toolbars(int32_t b, int32_t flag) override {
        return note("enable " + n(b) + " " + n(flag));
    }
    int update_context_toolbar_for_visible_studies() override { return note("update_context_toolbar"); }
    // The screen indexes the array directly, so only screens 0 to 3 may be asked for; the same
    // holds for the multiple-study answer below.
    int are_studies_present_on_screen(int32_t s) override { return studies_on[s]; }
    int32_t find_positional_info(int32_t, int32_t) override { return -1; }
    int redisplay_all_screens() override { return note("redisplay_all_screens"); }
    int screen_has_multiple_study_format(int32_t s) override { return multiple[s]; }

    std::vector<std::string> calls;
    int studies_on[4] = {1, 1, 1, 1};
    // One answer per screen: 0 for a single-study format, 1 for a multiple-study one and -1 for a
    // format that cannot be read.
    int multiple[4] = {0, 0, 0, 0};
    // No screen has the number -1, so by default no toolbar call fails.
    int32_t failing_screen = -1;
};

// Runs the updater's logic on four screens side by side. Messages go in through send(), the
// updater's calls come out in its own list, and the messages it sends on are caught by the
// listener in heard_.
class ScreenUpdater : public worklist_fixture {
protected:
    void SetUp() override {
        worklist_fixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(get_display_station().set_screens(
                      {{0, 0, 1280, 1024}, {1280, 0, 1280, 1024}, {2560, 0, 1280, 1024}, {3840, 0, 1280, 1024}}),
                  0);
        // The areas are global and set by hand to match the screens: screen s starts at 1280 * s,
        // so screen 3 begins at 3840. The full area is the reference and the current one is what
        // embedding shrinks; both start equal.
        screen_area_record& areas = get_screen_area_record();
        areas.count = 4;
        for (int s = 0; s < 4; ++s) areas.full[s] = areas.current[s] = screen_area{uint32_t(1280 * s), 0, 1280, 1024};
        add_study(add_patient("A^A", "P0"), {"20030105"});
        // There is one patient, at position 0; any other position is used below as one that does
        // not exist.
        controller_->set_current_patient(0);
        updater_ = std::make_unique<recording_updater>();
        ASSERT_TRUE(updater_->Create(141, nullptr));
        ASSERT_EQ(updater_->register_with_router(), 0);
        // The recorder keeps a pointer to heard_. Being declared after listener_, heard_ would be
        // destroyed before it, which is why TearDown resets the listener itself.
        listener_.reset(new seam_test::recorder("listener", &heard_, {image_area_resized_message, show_window_message}));
        ASSERT_TRUE(listener_->Create(141, nullptr));
        ASSERT_EQ(listener_->register_with_router(), 0);
    }
    // The profile, the window positions and the area record are global, so they are put back to
    // empty here; otherwise one test's strips and settings would leak into the next.
    void TearDown() override {
        listener_.reset();
        if (updater_) updater_->DestroyWindow();
        updater_.reset();
        current_user_profile() = nullptr;
        get_window_positions().clear();
        get_screen_area_record() = screen_area_record();
        worklist_fixture::TearDown();
    }
    // The updater's answer to the message, through its table.
    LRESULT send(uint32_t message, std::vector<shell_word> words) {
        // The start value -99 is not an answer any test expects, so a handler that leaves the
        // result unset is noticed.
        LRESULT result = -99;
        // The words travel as a pointer in WPARAM and their number in LPARAM; an empty list is
        // sent as null and 0. They are a local copy, valid only until this call returns.
        EXPECT_TRUE(updater_->take_internal_message(message, reinterpret_cast<WPARAM>(words.empty() ? nullptr : words.data()),
                                                    static_cast<LPARAM>(words.size()), &result))
            << message;
        return result;
    }
    // The toolbar and info bar calls, in order.
    std::vector<std::string> bars() const {
        // Keeps only calls that begin with "toolbar" or "infobar", so the other steps between them
        // do not matter to the comparison.
        std::vector<std::string> out;
        for (const std::string& c : updater_->calls)
            if (c.rfind("toolbar", 0) == 0 || c.rfind("infobar", 0) == 0) out.push_back(c);
        return out;
    }
    // Returns the live record by reference, so a test can both check an area and set it up.
    static screen_area& area(int s) { return get_screen_area_record().current[s]; }
    // Switches on both conditions for the reserved space: the setting itself and the user flag.
    // The profile is put into the global holder, which TearDown clears.
    void remaining_series_on() {
        current_user_profile() = new user_display_config_class;
        current_user_profile()->show_remaining_series = 1;
        current_user_profile()->user_flags[USER_FLAG_REMAINING_SERIES_SPACE] = 1;
    }

    std::unique_ptr<recording_updater> updater_;
    std::unique_ptr<seam_test::recorder> listener_;
    std::vector<std::string> heard_;
};

// An embedded window whose format check the test sets.
class test_embedded_dialog : public embedded_dialog_class_nt {
public:
    int multiple = 0;
    // A shown window of w x h at (x, y) on embed screen s, location loc.
    bool make(int32_t s, int32_t loc, int x, int y, int w, int h) {
        // The embed screen and location are set directly on the window, so a test can also give a
        // location that does not exist.
        if (!Create(141, nullptr)) return false;
        embed_screen = s;
        embed_location = loc;
        SetWindowPos(nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
        return true;
    }
    RECT rect() const {
        RECT r{};
        GetWindowRect(&r);
        return r;
    }

protected:
    int embed_screen_is_multiple_study() override { return multiple; }
};

TEST_P(ScreenUpdater, embedding_takes_a_strip_of_the_area_within_its_limits) {
    // A window may take at most half the area in the direction it is embedded. 300 high is refused
    // at 500, where half is 250, and accepted at 600, where half is exactly 300. Across the edge
    // it is centred: (1280 - 200) / 2 = 540 from the left, (1024 - 100) / 2 = 462 from the top. At
    // the bottom it starts where the remaining area ends, 600 - 300 = 300. At the sides, wider
    // than the whole area and wider than half of it are logged with different levels and texts.
    struct row {
        const char* what;
        int32_t location;
        uint32_t area_w, area_h;
        int w, h;
        int embedded;
        char level;
        const char* line;
        uint32_t x, y, width, height;  // the area after
        LONG left, top;                // the window after, when embedded
    } rows[] = {
        {"300 high at the top of 500", EMBED_TOP, 1280, 500, 200, 300, 0, 'E',
         "embedded_dialog_class_nt::embed_window_now: dialog is larger than image area.  Not embedding", 1280, 0, 1280, 500, 0, 0},
        {"300 high at the top of 600", EMBED_TOP, 1280, 600, 200, 300, 1, 0, nullptr, 1280, 300, 1280, 300, 1280 + 540, 0},
        {"at the bottom", EMBED_BOTTOM, 1280, 600, 200, 300, 1, 0, nullptr, 1280, 0, 1280, 300, 1280 + 540, 300},
        {"wider than the whole area at the left", EMBED_LEFT, 300, 1024, 400, 100, 0, 'D',
         "embedded_dialog_class_nt::embed_window_now: dialog is larger than image area.  Not embedding", 1280, 0, 300, 1024, 0, 0},
        {"wider than half at the right", EMBED_RIGHT, 300, 1024, 200, 100, 0, 'E',
         "embedded_dialog_class_nt::embed_window_now: dialog is larger than half image area.  Not embedding", 1280, 0, 300, 1024, 0, 0},
        {"at the left", EMBED_LEFT, 1280, 1024, 200, 100, 1, 0, nullptr, 1480, 0, 1080, 1024, 1280, 462},
        {"at the right", EMBED_RIGHT, 1280, 1024, 200, 100, 1, 0, nullptr, 1280, 0, 1080, 1024, 1280 + 1080, 462},
        {"an unknown location", 7, 1280, 1024, 200, 100, 0, 'D',
         "embedded_dialog_class_nt::embed_window_now: embed location '7' unexpected.  Not resizing image area", 1280, 0,
         1280, 1024, 0, 0},
    };
    for (const row& r : rows) {
        // Each row starts from its own area size on screen 1, whatever the row before has left.
        area(1) = screen_area{1280, 0, r.area_w, r.area_h};
        heard_.clear();
        test_embedded_dialog d;
        ASSERT_TRUE(d.make(1, r.location, 10, 10, r.w, r.h)) << r.what;
        // A capture per row, so a line logged for an earlier row cannot satisfy this one.
        rq_log_capture cap;
        d.embed_window_now();
        EXPECT_EQ(d.is_embedded(), r.embedded) << r.what;
        if (r.line) EXPECT_TRUE(rq_logged(cap, r.level, r.line)) << r.what;
        EXPECT_EQ(area(1).x, r.x) << r.what;
        EXPECT_EQ(area(1).y, r.y) << r.what;
        EXPECT_EQ(area(1).width, r.width) << r.what;
        EXPECT_EQ(area(1).height, r.height) << r.what;
        // A window is in the container exactly when it is embedded; a refused one must not be
        // listed, since later moves and removals go through that list.
        EXPECT_EQ(the_embedded_dialog_container().contains(&d), r.embedded == 1) << r.what;
        if (r.embedded) {
            EXPECT_EQ(d.rect().left, r.left) << r.what;
            EXPECT_EQ(d.rect().top, r.top) << r.what;
            EXPECT_THAT(heard_, ElementsAre("listener:1254")) << r.what;
            // Floating again gives the whole strip back.
            d.unembed_window_now();
            EXPECT_EQ(area(1).width, r.area_w) << r.what;
            EXPECT_EQ(area(1).height, r.area_h) << r.what;
            EXPECT_FALSE(the_embedded_dialog_container().contains(&d)) << r.what;
        } else {
            EXPECT_EQ(d.rect().left, 10) << r.what << ": a refused window stays where it was";
            // The area did not change, so nothing may be announced to the other windows.
            EXPECT_THAT(heard_, IsEmpty()) << r.what;
        }
        d.DestroyWindow();
    }
}

TEST_P(ScreenUpdater, windows_at_one_edge_close_up_when_one_leaves) {
    test_embedded_dialog first, second, other;
    ASSERT_TRUE(first.make(1, EMBED_TOP, 0, 0, 400, 100));
    // The window on screen 2 is embedded between the two on screen 1, to show that closing up goes
    // by screen and not just by place in the list.
    ASSERT_TRUE(other.make(2, EMBED_TOP, 0, 0, 400, 80));
    ASSERT_TRUE(second.make(1, EMBED_TOP, 0, 0, 400, 150));
    first.embed_window_now();
    other.embed_window_now();
    second.embed_window_now();
    // One list holds the windows of all screens, the newest first.
    EXPECT_THAT(the_embedded_dialog_container().dialogs(), ElementsAre(&second, &other, &first));
    EXPECT_EQ(second.rect().top, 100) << "the second lies below the first";
    // The two strips add up: 100 + 150 = 250.
    EXPECT_EQ(area(1).y, 250u);
    EXPECT_EQ(area(1).height, 1024u - 250u);
    const LONG other_top = other.rect().top;
    // The second window moves from 100 to 0 and the area from 250 to 150, so no gap is left where
    // the first one was.
    first.unembed_window_now();
    EXPECT_EQ(second.rect().top, 0) << "moved up by the first one's height";
    EXPECT_EQ(second.rect().bottom - second.rect().top, 150) << "keeping its own size";
    EXPECT_EQ(area(1).y, 150u);
    EXPECT_EQ(area(1).height, 1024u - 150u);
    EXPECT_EQ(other.rect().top, other_top) << "another screen's windows stay";
    EXPECT_THAT(the_embedded_dialog_container().dialogs(), ElementsAre(&second, &other));
    // Without a message: the area alone, nothing announced.
    heard_.clear();
    // Gives back the strip of 80 and takes the window off the list, as floating does, but sends no
    // message.
    other.restore_image_area();
    EXPECT_EQ(area(2).height, 1024u);
    EXPECT_EQ(area(2).y, 0u);
    EXPECT_THAT(heard_, IsEmpty());
    EXPECT_THAT(the_embedded_dialog_container().dialogs(), ElementsAre(&second));
    // Removing what is not listed changes nothing.
    rq_log_capture cap;
    // The first window already left the list when it was unembedded, so removing it again answers
    // -1.
    EXPECT_EQ(the_embedded_dialog_container().remove_dialog(&first), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "the dialog could not be found.  Could not unembed dialog"));
    EXPECT_THAT(the_embedded_dialog_container().dialogs(), ElementsAre(&second));
    // An area reset to the whole screen meanwhile (a new patient) stays whole.
    area(1) = get_screen_area_record().full[1];
    second.restore_image_area();
    EXPECT_EQ(area(1).y, 0u);
    EXPECT_EQ(area(1).height, 1024u);
    EXPECT_TRUE(the_embedded_dialog_container().dialogs().empty());
    // The windows are destroyed while their objects still exist; the objects go at the end of the
    // test.
    for (test_embedded_dialog* d : {&first, &second, &other}) d->DestroyWindow();
}

TEST_P(ScreenUpdater, the_maximize_box_toggles_and_an_embedded_frame_is_locked) {
    test_embedded_dialog d;
    ASSERT_TRUE(d.make(0, EMBED_LEFT, 50, 50, 200, 300));
    // Releasing the button over the maximize box is what embeds the window, and doing the same
    // again makes it float. The area goes from 1280 to 1080 and back.
    d.SendMessage(WM_NCLBUTTONUP, HTMAXBUTTON, 0);
    EXPECT_EQ(d.is_embedded(), 1);
    EXPECT_EQ(area(0).width, 1080u);
    const RECT placed = d.rect();
    // The caption does not move it while embedded.
    d.SendMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(placed.left + 5, placed.top + 5));
    EXPECT_EQ(d.rect().left, placed.left);
    d.SendMessage(WM_NCLBUTTONUP, HTMAXBUTTON, 0);
    EXPECT_EQ(d.is_embedded(), 0);
    EXPECT_EQ(area(0).width, 1280u);
    // On a multiple-study format neither the box nor a call embeds.
    d.multiple = 1;
    rq_log_capture cap;
    d.SendMessage(WM_NCLBUTTONUP, HTMAXBUTTON, 0);
    d.embed_window_now();
    EXPECT_EQ(d.is_embedded(), 0);
    EXPECT_EQ(area(0).width, 1280u);
    EXPECT_TRUE(rq_logged(cap, 'D', "Is multistudy screen format.  Not embedding"));
    d.DestroyWindow();
}

TEST_P(ScreenUpdater, each_study_mode_shows_the_toolbars_of_its_screens) {
    // Screen 0 keeps its bars in all three modes. In mode 0 screen 1 loses its bars because it has
    // no studies. Mode 1 shows screens 0 and 2, and mode 2 only screen 0; there screen 1 is hidden
    // although it has studies. The second number is 1 for show and 0 for hide, and a screen's
    // toolbar comes before its info bar.
    struct row {
        int32_t mode;
        int studies_on_1;
        std::vector<std::string> expected;
    } rows[] = {
        {0, 0, {"toolbar 0 1", "infobar 0 1", "toolbar 1 0", "infobar 1 0", "toolbar 2 1", "infobar 2 1", "toolbar 3 1", "infobar 3 1"}},
        {1, 1, {"toolbar 0 1", "infobar 0 1", "toolbar 1 0", "infobar 1 0", "toolbar 2 1", "infobar 2 1", "toolbar 3 0", "infobar 3 0"}},
        {2, 1, {"toolbar 0 1", "infobar 0 1", "toolbar 1 0", "infobar 1 0", "toolbar 2 0", "infobar 2 0", "toolbar 3 0", "infobar 3 0"}},
    };
    for (const row& r : rows) {
        controller_->store_study_mode(r.mode);
        updater_->studies_on[1] = r.studies_on_1;
        // Emptied per row, so only this mode's calls are compared.
        updater_->calls.clear();
        EXPECT_EQ(updater_->arrange_toolbars(), 0) << r.mode;
        EXPECT_EQ(bars(), r.expected) << r.mode;
    }
    // A failing hide stops at once; no current patient fails.
    rq_log_capture cap;
    // Screen 1 is hidden in the mode left over from the last row, so the failure comes there: its
    // info bar and screens 2 and 3 are never reached.
    updater_->failing_screen = 1;
    updater_->calls.clear();
    EXPECT_EQ(updater_->arrange_toolbars(), -1);
    EXPECT_THAT(bars(), ElementsAre("toolbar 0 1", "infobar 0 1", "toolbar 1 0"));
    EXPECT_TRUE(rq_logged(cap, 'E', "screen_updater_class::arrange_toolbars: could not restore toolbar"));
    // The worklist has one patient, so position 5 finds none, and the lookup fails before a
    // toolbar is touched.
    controller_->set_current_patient(5);
    EXPECT_EQ(updater_->arrange_toolbars(), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "screen_updater_class::arrange_toolbars: could not get current patient"));
}

TEST_P(ScreenUpdater, the_remaining_series_window_takes_its_width_from_single_study_screens) {
    // A stored position is kept per window name and screen. The same record is stored twice with
    // only the screen changed, which gives screens 0 and 1 a width of 200 and leaves screen 3
    // without one.
    window_position_record stored;
    stored.window_name = REMAINING_SERIES_WINDOW;
    stored.screen_number = 0;
    stored.width = 200;
    stored.height = 300;
    get_window_positions().store(stored);
    stored.screen_number = 1;
    get_window_positions().store(stored);
    area(0).width = 17;  // reset to the full area first
    // Half of 300 is 150, less than the stored 200, so screen 1 will refuse the window. The full
    // area is narrowed as well, because each pass first copies it over the current one.
    area(1).width = 300;
    get_screen_area_record().full[1].width = 300;
    updater_->multiple[2] = 1;
    // Off until both the setting and the user flag are on.
    EXPECT_EQ(send(new_study_message, {}), 1);
    EXPECT_EQ(area(0).width, 1280u);
    remaining_series_on();
    rq_log_capture cap;
    EXPECT_EQ(send(new_study_message, {}), 1);
    // The strip lies at the left: x moves by 200 and the width drops by the same, 1280 - 200 =
    // 1080.
    EXPECT_EQ(area(0).x, 200u);
    EXPECT_EQ(area(0).width, 1080u);
    EXPECT_EQ(area(1).width, 300u) << "a window wider than half the area is not embedded";
    EXPECT_TRUE(rq_logged(cap, 'I', "Vitual screen width is more than half screen size, don't embed it"));
    EXPECT_EQ(area(2).width, 1280u) << "a multiple-study format is untouched";
    EXPECT_EQ(area(3).x, 3840u + 100u) << "without a stored window 100 is reserved";
    EXPECT_EQ(area(3).width, 1180u);
    EXPECT_TRUE(rq_logged(cap, 'D', "no window position for virtual screen , screen number=3"));
    // An unreadable format stops the pass there.
    updater_->multiple[0] = -1;
    EXPECT_EQ(send(study_mode_change_message, {}), 1);
    EXPECT_EQ(area(0).width, 1280u);
    EXPECT_EQ(area(3).width, 1280u);
    EXPECT_TRUE(rq_logged(cap, 'E', "screen_updater_class::OnSetImageArea: could not get current screen format"));
}

TEST_P(ScreenUpdater, embedded_dialogs_take_from_the_area_within_the_full_one) {
    // The words of the message are the screen, the size and the kind of change. With 200 left, a
    // strip of 250 does not fit and the area has to stay as it is.
    area(1).width = 200;
    rq_log_capture cap;
    EXPECT_EQ(send(resize_image_area_message, {1, 250, 0}), 0);
    EXPECT_EQ(area(1).width, 200u);
    EXPECT_TRUE(rq_logged(cap, 'E', "can't embed dialog.  The dialog is larger than the image width."));
    // Type 3 works on the height, so 2000 is compared with 1024 and not with the width. The answer
    // is 0 here too, so only the area, the log and the missing announcement tell a refusal from a
    // success.
    EXPECT_EQ(send(resize_image_area_message, {1, 2000, 3}), 0);
    EXPECT_TRUE(rq_logged(cap, 'E', "can't embed dialog.  The dialog is larger than the image height."));
    EXPECT_THAT(heard_, IsEmpty());
    // Past what was taken: back to the full area, each correction logged.
    EXPECT_EQ(send(resize_image_area_message, {1, 300, 4}), 0);
    EXPECT_EQ(area(1).x, 1280u);
    EXPECT_EQ(area(1).width, 500u);
    EXPECT_TRUE(rq_logged(cap, 'E', "screen_updater_class::OnResizeImageArea: Embedding/Unembedding dialog is out of screen."));
    EXPECT_THAT(heard_, ElementsAre("listener:1254"));
    // Types 0 and 1 take 100 from the width and types 2 and 3 from the height. The left and top
    // ones, 0 and 2, also move the origin by 100, while 1 and 3 leave it. The unknown type 9
    // changes nothing.
    struct row {
        int32_t type;
        uint32_t x, y, w, h;
    } rows[] = {
        {0, 1380, 0, 1180, 1024}, {1, 1280, 0, 1180, 1024}, {2, 1280, 100, 1280, 924},
        {3, 1280, 0, 1280, 924},  {9, 1280, 0, 1280, 1024},
    };
    for (const row& r : rows) {
        // Starts each row from the full area, otherwise the strips would add up.
        area(1) = get_screen_area_record().full[1];
        EXPECT_EQ(send(resize_image_area_message, {1, 100, r.type}), 0);
        EXPECT_EQ(area(1).x, r.x) << r.type;
        EXPECT_EQ(area(1).y, r.y) << r.type;
        EXPECT_EQ(area(1).width, r.w) << r.type;
        EXPECT_EQ(area(1).height, r.h) << r.type;
    }
    // Short records and unknown screens change nothing.
    heard_.clear();
    EXPECT_EQ(send(resize_image_area_message, {1, 100}), 0);
    EXPECT_TRUE(rq_logged(cap, 'E', "screen_updater_class::OnResizeImageArea: expecting 3 parameters"));
    // There are only four screens; 7 has to be turned down before it is used as an index into the
    // areas.
    EXPECT_EQ(send(resize_image_area_message, {7, 100, 0}), 0);
    EXPECT_THAT(heard_, IsEmpty());
}

TEST_P(ScreenUpdater, messages_reach_their_steps_and_bad_input_changes_nothing) {
    rq_log_capture cap;
    // A study displayed with flag 1, the format button, the study status.
    EXPECT_EQ(send(display_study_for_screen_message, {0, 1, 0, 1}), 1);
    EXPECT_EQ(send(display_study_for_screen_message, {0, 1}), 1);
    EXPECT_EQ(send(study_displayed_message, {}), 1);
    // The format button, 2060, is disabled when the automatic change starts and enabled again when
    // it ends, so the two messages have to come as a pair.
    EXPECT_EQ(send(auto_format_change_start_message, {}), 1);
    EXPECT_EQ(send(auto_format_change_end_message, {}), 1);
    EXPECT_EQ(send(study_status_change_message, {77}), 1);
    // Without its word there is no study to pass on, so the handler makes no call but still
    // answers 1.
    EXPECT_EQ(send(study_status_change_message, {}), 1);
    EXPECT_THAT(updater_->calls, ElementsAre("enable 2060 0", "enable 2060 1", "OnStudyStatusChange 77"));
    // A patient change: the area, the window side's begin; then the end.
    updater_->calls.clear();
    EXPECT_EQ(send(new_patient_message, {0}), 1);
    // The window side is asked to begin exactly once, with the position from the message.
    EXPECT_THAT(updater_->calls, ElementsAre("patient_change_begin 0"));
    updater_->calls.clear();
    EXPECT_EQ(send(patient_change_end_message, {}), 1);
    // Screens are handled in order, so the last call belongs to screen 3, with position 0 of one
    // patient.
    EXPECT_EQ(updater_->calls.back(), "display_patient_scrollbar 3 0/1");
    // Only the presence of the study menu's build is checked, not its place among the calls.
    EXPECT_TRUE(std::find(updater_->calls.begin(), updater_->calls.end(), "initialize_study_menu") !=
                updater_->calls.end());
    // The logic's own half of the begin: each screen's patient labels.
    updater_->calls.clear();
    // Called directly rather than by message, so the list holds this method's own calls alone.
    EXPECT_EQ(updater_->patient_change_end(0), 1);
    EXPECT_THAT(updater_->calls, ElementsAre("relabel_patient_info 0 P0", "relabel_patient_info 1 P0",
                                             "relabel_patient_info 2 P0", "relabel_patient_info 3 P0"));
    updater_->calls.clear();
    EXPECT_EQ(send(patients_reloaded_message, {}), 1);
    // The menu has to be built first; of the four calls that follow only the number is checked.
    EXPECT_EQ(updater_->calls.front(), "initialize_patient_menu");
    EXPECT_EQ(updater_->calls.size(), 5u);
}

TEST_P(ScreenUpdater, the_blank_display_hides_clears_and_shows_the_exit_toolbar) {
    controller_->store_study_mode(0);
    EXPECT_EQ(send(blank_display_message, {}), 1);
    EXPECT_THAT(heard_, ElementsAre("listener:24"));
    // The windows and the patient labels go first, then each screen in turn: toolbar, study
    // labels, study buttons. The scrollbars and the study menu are cleared after all screens, and
    // the exit toolbar comes last, so it is not hidden again by an earlier step.
    EXPECT_THAT(updater_->calls,
                ElementsAre("hide_screen_windows", "clear_patient_labels", "toolbar 0 0", "clear_study_labels 0",
                            "disable_study_buttons 0", "toolbar 1 0", "clear_study_labels 1", "disable_study_buttons 1",
                            "toolbar 2 0", "clear_study_labels 2", "disable_study_buttons 2", "toolbar 3 0",
                            "clear_study_labels 3", "disable_study_buttons 3", "disable_study_scrollbars",
                            "study_menu_clear", "show_exit_toolbar"));
    // A toolbar that cannot be hidden ends it with 0.
    rq_log_capture cap;
    // Called directly, because the test wants the method's own return value: 0 here against the 1
    // of a complete run.
    updater_->failing_screen = 2;
    EXPECT_EQ(updater_->OnBlankAction(), 0);
    EXPECT_TRUE(rq_logged(cap, 'E', "screen_updater_class::OnBlankAction: could not restore toolbar"));
}

// A logout: the main window hides, and with it every toolbar of the user's.
TEST_P(ScreenUpdater, a_logout_hides_the_context_and_main_toolbars_of_every_screen) {
    EXPECT_EQ(send(logout_message, {}), 1);
    // Unlike the blank display, a logout clears no labels or menus and shows no exit toolbar;
    // hiding is all it does.
    EXPECT_THAT(updater_->calls,
                ElementsAre("hide_screen_windows", "toolbar 0 0", "toolbar 1 0", "toolbar 2 0", "toolbar 3 0"));
    rq_log_capture cap;
    // The log line carries the number of the screen that failed, so the first failing screen can
    // be told from the line.
    updater_->failing_screen = 1;
    EXPECT_EQ(updater_->OnLogout(), 0);
    EXPECT_TRUE(rq_logged(cap, 'E', "screen_updater_class::OnLogout: could not hide the main toolbar of screen 1"));
}

INSTANTIATE_TEST_SUITE_P(Databases, ScreenUpdater, ::testing::Values("sqlite", "pg"));

// Over the controller's real widgets: two study cells a screen, study A on
// screens 0 and 1, B on 2 and 3, cell 0 of each screen selected.
class ScreenUpdaterOnWidgets : public controller_test::screens_test {
protected:
    // The updater is not registered with the router here; the tests call its methods directly. It
    // finds the cells through the global controller pointer, which therefore has to be set before
    // they run.
    void SetUp() override {
        screens_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        the_image_controller() = c_.get();
        build_scene();
        updater_ = std::make_unique<recording_updater>();
        ASSERT_TRUE(updater_->Create(141, nullptr));
    }
    void TearDown() override {
        if (updater_) updater_->DestroyWindow();
        updater_.reset();
        // The pointer is only borrowed from c_, so it is cleared before the base fixture tears
        // down and does not dangle into the next test.
        the_image_controller() = nullptr;
        screens_test::TearDown();
    }
    std::unique_ptr<recording_updater> updater_;
};

TEST_P(ScreenUpdaterOnWidgets, a_study_shown_beside_the_selected_one_leaves_the_labels) {
    rq_log_capture cap;
    // Cell 1 was displayed while cell 0 is selected. The labels describe the selected study, so
    // they stay, and this counts as success.
    EXPECT_EQ(updater_->display_study(2, controller_test::k_format, 1, 0), 0);
    EXPECT_THAT(updater_->calls, IsEmpty());
    EXPECT_TRUE(rq_logged(cap, 'D', "not updating the study info since active study is different from one just displayed"));
    // The selected one relabels its screen; flag 1 does nothing.
    EXPECT_EQ(updater_->display_study(2, controller_test::k_format, 0, 0), 0);
    EXPECT_THAT(updater_->calls, ElementsAre("relabel_study_info 2"));
    // The list still has the one entry from the call before, so the flag kept the labels from
    // being set again.
    EXPECT_EQ(updater_->display_study(2, controller_test::k_format, 0, 1), -1);
    EXPECT_EQ(updater_->calls.size(), 1u);
    // An unknown study cell is a line and -1.
    EXPECT_EQ(updater_->display_study(2, 7, 0, 0), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "screen_updater_class::display_study: could not get widget study"));
}

TEST_P(ScreenUpdaterOnWidgets, a_changed_selection_selects_the_study_cell_and_relabels) {
    widget_screen_ref screen;
    // Holding the screen's widget lets the test read the selection itself, not just the
    // relabelling that follows.
    ASSERT_EQ(top_->get_screen_widget_by_val(screen, 3, controller_test::k_format), 0);
    EXPECT_EQ(updater_->OnChangeSelectedStudy(3, 1), 1);
    EXPECT_EQ(screen->get_selected_study(), 1);
    // Goes back to cell 0, so the call has a real change to make in each direction.
    EXPECT_EQ(updater_->OnChangeSelectedStudy(3, 0), 1);
    EXPECT_EQ(screen->get_selected_study(), 0);
    EXPECT_EQ(updater_->calls.back(), "relabel_study_info 3");
    // A screen the controller has no cells for.
    rq_log_capture cap;
    // The answer is 1 even when no cell is found; only the log shows the failure.
    EXPECT_EQ(updater_->OnChangeSelectedStudy(9, 0), 1);
    EXPECT_TRUE(rq_logged(cap, 'E', " screen_updater_class::OnChangeSelectedStudy: could not get widget image by uid"));
}

INSTANTIATE_TEST_SUITE_P(Databases, ScreenUpdaterOnWidgets, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace main_window_test
