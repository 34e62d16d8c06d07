// The image controller on a station of three screens: the state defaults,
// the modes and their announcements, the one-entry cell cache, the
// companions made through the factory table, and the background fetch
// stopped and joined before the loaded studies go.
#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "display/controller/interface_controller.h"
#include "shell/seam/display_station.h"
#include "study/topnode_tree.h"
#include "tests/display/controller/controller_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/shell/seam/all_rights.h"

namespace controller_test {
namespace {

// Records the mode buttons released and counts the widget tree's asks.
class recording_controller : public interface_controller_class {
public:
    // Records the mode and returns 0 without calling the base, so released holds the modes in the
    // order the controller let them go.
    int release_mode_button(int32_t mode) override {
        released.push_back(mode);
        return 0;
    }
    // Counts the call before handing it to the base, so a lookup that fails counts too. A lookup
    // answered from the cell cache never gets here, which leaves asks unchanged.
    int find_widget_image_by_uid(int32_t uid, int32_t* screen, int32_t* index, widget_image_ref& out) override {
        ++asks;
        return interface_controller_class::find_widget_image_by_uid(uid, screen, index, out);
    }
    void drop_state_map() { m_state_map.release(); }
    // Writes the member directly, so that modes outside 0 to 2 can be tried as well.
    void force_study_mode(int32_t mode) { m_study_mode = mode; }
    std::vector<int32_t> released;
    int asks = 0;
};

class ControllerTest : public controller_db_test {
protected:
    // The base set-up may skip or fail, and the station must not be given db_ then. The three
    // screens lie side by side, each 100 wide.
    void SetUp() override {
        controller_db_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        get_display_station().set_database(&db_);
        ASSERT_EQ(get_display_station().set_screens({{0, 0, 100, 100}, {100, 0, 100, 100}, {200, 0, 100, 100}}), 0);
    }
    // Factories, companions, canvas resources and the station are shared by the whole process, so
    // whatever a test put there is taken back here. The station lets go of db_ before the base
    // fixture tears the database down.
    void TearDown() override {
        get_controller_factories() = controller_factories();
        get_controller_companions() = controller_companions();
        set_shared_canvas_resources(norva_ref_ptr<canvas_resources_class>());
        get_display_station().set_screens({{0, 0, 100, 100}});
        get_display_station().set_database(nullptr);
        controller_db_test::TearDown();
    }
    // Relies on log_ and words_ growing together: entry i of words_ holds the words of the message
    // named in entry i of log_. Tests that clear one must clear the other.
    std::vector<std::vector<shell_word>> mode_messages() {
        std::vector<std::vector<shell_word>> out;
        for (size_t i = 0; i < log_.size(); ++i)
            if (log_[i] == "views:1139") out.push_back(words_[i]);
        return out;
    }
};

TEST_P(ControllerTest, state_defaults_for_each_screen_and_one_more) {
    recording_controller c;
    struct row {
        // keys picks the overload: 1 asks by key alone, 2 by key and screen. A key answers only to
        // its own kind, so 2024 without a screen and 2164 with one both give -1. With three
        // screens the numbers 0 to 3 are valid, and {2, 2024, 4} fails.
        int keys, key, screen, result, value;
    } rows[] = {
        {1, 2164, 0, 0, 0},  {1, 2002, 0, 0, 1},  {1, 2194, 0, 0, 2},   {1, 2400, 0, 0, 1},  {1, 2450, 0, 0, 1},
        {2, 2024, 3, 0, 1},  {2, 2024, 0, 0, 1},  {2, 2011, 3, 0, 0},   {2, 2287, 3, 0, 0},  {2, 2024, 4, -1, -1},
        {1, 2024, 0, -1, -1}, {1, 7777, 0, -1, -1}, {2, 2164, 0, -1, -1},
    };
    for (const row& r : rows) {
        // 99 is neither a default nor the failure value, so a get_state that left v untouched
        // would show. On failure v must become -1, like the result.
        int32_t v = 99;
        EXPECT_EQ(r.keys == 1 ? c.get_state(r.key, &v) : c.get_state(r.key, r.screen, &v), r.result)
            << r.key << " " << r.screen;
        EXPECT_EQ(v, r.value) << r.key << " " << r.screen;
    }
    for (int32_t key : {2011, 2012, 2014, 2024, 2097, 2169, 2287})
        for (int32_t s = 0; s <= 3; ++s) {
            int32_t v = 99;
            EXPECT_EQ(c.get_state(key, s, &v), 0) << key << " " << s;
        }
    EXPECT_EQ(c.set_state(2164, 2), 0);
    int32_t v = 0;
    // The scope reads 1, not the 2 just written under key 2164, so the two are separate values.
    EXPECT_EQ(c.get_global_scope(&v), 0);
    EXPECT_EQ(v, 1);

    // Comes last because the controller has no states from here on. Both calls must then fail with
    // -1 and a log line instead of using the missing map.
    c.drop_state_map();
    rq_log_capture cap;
    EXPECT_EQ(c.get_state(2164, &v), -1);
    EXPECT_EQ(c.set_state(2024, 1, 0), -1);
    EXPECT_TRUE(cap.contains("image_controller_class::get_state: m_state_map not initialized, big problem"));
    EXPECT_TRUE(cap.contains("image_controller_class::set_state: m_state_map not initialized, big problem"));
}

TEST_P(ControllerTest, modes_end_what_leaves_and_announce_the_change) {
    rq_all_rights rights;
    struct step {
        const char* op;
        int32_t mode;
        // The order counts: the current mode goes before the base mode. Setting 7 over base 2 with
        // current 7 releases 7, then 2. A change of the current mode alone keeps a base such as 2
        // or 83, but base 4 is released too.
        std::vector<int32_t> released;
        // New base, new current, old base, old current. With base 2 and current 3, making 9
        // current sends 2, 9, 2, 3.
        std::vector<shell_word> words;  // empty: nothing sent
    };
    struct row {
        int32_t base, current;
        step s;
    } rows[] = {
        {1, 1, {"set", 5, {1}, {5, 5, 1, 1}}},
        {2, 7, {"set", 7, {7, 2}, {7, 7, 2, 7}}},
        {2, 2, {"current", 3, {2}, {2, 3, 2, 2}}},
        {2, 3, {"current", 9, {3}, {2, 9, 2, 3}}},
        {83, 3, {"current", 9, {3}, {83, 9, 83, 3}}},
        {2, 140, {"current", 9, {140}, {2, 9, 2, 140}}},
        {4, 3, {"current", 9, {3, 4}, {4, 9, 4, 3}}},
        {4, 9, {"current", 9, {}, {}}},
        {4, 9, {"restore", 0, {9}, {4, 4, 4, 9}}},
        {4, 4, {"restore", 0, {}, {}}},
    };
    for (const row& r : rows) {
        // A new controller for each row, so no mode carries over from the row before.
        recording_controller c;
        c.set_mode(r.base);
        if (r.current != r.base) c.set_current_mode(r.current);
        // Bringing the controller to the row's start releases buttons and sends messages of its
        // own; they are dropped so that only the step under test is compared.
        c.released.clear();
        log_.clear();
        words_.clear();
        const std::string op = r.s.op;
        // The restore rows ignore their mode column, since the base mode is already known to the
        // controller.
        EXPECT_EQ(op == "set" ? c.set_mode(r.s.mode) : op == "current" ? c.set_current_mode(r.s.mode)
                                                                       : c.restore_base_mode(),
                  0);
        EXPECT_EQ(c.released, r.s.released) << op << " " << r.base << "/" << r.current;
        auto sent = mode_messages();
        if (r.s.words.empty())
            EXPECT_TRUE(sent.empty()) << op << " " << r.base << "/" << r.current;
        else
            EXPECT_EQ(sent, std::vector<std::vector<shell_word>>{r.s.words}) << op << " " << r.base << "/" << r.current;
    }
}

TEST_P(ControllerTest, the_cell_cache_asks_the_tree_once_per_uid_and_tree) {
    recording_controller c;
    // A plain pop-up for the screen's cells.
    port::win::WNDCLASS wc{};
    wc.lpfnWndProc = port::win::DefWindowProc;
    wc.lpszClassName = "controller test screen";
    port::win::RegisterClass(&wc);
    const port::win::HWND parent = port::win::CreateWindowEx(0, wc.lpszClassName, "screen", port::win::WS_POPUP, 0, 0,
                                                             200, 100, port::win::HWND(), 0, port::win::HINSTANCE(),
                                                             nullptr);
    // Screen 2 with two studies of one series of two cells.
    auto tree = [&] {
        widget_topnode_ref top(new widget_topnode_class(3));
        screen_layout_ref layout(new screen_format_record_class);
        layout->screen = 2;
        // One row of two studies, one series in each, one row of two images in each series: four
        // cells in all, two to a study.
        layout->study_rows = layout->series_rows = layout->series_columns = layout->image_rows = 1;
        layout->study_columns = layout->image_columns = 2;
        EXPECT_EQ(top->build_tree_for_screen(layout, 0, 0, 200, 100, port::afx::CWnd::FromHandle(parent)), 0);
        return top;
    };
    // The identifiers of the second study's cells.
    auto ids = [](const widget_topnode_ref& top) {
        widget_study_ref study;
        widget_list cells;
        EXPECT_EQ(top->get_widget_study(2, 0, 1, study), 0);
        EXPECT_EQ(study->gather_widget_images(cells, 1), 0);
        std::vector<int32_t> out;
        // The cast is unchecked and holds only while gather_widget_images lists nothing but image
        // cells.
        for (const widget_base_ref& w : cells) out.push_back(static_cast<widget_image_class*>(w.get())->get_uid());
        return out;
    };
    c.set_widget_hierarchy(tree());
    const std::vector<int32_t> first = ids(c.get_widget_hierarchy());
    ASSERT_EQ(first.size(), 2u);
    int32_t screen = -1, index = -1;
    widget_image_ref cell;
    EXPECT_EQ(c.get_widget_image_by_uid(first[0], &screen, &index, cell), 0);
    // The same uid again is answered from the cache, so asks stays at 1.
    EXPECT_EQ(c.get_widget_image_by_uid(first[0], &screen, &index, cell), 0);
    EXPECT_EQ(c.asks, 1);
    EXPECT_EQ(screen, 2);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(cell->get_uid(), first[0]);
    // The cache has one entry, so another uid goes to the tree and takes the place of the first.
    EXPECT_EQ(c.get_widget_image_by_uid(first[1], &screen, &index, cell), 0);
    EXPECT_EQ(c.asks, 2);
    // The cache goes with the tree it was filled from.
    widget_image_ref old = cell;
    c.set_widget_hierarchy(tree());
    // The uid belongs to the replaced tree. Had the cache outlived it, this would return the old
    // cell; instead the new tree is asked and does not know it.
    EXPECT_EQ(c.get_widget_image_by_uid(first[1], &screen, &index, cell), -1);
    EXPECT_EQ(c.asks, 3);
    const std::vector<int32_t> second = ids(c.get_widget_hierarchy());
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(c.get_widget_image_by_uid(second[1], &screen, &index, cell), 0);
    EXPECT_EQ(c.asks, 4);
    // old still holds the first tree's cell, so its address cannot have been reused and differing
    // pointers mean differing cells.
    EXPECT_NE(cell.get(), old.get());
    // Changing the tree of one screen empties the cache, even though the cached cell is on screen
    // 2 and not on screen 0. The same uid is then found again, at the cost of one more ask.
    c.set_screen_tree(0, widget_base_ref());
    EXPECT_EQ(c.get_widget_image_by_uid(second[1], &screen, &index, cell), 0);
    EXPECT_EQ(c.asks, 5);
    // A miss is not cached as a cell: asked every time.
    EXPECT_EQ(c.get_widget_image_by_uid(999, &screen, &index, cell), -1);
    EXPECT_EQ(c.get_widget_image_by_uid(999, &screen, &index, cell), -1);
    EXPECT_EQ(c.asks, 7);
    // A miss also clears the caller's reference, which held the cell found before.
    EXPECT_FALSE(cell);
    // The widgets were built inside the parent window, so the tree and the last cell held from the
    // old one are let go before the window is destroyed.
    c.set_widget_hierarchy(widget_topnode_ref());
    old.release();
    port::win::DestroyWindow(parent);
}

struct recording_companion : controller_companion_class {
    explicit recording_companion(std::vector<std::string>* log) : events(log) {}
    ~recording_companion() override { events->push_back("companion released"); }
    // Not owned. The companion writes here from its destructor, so the vector must outlive the
    // last reference to it.
    std::vector<std::string>* events;
};

// A study that notes, as it goes, whether the fetch thread's completion of
// it had ended.
struct recording_study : study_tree_class {
    recording_study(qdz_object_class& row, std::vector<std::string>* log, rq_log_capture* lines)
        : study_tree_class(row), events(log), captured(lines) {}
    // Runs before the base class destructor, so the fetch state can still be read. If the studies
    // went before the fetch was joined, the state could still be unfinished and the event would
    // read "completion open".
    ~recording_study() override {
        // Complete, and no failure on the way.
        const bool ended = get_fetch_state() == 1 && !captured->contains("could not get ready");
        events->push_back(ended ? "completion ended" : "completion open");
        events->push_back("hierarchy released");
    }
    std::vector<std::string>* events;
    rq_log_capture* captured;
};

TEST_P(ControllerTest, destruction_joins_the_fetch_before_the_studies_go_and_keeps_companions) {
    std::vector<std::string> events;
    controller_factories& f = get_controller_factories();
    // The only maker registered, which is why display_motion stays empty below. It keeps a
    // reference to the local events, and TearDown removes it from the factories.
    f.display_markup = [&] { return controller_companion_ref(new recording_companion(&events)); };
    // Starts before the controller is made, because the constructor's own log lines are checked at
    // the end.
    rq_log_capture cap;
    {
        recording_controller c;
        ASSERT_NE(c.get_background_fetch(), nullptr);
        // A study of no rows: its completion ends with the study empty.
        qdz_object_class row;
        row.set_attribute(qdz_well_known::study.study_ref, 999L);
        {
            // These references end with the block, leaving the study to the controller's
            // hierarchy, so that it goes when the controller is destroyed.
            topnode_tree_ref top(new topnode_tree_class("R"));
            patient_tree_ref patient(new patient_tree_class);
            study_tree_ref study(new recording_study(row, &events, &cap));
            patient->add_study_to_tail(study);
            top->add_patient_to_tail(patient);
            c.set_image_hierarchy(base_tree_ref(top.get()));
            c.get_background_fetch()->add(study.get());
            // The loop after this block waits until the log shows the completion under way.
            // Without that wait the controller could be destroyed before the thread had touched
            // the study, and the join would go untested.
            c.get_background_fetch()->go();
        }
        while (!cap.contains("study_tree_class::get_ready: fetching while locking")) std::this_thread::yield();
    }
    // Exactly two events: the companion has not been released, because the shared companions table
    // still holds it after the controller has gone.
    EXPECT_EQ(events, (std::vector<std::string>{"completion ended", "hierarchy released"}));
    EXPECT_TRUE(get_controller_companions().display_markup);
    EXPECT_FALSE(get_controller_companions().display_motion);
    EXPECT_TRUE(get_controller_companions().user_modality);
    EXPECT_TRUE(get_controller_companions().internals);
    EXPECT_TRUE(get_controller_companions().study_sorting);
    for (const char* line : {": Declaring image_hier", ": Declaring kavro_client", ": image_server.set_kavro_client",
                             ": Declaring display_motion", ": Declaring display_markup", ": Declaring spine_annotation",
                             ": Declaring spine annotate scout", ": Declaring user_modality: ",
                             ": Declaring magnify controller", ": Declaring geometry class",
                             ": Declaring dictation class", ": Starting background "})
        EXPECT_TRUE(cap.contains(std::string("image_controller_class::image_controller_class") + line)) << line;
    EXPECT_TRUE(cap.contains("no maker registered,: Declaring display_motion"));
    EXPECT_TRUE(cap.contains("~image_controller_class(): destructing"));
    // Drops the last reference to the companion while events still exists. Left to TearDown, its
    // destructor would write to a vector already gone.
    get_controller_companions() = controller_companions();
    EXPECT_EQ(events.back(), "companion released");
}

TEST_P(ControllerTest, study_groups_scope_and_study_lookups) {
    recording_controller c;
    struct row {
        int32_t mode, screens;
    } rows[] = {{0, 1}, {1, 2}, {2, 3}, {3, -1}, {-1, -1}};
    // The count is the mode plus one for modes 0 to 2, so mode 2 gives 3 screens; a mode outside
    // that range gives -1.
    for (const row& r : rows) {
        c.force_study_mode(r.mode);
        EXPECT_EQ(c.get_number_of_overflow_screens(), r.screens) << r.mode;
    }
    log_.clear();
    words_.clear();
    EXPECT_EQ(c.set_global_scope(2), 0);
    int32_t scope = -1;
    EXPECT_EQ(c.get_global_scope(&scope), 0);
    EXPECT_EQ(scope, 2);
    // Fatal on purpose, since the next line reads words_[0]. The logs were cleared above, so the
    // scope change must be the one message sent.
    ASSERT_EQ(log_, std::vector<std::string>{"views:1158"});
    EXPECT_EQ(words_[0], std::vector<shell_word>{2});
    EXPECT_EQ(c.set_global_scope(5), -1);

    c.set_display_up(1);
    EXPECT_EQ(c.clear_display_up(), 0);
    EXPECT_EQ(c.get_display_up(), 0);

    patient_tree_ref patient(new patient_tree_class);
    study_tree_ref s = study(41, "1.41");
    series_tree_ref se = series(7);
    s->add_series_to_tail(se);
    patient->add_study_to_tail(s);
    // The lookup by study number searches the controller's hierarchy, so the patient has to hang
    // there first.
    c.get_image_hierarchy()->add_child_to_tail(patient);
    study_tree_ref found;
    EXPECT_EQ(c.get_study_by_ref(41, found), 0);
    EXPECT_EQ(found.get(), s.get());
    EXPECT_EQ(c.get_study_by_ref(42, found), -1);
    long ref = 0;
    image_tree_ref first;
    ASSERT_EQ(se->get_first_image(first), 0);
    // The image leads to its study through the series that holds it, giving 41. An image outside
    // any study and an empty reference both give -1.
    EXPECT_EQ(c.get_study_ref_from_image(first, ref), 0);
    EXPECT_EQ(ref, 41);
    EXPECT_EQ(c.get_study_ref_from_image(image(3), ref), -1);
    EXPECT_EQ(c.get_study_ref_from_image(image_tree_ref(), ref), -1);
    EXPECT_EQ(c.set_button_state(1, 0, 1), 0);
    EXPECT_EQ(c.cleanup_for_exit(), 0);
    // Only the hierarchy lets go of the patient; the local references keep the trees themselves
    // alive.
    EXPECT_EQ(c.get_image_hierarchy()->get_number_of_children(), 0);
}

// The study model's presentation set-ups reach the controller's parameters
// (made on first use for the logged-in user), its image server, its screen
// formats current first, the user's modality settings, the station's
// database and file server, while it lives.
TEST_P(ControllerTest, presentation_set_ups_reach_the_controller_while_it_lives) {
    // Gives smith a preset of his own; no row is added for "nobody", who falls back to "system"
    // below.
    ASSERT_EQ(run_sql("insert into dare_wl_preset values ('smith', 'CT', 'HEAD', 'Brain', null, 40, 80, 1, null, null, "
                      "null, null)"),
              0);
    {
        // Scoped, so that the services can be checked again once the controller has been
        // destroyed.
        recording_controller c;
        study_presentation_host* host = study_get_services().presentation;
        ASSERT_NE(host, nullptr);
        EXPECT_EQ(study_get_services().database, &db_);
        EXPECT_NE(study_get_services().file_opener, nullptr);
        c.set_user_id("smith");
        query_image_parameters_class* parameters = host->get_query_image_parameters();
        ASSERT_NE(parameters, nullptr);
        EXPECT_EQ(parameters, c.get_query_image_parameters());
        EXPECT_STREQ(parameters->presets().get_user_name().c_str(), "smith");
        c.set_user_id("nobody");
        // Read through the pointer obtained for smith: a change of user updates the same
        // parameters object instead of replacing it.
        EXPECT_STREQ(parameters->presets().get_user_name().c_str(), "system");
        EXPECT_EQ(host->get_image_server(), &c.get_image_server());

        std::vector<int32_t> formats;
        host->get_screen_formats(formats);
        ASSERT_FALSE(formats.empty());
        EXPECT_EQ(formats.front(), 0);
        std::vector<int32_t> sorted = formats;
        std::sort(sorted.begin(), sorted.end());
        // std::unique finds only neighbouring duplicates, hence the sorted copy; formats itself
        // keeps its order. Getting end() back means no format is listed twice.
        EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
        EXPECT_GE(formats.size(), static_cast<size_t>(get_controller_companions().screen_formats->format_count));

        // The companion is asked directly first, so the host's answer is compared with what the
        // user's modality settings really give.
        const int expected = get_controller_companions().user_modality->apply_presets("CT", "HEAD");
        EXPECT_EQ(host->apply_presets("CT", "HEAD"), expected);
    }
    // The services are shared pointers to things the controller provided, so its destructor must
    // clear them or the study model would go on using a controller that is gone.
    EXPECT_EQ(study_get_services().presentation, nullptr);
    EXPECT_EQ(study_get_services().database, nullptr);
    EXPECT_EQ(study_get_services().file_opener, nullptr);
}

// Runs each test of the fixture once for each database name.
INSTANTIATE_TEST_SUITE_P(Databases, ControllerTest, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace controller_test
