// The program's controller over real widgets on four screens: each screen's
// layout made by hand (format 1: 1 x 2 study cells, 1 x 2 series cells,
// 2 x 2 image cells), studies placed through their views as the screen
// format engine places them, a fake engine that records what it is told
// and answers studies from a table, the toolbar buttons recorded, and the
// controller's messages recorded by a receiver on the router.
#pragma once
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "display/controller/interface_controller.h"
#include "display/layout/screen_format.h"
#include "shell/seam/display_station.h"
#include "study/shared_info.h"
#include "study/topnode_tree.h"
#include "tests/display/controller/controller_fixture.h"

namespace controller_test {

// Calls that go through told() leave a line in `calls` and return `result`, so a test can make
// them fail by setting that one field. The lookups answer from plain fields and leave no line.
// With `lays_out_for` set, a format change also rebuilds real widgets.
class fake_engine : public screen_format_engine_base_class {
public:
    // A pair of screen and study number not in the table gives -1 and leaves `out` as the caller
    // had it.
    int get_study(int32_t screen, int32_t study_number, study_tree_ref& out) override {
        auto it = studies.find({screen, study_number});
        if (it == studies.end()) return -1;
        out = it->second;
        return 0;
    }
    // The screen is ignored: one count serves them all.
    int get_number_of_studies_per_screen(int32_t, int32_t& count) override {
        count = studies_per_screen;
        return 0;
    }
    int study_mode_changed() override { return told("study_mode_changed"); }
    int series_mode_changed(int32_t screen) override { return told("series_mode_changed " + std::to_string(screen)); }
    // The call is recorded before the layout runs, so it shows in `calls` even when laying out
    // fails. A failed layout turns the answer into -1; otherwise the scripted `result` is
    // returned, and a nonzero `result` does not stop the layout.
    int screen_format_changed(int32_t screen) override {
        const int result = told("screen_format_changed " + std::to_string(screen));
        return lays_out_for && lay_out(screen) != 0 ? -1 : result;
    }

    int set_start_position_from_slot(int32_t screen, int32_t slot) override {
        return told("start " + std::to_string(screen) + " " + std::to_string(slot));
    }
    // Only the address is kept, without a reference, so entries in `bookmarks` are good for
    // comparing and must not be dereferenced.
    int set_bookmark(const norva_ref_ptr<snapshot_navigate_data_class>& bookmark) override {
        bookmarks.push_back(bookmark.get());
        return told("set_bookmark");
    }
    int forget_all_patient_views() override { return told("forget_all_patient_views"); }
    int is_multiple_study_format_on_any_screen() override { return multiple_studies; }
    // A null study is recorded as -1 instead of being dereferenced.
    int toggle_study_pin(const widget_study_ref& study) override {
        return told("toggle_study_pin " + std::to_string(study ? study->get_val() : -1));
    }
    // The two arguments are not recorded, so a test can see that the call came but not with what
    // values.
    int setup_and_redisplay_current_patient(int32_t use_current_index, int32_t quiet) override {
        return told("setup_and_redisplay_current_patient");
    }
    int redisplay_entire_series_for_screen(const widget_series_ref& series) override {
        return told("redisplay_entire_series_for_screen");
    }
    int redisplay_widget_study(const widget_study_ref& study, int32_t) override {
        // The conditional yields a temporary, which the const reference keeps alive to the end of
        // the function. A null study is recorded as "-1 -1", a study without a layout as -1
        // followed by its value.
        const screen_layout_ref& layout = study ? study->get_screen_layout() : screen_layout_ref();
        return told("redisplay_widget_study " + std::to_string(layout ? layout->screen : -1) + " " +
                    std::to_string(study ? study->get_val() : -1));
    }

