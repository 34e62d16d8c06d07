// The navigation tool over the program's controller and real widgets: one
// screen (two for the screen tests) in study mode 0, one study cell of
// series cells of the grid each test asks for, the patient's study holding
// series of the sizes asked; the engine's redisplays and the study cells'
// series positions recorded; 1142, 1159, 1193 and 1222 recorded with their
// words.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "display/controller/navigate_controller.h"
#include "tests/display/controller/screens_fixture.h"
#include "tools/navigation/navigate_dialog.h"

namespace navigation_test {
using namespace controller_test;

// The logic with the window half's two answers.
class navigator : public navigate_dialog_class {
public:
    int is_wheel_paging_enabled() override { return 1; }
    int is_drag_paging_enabled() override { return 1; }
};

// The controller, its study display recorded.
class navigation_controller : public screens_controller {
public:
    int setup_and_display_new_study(int32_t screen, int32_t slot, int32_t position, int32_t) override {
        displays.push_back("study " + std::to_string(screen) + " " + std::to_string(slot) + " " +
                           std::to_string(position));
        return 0;
    }
};

class navigation_test : public screens_test {
protected:
    void SetUp() override {
        screens_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        set_screens(1);
        c_.reset(new navigation_controller);
        the_image_controller() = c_.get();
        navigate_display_hooks& h = get_navigate_display_hooks();
        h.redisplay_entire_series_for_screen = [this](const widget_series_ref& s) {
            calls_.push_back("series " + names_[s.get()]);
            return 0;
        };
        h.redisplay_widget_study = [this](const widget_study_ref& s) {
            calls_.push_back("study " + names_[s.get()]);
            return 0;
        };
        h.initialize_series_position_information_for_specific_study_view = [this](int32_t screen, int32_t,
                                                                                   int32_t, study_view_base_class&) {
            calls_.push_back("positions " + std::to_string(screen));
            return 0;
        };
        h.is_multiple_study_format_on_any_screen = [this] { return multiple_; };
        h.advance_study_positions_to_given_position = [this](int32_t p) {
            calls_.push_back("advance " + std::to_string(p));
            return 0;
        };
        nav_ = make_navigator();
        ASSERT_EQ(nav_->create_and_register_dialog_on_demand(141, port::afx::CWnd::FromHandle(parent_), 1), 0);
        brackets_.reset(new seam_test::recorder("brackets", &bracket_log_,
                                                {navigation_start_message, navigation_end_message,
                                                 series_rearrange_start_message, series_rearrange_end_message}));
        ASSERT_TRUE(brackets_->make());
        ASSERT_EQ(brackets_->register_with_router(), 0);
        brackets_->on_message = [this](uint32_t m, shell_word* words, int count) {
            std::string line = std::to_string(m);
            for (int i = 0; i < count; ++i) line += " " + std::to_string(words[i]);
            sent_.push_back(line);
        };
    }
    void TearDown() override {
        brackets_.reset();
        the_navigate_controller().release();
        nav_.release();
        reset_navigate_display_hooks();
        the_image_controller() = nullptr;
        screens_test::TearDown();
    }

    // One study cell of series_rows x series_columns series cells, each of
    // image_rows x image_columns cells; the study's series of the sizes
    // given, series ref 700 + index.
    void scene(int32_t image_rows, int32_t image_columns, const std::vector<int>& sizes, int32_t series_rows = 1,
               int32_t series_columns = 1) {
        patient_ = new patient_tree_class;
        patient_->set_attribute(wk::patient.patient_id, "NAV1");
        a_ = study(71, "1.71");
        for (size_t i = 0; i < sizes.size(); ++i)
            a_->add_series_to_tail(series(700 + static_cast<long>(i), "CT", sizes[i]));
        patient_->add_study_to_tail(a_);
        c_->get_image_hierarchy()->remove_all_children();
        c_->get_image_hierarchy()->add_child_to_tail(patient_);
        c_->m_current_patient_position = 0;
        c_->m_study_mode = STUDY_MODE_ONE_SCREEN;
        if (top_) top_->destroy_tree();
        top_ = new widget_topnode_class(4);
        c_->set_widget_hierarchy(top_);
        port::afx::CWnd* window = port::afx::CWnd::FromHandle(parent_);
        const int32_t screens = get_display_station().screen_count();
        for (int32_t s = 0; s < screens; ++s) {
            screen_layout_ref layout(new screen_format_record_class);
            layout->screen = s;
            layout->format_index = k_format;
            layout->study_rows = layout->study_columns = 1;
            layout->series_rows = series_rows;
            layout->series_columns = series_columns;
            layout->image_rows = image_rows;
            layout->image_columns = image_columns;
            layout->compute_slots();
            ASSERT_EQ(top_->build_tree_for_screen(layout, s * k_screen_width, 0, k_screen_width, k_screen_height,
                                                  window),
                      0);
            c_->m_current_screen_format[s] = k_format;
        }
        views_[0] = view_of(a_);
        widget_list cells;
        ASSERT_EQ(study_widget(0, 0)->setup_new_study(0, 0, views_[0], 0, cells, 0), 0);
        name_cells();
    }
    widget_series_ref series_cell(int32_t n) { return series_widget(0, 0, n); }
    static int32_t at(const widget_series_ref& s) { return s->get_series_view()->first_image_position[0]; }
    // The series cell moved to a position without the navigation.
    static void put(const widget_series_ref& s, int32_t position) {
        widget_list cells;
        ASSERT_EQ(s->go_to_position(position, cells, 0), 0);
        ASSERT_EQ(at(s), position);
    }
    int32_t uid(int32_t series, int32_t value = 0) { return cell(0, 0, series, value)->get_uid(); }
    // Linked by position (kind 0) or attribute (1), as the link tools say so.
    void link(int32_t series, int32_t kind = 0) {
        ASSERT_EQ(c_->set_state(STATE_LINK_SERIES_MASK, LINK_SERIES_PAGING_BIT), 0);
        ASSERT_EQ(series_cell(series)->set_selected(1), 0);
        shell_word words[2] = {uid(series), kind};
        get_message_router()->send_message(series_link_changed_message, words, 2);
    }
    int32_t pending(int32_t series) { return nav_->get_pending_offset(series_cell(series)); }
    int32_t marker(int32_t series, int32_t index) {
        return cell(0, 0, series, 0)->canvas_of()->canvas_is_marker_shown(index);
    }

    // The logic alone here; the window's tests make the window.
    virtual norva_ref_ptr<navigate_dialog_class> make_navigator() { return new navigator; }

    norva_ref_ptr<navigate_dialog_class> nav_;
    std::unique_ptr<seam_test::recorder> brackets_;
    std::vector<std::string> bracket_log_, sent_, calls_;
    int multiple_ = 0;
};

}  // namespace navigation_test