    // With a controller, a format change lays the screens its study mode
    // spans out again, as the engine does: each screen's layout from the
    // station's format table in the screen's area (in window), what the
    // screen held before gone, the studies of `studies` in their slots.
    int lay_out(int32_t screen) {
        // Must not be null here: screen_format_changed calls lay_out only when the pointer is set.
        image_controller_class* c = lays_out_for;
        screen_format_class* table = station_screen_formats();
        const widget_topnode_ref top = c->get_widget_hierarchy();
        const screen_area_record& areas = get_screen_area_record();
        const int32_t screens = get_display_station().screen_count(), mode = c->get_study_mode();
        int32_t first = screen, last = screen;
        // Pairs start at even screens: screen 3 gives 2 to 3. With an odd number of screens the
        // last one stands alone: of three screens, screen 2 gives 2 to 2.
        if (mode == STUDY_MODE_TWO_SCREENS) first = screen - screen % 2, last = std::min(first + 1, screens - 1);
        if (mode == STUDY_MODE_ALL_SCREENS) first = 0, last = screens - 1;
        // Tested before any tree is touched, so a refusal here leaves the screens as they were.
        // The upper bound also keeps the index into `areas.current` in range. A failure further
        // down can leave earlier screens of the group already rebuilt.
        if (!table || !top || first < 0 || last >= std::min<int32_t>(areas.count, STATION_MAX_SCREENS)) return -1;
        // One view per study, keyed by the study's address, so a study that appears on two screens
        // of the group shows through the same view on both. Empty slots use the null key.
        std::map<const void*, study_view_ref> views;
        for (int32_t s = first; s <= last; ++s) {
            int32_t format = 0, monitors = 0;
            screen_layout_ref layout;
            // The return value is not tested; `format` starts at 0, so it has a defined value
            // whatever the call does.
            c->get_current_screen_format(s, format);
            if (table->parse_screen_format_info(s, format, monitors, layout) != 0 || !layout) return -1;
            layout->study_mode = mode;
            // Comes after the study mode is set on the layout; a screen other than the layout's
            // base screen counts as overflow.
            layout->overflow = layout->base_screen() != s ? 1 : 0;
            // The tree the screen was last given goes from the top node.
            widget_base_ref old;
            // `old` and `gone` hold the tree through all three steps. The controller's entry is
            // emptied at once, so if building the new tree fails it does not keep pointing at the
            // destroyed one.
            if (c->get_screen_tree(s, old) == 0 && old) {
                widget_screen_ref gone(static_cast<widget_screen_class*>(old.get()));
                gone->destroy_tree();
                top->remove_screen_widget(gone);
                c->set_screen_tree(s, widget_base_ref());
            }
            const screen_area& a = areas.current[s];
            widget_screen_ref built;
            // The order matters: the new screen widget can be fetched by screen and format only
            // once the tree is built, and the || skips the fetch when building fails.
            if (top->build_tree_for_screen(layout, int32_t(a.x), int32_t(a.y), int32_t(a.width), int32_t(a.height),
                                           window) != 0 ||
                top->get_screen_widget_by_val(built, s, format) != 0)
                return -1;
            c->set_screen_tree(s, built);
            // Slots without a study are visited too, so that they are set up as blank cells.
            for (int32_t slot = 0; slot < layout->study_slots; ++slot) {
                widget_study_ref cell;
                if (top->get_widget_study(s, format, slot, cell) != 0) return -1;
                auto it = studies.find({s, slot});
                // This is a reference into the map, so the view made below is stored there and
                // found again by later slots and screens. For an empty slot it stays null.
                study_view_ref& view = views[it == studies.end() ? nullptr : it->second.get()];
                if (it != studies.end() && !view) {
                    view = study_view_ref(new study_view_controller_class(it->second));
                    view->force_rebuild();
                }
                widget_list cells;
                // Slots run along the rows: with two columns, slot 1 is row 0, column 1 and slot 2
                // is row 1, column 0. The argument after the view is 1 for a blank cell and 0 for
                // one with a study, as in build_scene.
                if (cell->setup_new_study(slot / layout->study_columns, slot % layout->study_columns, view,
                                          view ? 0 : 1, cells, 0) != 0)
                    return -1;
            }
        }
        return 0;
    }

    // Keyed by screen and slot. get_study and lay_out read the same table, so what the controller
    // is told and what the widgets show agree; change an entry before the format change that
    // should show it.
    std::map<std::pair<int32_t, int32_t>, study_tree_ref> studies;
    // Not owned. Null means format changes are only recorded; when set, the controller has to
    // outlive its use here.
    image_controller_class* lays_out_for = nullptr;
    // Passed by lay_out to the tree builder as the window for new widgets; set it together with
    // `lays_out_for`.
    port::afx::CWnd* window = nullptr;
    std::vector<const void*> bookmarks;
    int32_t studies_per_screen = 2;
    int32_t multiple_studies = 1;
    std::vector<std::string> calls;
    // Returned by the recorded calls; it does not affect the lookups.
    int result = 0;

private:
    // Appends before returning, so `calls` holds the order in which the controller spoke to the
    // engine, failures included.
    int told(const std::string& what) {
        calls.push_back(what);
        return result;
    }
};

// The controller with its state open to the tests and its cell display
// recorded.
class screens_controller : public interface_controller_class {
public:
    using image_controller_class::m_current_patient_position;
    using image_controller_class::redisplay_all_screens;
    using image_controller_class::m_current_screen_format;
    using image_controller_class::m_series_mode;
    using image_controller_class::m_state_map;
    using image_controller_class::m_study_mode;
    using image_controller_class::selected_study;

    // Records the call and draws nothing. Only the first format is written, -1 for a null array,
    // and the scale loses its fraction: 1.5 is recorded as "scale 1".
    int display_image_widgets(int32_t* formats, float scale, widget_list& cells, int32_t, int32_t implants,
                              int32_t demographics, int32_t) override {
        displays.push_back("format " + std::to_string(formats ? formats[0] : -1) + " scale " + std::to_string(int(scale)) +
                           " cells " + std::to_string(cells.size()) + " implants " + std::to_string(implants) +
                           " demographics " + std::to_string(demographics));
        return 0;
    }
    int setup_and_display_new_patient(int32_t position, norva_refable_class*) override {
        displays.push_back("patient " + std::to_string(position));
        return 0;
    }
    // The answer comes from `add_result`, so a test can play a failed add; the call is recorded
    // either way.
    int add_to_image_hierarchy(const char* signal_name, int32_t ref, int32_t flush) override {
        displays.push_back(std::string("add ") + signal_name + " " + std::to_string(ref) + " " + std::to_string(flush));
        return add_result;
    }
    // Shared by the three overrides above, so it also shows their order relative to one another.
    std::vector<std::string> displays;
    int add_result = 0;
};

// The screens stand side by side in this size: screen 2 starts at x = 640. The widget lookups of
// the fixture search under `k_format`.
enum { k_format = 1, k_screen_width = 320, k_screen_height = 256 };

// Every image of the series gets a plane: axial at z = step * i, or
// sagittal at x = step * i + start.
inline void give_planes(const series_tree_ref& series, bool axial, double start, double step, const char* frame,
                        const char* thickness = "1") {
    // The ASSERTs return from this helper only, so a caller that relies on the planes should check
    // HasFatalFailure.
    for (int32_t i = 0; i < series->get_number_of_children(); ++i) {
        image_tree_ref image;
        ASSERT_EQ(series->get_image_by_position(image, i), 0);
        // Numbers restart at 1000 for each call, so two series treated here carry the same ones.
        norva_ref_ptr<shared_info_class> info(new shared_info_class(1000 + i));
        image_plane_texts t;
        // `start` shifts both orientations: with start 10 and step 5, image 2 lies at 20, on z for
        // axial and on x for sagittal.
        const double at = start + step * i;
        char position[64];
        if (axial)
            std::snprintf(position, sizeof position, "-128\\-128\\%g", at);
        else
            std::snprintf(position, sizeof position, "%g\\-128\\128", at);
        t.slice_thickness = thickness;
        // Fixed at 1 whatever `step` is; the real distance between images shows only in their
        // positions.
        t.slice_spacing = "1";
        t.sop_instance_uid = "1";
        t.image_position = position;
        // The row direction, then the column direction. Axial rows run along x and columns along
        // y; sagittal rows run along y and columns along -z. The images are therefore stacked
        // along z or x, the coordinate that varies in the position.
        t.image_orientation = axial ? "1\\0\\0\\0\\1\\0" : "0\\1\\0\\0\\0\\-1";
        // Series given the same text share one patient coordinate system; different texts make
        // their positions unrelated.
        t.frame_of_reference_uid = frame;
        t.rows = "256";
        t.columns = "256";
        t.pixel_spacing = "1\\1";
        ASSERT_EQ(info->initialize_image_plane(t), 0);
        image->set_shared_info(info);
    }
}

// SetUp provides the controller, the engine and the recorders but no patient or widgets; a test
// that needs those calls build_scene or build_one_cell_screen itself. Much of what SetUp installs
// is reached through global accessors, and TearDown has to put it back.
class screens_test : public controller_db_test {
protected:
    void SetUp() override {
        controller_db_test::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be tested here before its database is used.
        if (IsSkipped() || HasFatalFailure()) return;
        get_display_station().set_database(&db_);
        set_screens(4);
        engine_ = new fake_engine;
        // Installed before the controller is made. Each call wraps the same fake, so what the
        // controller tells its engine can be read from `engine_`.
        get_controller_factories().screen_format_engine = [this] { return screen_format_engine_ref(engine_.get()); };
        controller_hooks& hooks = get_controller_hooks();
        hooks.set_button_state = [this](int32_t b, int32_t s, int32_t v) { return button("state", b, s, v); };
        hooks.set_button_enabled_state = [this](int32_t b, int32_t s, int32_t v) { return button("enabled", b, s, v); };
        c_.reset(new screens_controller);
        namespace w = port::win;
        w::WNDCLASS wc{};
        wc.lpfnWndProc = [](w::HWND h, w::UINT m, w::WPARAM p, w::LPARAM l) { return w::DefWindowProc(h, m, p, l); };
        wc.lpszClassName = "screens test";
        w::RegisterClass(&wc);
        // One window spans the four screens, 1280 x 256, and serves as the window for the widgets
        // of all of them.
        parent_ = w::CreateWindowEx(0, wc.lpszClassName, "", w::WS_POPUP | w::WS_VISIBLE, 0, 0, 4 * k_screen_width,
                                    k_screen_height, w::HWND(), 0, w::HINSTANCE(), nullptr);
        // Only the message types listed here are asked for; a test that needs another one must add
        // it.
        receiver_.reset(new seam_test::recorder(
            "screens", &log_,
            {series_mode_change_start_message, study_mode_change_message, format_change_start_message,
             series_mode_changed_message, study_mode_change_end_message, format_change_end_message,
             virtual_screen_toggle_message}));
        ASSERT_TRUE(receiver_->make());
        ASSERT_EQ(receiver_->register_with_router(), 0);
        receiver_->on_message = [this](uint32_t, shell_word* words, int count) {
            // Adds one entry per message, empty when there are no words. The words are copied
            // because the pointer belongs to the sender.
            words_.emplace_back(words, words + (words ? count : 0));
        };
    }
    void TearDown() override {
        // The receiver goes first, so messages sent while the controller cleans up are not
        // recorded. The controller follows while its hooks and factories are still in place.
        receiver_.reset();
        // SetUp may have returned early, in which case there is no controller.
        if (c_) c_->cleanup_for_exit();
        c_.reset();
        if (parent_) port::win::DestroyWindow(parent_);
        // The installed functions capture this fixture, so they must be gone before it is
        // destroyed; fresh default objects replace them.
        get_controller_factories() = controller_factories();
        get_controller_companions() = controller_companions();
        get_controller_hooks() = controller_hooks();
        set_station_screen_formats(nullptr);
        set_shared_canvas_resources(norva_ref_ptr<canvas_resources_class>());
        get_display_station().set_screens({{0, 0, 100, 100}});
        // The station holds a plain pointer to the fixture's database, so it is cleared before the
        // base class takes the database down.
        get_display_station().set_database(nullptr);
        controller_db_test::TearDown();
    }

    static void set_screens(int n) {
        std::vector<screen_rectangle> screens;
        for (int s = 0; s < n; ++s) screens.push_back({s * k_screen_width, 0, k_screen_width, k_screen_height});
        ASSERT_EQ(get_display_station().set_screens(screens), 0);
    }
    int button(const char* what, int32_t b, int32_t s, int32_t v) {
        // For example "enabled 12 1 0": what was set, then the three numbers in the order the hook
        // received them.
        buttons_.push_back(std::string(what) + " " + std::to_string(b) + " " + std::to_string(s) + " " +
                           std::to_string(v));
        return 0;
    }

    // Builds every screen's tree in format 1 under the study mode, the
    // screens after a group's first overflowing; the patient's studies A
    // on screens 0 and 1, B on 2 and 3, each in study cell 0.
    void build_scene(int32_t study_mode = STUDY_MODE_TWO_SCREENS) {
        // Call once per test on a fresh controller: the patient is appended to the hierarchy yet
        // taken to be at position 0. A failed ASSERT leaves the scene half built.
        patient_ = new patient_tree_class;
        patient_->set_attribute(wk::patient.patient_id, "123A");
        a_ = study(41, "1.41");
        b_ = study(42, "1.42");
        a_->add_series_to_tail(series(410, "CT", 6));
        a_->add_series_to_tail(series(411, "CT", 3));
        b_->add_series_to_tail(series(420, "CT", 6));
        b_->add_series_to_tail(series(421, "CT", 2));
        // Position 1 is series 421, the one with two images; the description makes it the summary
        // series.
        b_->get_series_by_position(b1_, 1);
        b1_->set_attribute(wk::series.series_description, "SUMMARY SERIES");
        patient_->add_study_to_tail(a_);
        patient_->add_study_to_tail(b_);
        c_->get_image_hierarchy()->add_child_to_tail(patient_);
        c_->m_current_patient_position = 0;
        c_->m_study_mode = study_mode;
        top_ = new widget_topnode_class(4);
        // The controller and the fixture share this top node, so the trees built below are the
        // ones the controller sees.
        c_->set_widget_hierarchy(top_);
        port::afx::CWnd* window = port::afx::CWnd::FromHandle(parent_);
        for (int32_t s = 0; s < 4; ++s) {
            screen_layout_ref layout(new screen_format_record_class);
            layout->screen = s;
            layout->format_index = k_format;
            layout->study_mode = study_mode;
            layout->overflow = layout->base_screen() != s ? 1 : 0;
            layout->study_rows = 1;
            layout->study_columns = 2;
            layout->series_rows = 1;
            layout->series_columns = 2;
            layout->image_rows = layout->image_columns = 2;
            // Called after the row and column counts are filled in, before the layout is used to
            // build.
            layout->compute_slots();
            ASSERT_EQ(top_->build_tree_for_screen(layout, s * k_screen_width, 0, k_screen_width, k_screen_height,
                                                  window),
                      0);
            c_->m_current_screen_format[s] = k_format;
        }
        views_[0] = view_of(a_);
        views_[1] = view_of(b_);
        for (int32_t s = 0; s < 4; ++s) {
            // Screens 0 and 1 share the view of A, screens 2 and 3 that of B.
            const study_view_ref& view = views_[s / 2];
            widget_list cells;
            ASSERT_EQ(study_widget(s, 0)->setup_new_study(0, 0, view, 0, cells, 0), 0);
            // Keeps the engine's answers in step with the widgets. Slot 1 gets no entry, so
            // get_study returns -1 for it, matching the blank cell set up below.
            engine_->studies[{s, 0}] = s < 2 ? a_ : b_;
            widget_list blank;
            ASSERT_EQ(study_widget(s, 1)->setup_new_study(0, 1, study_view_ref(), 1, blank, 0), 0);
        }
        // Comes last, when the studies have been placed, because names belong to the widgets that
        // exist at that moment.
        name_cells();
    }
    // One screen of width x height holding one study cell, one series cell
    // and one image cell, showing study 41 with one CT series of one image.
    void build_one_cell_screen(int32_t width, int32_t height) {
        // Replaces the four screens of SetUp, and the window is resized to match. This scene gives
        // the widgets no names; call name_cells before using names().
        ASSERT_EQ(get_display_station().set_screens({{0, 0, width, height}}), 0);
        port::win::MoveWindow(parent_, 0, 0, width, height, 1);
        patient_ = new patient_tree_class;
        a_ = study(41, "1.41");
        a_->add_series_to_tail(series(410, "CT", 1));
        patient_->add_study_to_tail(a_);
        c_->get_image_hierarchy()->add_child_to_tail(patient_);
        c_->m_current_patient_position = 0;
        c_->m_study_mode = STUDY_MODE_ONE_SCREEN;
        top_ = new widget_topnode_class(1);
        c_->set_widget_hierarchy(top_);
        screen_layout_ref layout(new screen_format_record_class);
        layout->screen = 0;
        layout->format_index = k_format;
        layout->study_mode = STUDY_MODE_ONE_SCREEN;
        layout->study_rows = layout->study_columns = 1;
        layout->series_rows = layout->series_columns = 1;
        layout->image_rows = layout->image_columns = 1;
        layout->compute_slots();
        ASSERT_EQ(top_->build_tree_for_screen(layout, 0, 0, width, height, port::afx::CWnd::FromHandle(parent_)), 0);
        c_->m_current_screen_format[0] = k_format;
        views_[0] = view_of(a_);
        widget_list cells;
        ASSERT_EQ(study_widget(0, 0)->setup_new_study(0, 0, views_[0], 0, cells, 0), 0);
        engine_->studies[{0, 0}] = a_;
    }
    static study_view_ref view_of(const study_tree_ref& s) {
        study_view_ref view(new study_view_controller_class(s));
        // Done here so that the view is built before a widget is given it.
        view->force_rebuild();
        return view;
    }

    widget_study_ref study_widget(int32_t screen, int32_t n) {
        widget_study_ref out;
        // Looks only under `k_format`; a study widget laid out in another format is not found. A
        // miss fails the test without stopping it and returns whatever `out` holds.
        EXPECT_EQ(top_->get_widget_study(screen, k_format, n, out), 0);
        return out;
    }
    widget_series_ref series_widget(int32_t screen, int32_t study, int32_t series) {
        widget_series_ref out;
        EXPECT_EQ(study_widget(screen, study)->get_series_widget_by_val(out, series), 0);
        return out;
    }
    widget_image_ref cell(int32_t screen, int32_t study, int32_t series, int32_t value) {
        widget_image_ref out;
        // `value` is the cell's own value, not its position among the children.
        EXPECT_EQ(series_widget(screen, study, series)->get_image_widget_by_val(out, value), 0);
        return out;
    }
    // "screen.study.series.cell" for each cell, "screen.study.series" for
    // each series widget, "screen.study" for each study widget.
    void name_cells() {
        for (const widget_base_ref& screen : top_->get_children()) {
            const int32_t s = static_cast<widget_screen_class*>(screen.get())->get_screen_number();
            for (const widget_base_ref& study : screen->get_children()) {
                const std::string st = std::to_string(s) + "." + std::to_string(study->get_val());
                names_[study.get()] = st;
                for (const widget_base_ref& series : study->get_children()) {
                    const std::string se = st + "." + std::to_string(series->get_val());
                    names_[series.get()] = se;
                    for (const widget_base_ref& c : series->get_children())
                        names_[c.get()] = se + "." + std::to_string(c->get_val());
                }
            }
        }
    }
    std::string names(const widget_list& list) {
        std::string out;
        // A widget without a name adds an empty text, so it shows up as a missing word and not as
        // an error.
        for (const widget_base_ref& w : list) out += (out.empty() ? "" : " ") + names_[w.get()];
        return out;
    }
    // The series refs of images or series, in order.
    template <class List>
    static std::string refs(const List& list) {
        std::string out;
        for (const auto& node : list) {
            // The space is written before the type is known, so a node that is neither image nor
            // series leaves a gap: 5, other, 6 gives "5" and "6" with two spaces between. Images
            // give their object ref, series their series ref.
            out += out.empty() ? "" : " ";
            if (auto* image = dynamic_cast<image_tree_class*>(node.get()))
                out += std::to_string(image->get_long_attribute(wk::object.object_ref));
            else if (auto* s = dynamic_cast<series_tree_class*>(node.get()))
                out += std::to_string(s->get_series_ref());
        }
        return out;
    }
    // Returns a copy, so a result kept by a test does not grow with later messages.
    std::vector<std::string> messages() const { return log_; }

    norva_ref_ptr<fake_engine> engine_;
    std::unique_ptr<screens_controller> c_;
    port::win::HWND parent_;
    std::unique_ptr<seam_test::recorder> receiver_;
    std::vector<std::string> buttons_;
    widget_topnode_ref top_;
    patient_tree_ref patient_;
    study_tree_ref a_, b_;
    series_tree_ref b1_;
    study_view_ref views_[2];
    // Filled by name_cells and read by names(); the keys hold no reference to the widgets.
    std::map<const void*, std::string> names_;
};

}  // namespace controller_test
