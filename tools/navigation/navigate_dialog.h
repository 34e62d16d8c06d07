// The navigation tool's logic: paging the images of a series cell (an
// image, a page of cells, a tab stop, a position, a percentage), across
// the screens a series spans; linked series following the paged one, by
// position or by location in patient space, with the offsets that hold a
// series back at its ends; paging the series of a study cell; and the
// navigation steps of wizards. Made once, it installs itself as the
// program's NavigateController, through which every other tool pages.
// Its window half (wheel, keys, drags, the series scroll bar) answers the
// two questions the logic leaves open. GUI thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "base/norva_vector.h"
#include "display/controller/navigate_controller.h"
#include "tools/modes/controller_mode.h"

// One linked series, known by where its series cell stands: screen (the
// first of its span), study cell and series cell.
class linked_series_tracking_item : public norva_refable_class {
public:
    explicit linked_series_tracking_item(const widget_series_ref& series);

    // The same screen, study cell and series cell.
    bool matches(const linked_series_tracking_item& other) const {
        return screen == other.screen && study_position == other.study_position &&
               series_position == other.series_position;
    }

    int32_t screen = 0;
    int32_t study_position = 0;
    int32_t series_position = 0;
    int32_t screen_format = 0;
    // Images the series is held back by (positive: behind the others).
    int32_t pending_offset = 0;
    // 0 by position, 1 by attribute.
    int32_t link_kind = 0;
    // By attribute: the series' frame of reference.
    norva_string_class key_text;
    triplet_class attribute_offset;
};
typedef norva_ref_ptr<linked_series_tracking_item> tracking_item_ref;

// What the logic asks of the screen format engine and the main window;
// the defaults go to the program's engine (-1 without one) and change no
// status bar. Tests put recorders in.
struct navigate_display_hooks {
    std::function<int(const widget_series_ref&)> redisplay_entire_series_for_screen;
    std::function<int(const widget_study_ref&)> redisplay_widget_study;
    std::function<int(int32_t screen, int32_t row, int32_t column, study_view_base_class&)>
        initialize_series_position_information_for_specific_study_view;
    std::function<int()> is_multiple_study_format_on_any_screen;
    std::function<int(int32_t position)> advance_study_positions_to_given_position;
    // The per-screen panes of the status bar emptied (default: nothing).
    std::function<void()> clear_status_panes;
};
navigate_display_hooks& get_navigate_display_hooks();
void reset_navigate_display_hooks();

// The direction a navigation step's text gives: "next", "prev" (any case),
// else the leading decimal digits after an optional sign (0 when none).
struct navigate_direction {
    enum kind_type { NEXT, PREV, NUMBER, EMPTY } kind = EMPTY;
    int32_t number = 0;
};
navigate_direction parse_navigate_direction(const char* text);

class navigate_dialog_class : public controller_mode_skeleton_class, public navigate_controller_interface {
public:
    // Installs itself as the NavigateController (the one before released).
    navigate_dialog_class();
    ~navigate_dialog_class() override;

    // The navigation steps of wizards.
    int register_wizard_actions() override;

    // ---- paging images
    int page_series(const widget_series_ref& series, int32_t position, int32_t flags) override;
    int page_series(const widget_image_ref& cell, int32_t position, int32_t flags) override;
    int page_series(const widget_series_ref& series, int32_t backward, int32_t by_page, int32_t flags) override;
    int page_series_by_percentage(const widget_series_ref& series, int32_t percent, int32_t flags) override;
    int page_series_by_percentage(const widget_image_ref& cell, int32_t percent, int32_t flags) override;
    int page_tabstop(const widget_image_ref& cell, int32_t backward, int32_t flags) override;
    int page_forward(int32_t x, int32_t y, int32_t uid, int32_t mode, int32_t flags) override;
    int page_backward(int32_t x, int32_t y, int32_t uid, int32_t mode, int32_t flags) override;
    int page_to_end(int32_t uid, int32_t flags) override;
    int page_to_start(int32_t uid, int32_t flags) override;
    int page_series_and_gather_image_list(int32_t screen, const widget_series_ref& series, int32_t position,
                                          widget_list& cells, int32_t flags) override;
    // (n - 1) x fraction of the cell's series, recorded as a "page" step.
    int page_by_percentage(int32_t uid, float fraction, int32_t flags);
    // To a position (the window's drags and scroll bar), recorded as a
    // "page_to_position" step counting from 1.
    int page_to_percentage(int32_t uid, int32_t position, int32_t flags);
    int page_non_linked_series(const widget_series_ref& series, int32_t position, widget_list& cells,
                               int32_t flags);

    // ---- linked series
    int page_linked_series(const widget_series_ref& series, int32_t position, widget_list& cells, int32_t flags);
    int add_linked_series_tracking_item(const widget_series_ref& series, int32_t kind);
    // 1 when an item went, else 0.
    int remove_linked_series_tracking_item(const widget_series_ref& series);
    int get_widget_series(const tracking_item_ref& item, widget_series_ref& out);
    int get_first_displayed_image_tree(const tracking_item_ref& item, image_tree_ref& out);
    int get_matching_series_tracking_item(const widget_series_ref& series, tracking_item_ref& out);
    int32_t get_pending_offset(const widget_series_ref& series);
    int set_pending_offset(const widget_series_ref& series, int32_t offset);
    // 1 when the series has no pending offset.
    int is_in_step(const widget_series_ref& series);
    // 1 when the offsets changed.
    int normalise_pending_offsets();
    // The move of a linked series for a move of delta of the paged one.
    int32_t get_linked_position_change(const widget_series_ref& series, int32_t delta);
    int update_link_icon(const widget_series_ref& series, int32_t out_of_step);
    // The move to the image nearest the reference: 0 with the change, or
    // -1 when a distance cannot be had (the change then left alone).
    int calculate_position_change_for_linking_by_attribute(const tracking_item_ref& item, int32_t& change);
    int get_attribute_value(const image_tree_ref& image, triplet_class& out);
    int calculate_attribute_value_offset(const tracking_item_ref& existing, const tracking_item_ref& added,
                                         triplet_class& out);
    int calculate_distance_between_images(const image_tree_ref& image, const triplet_class& item_offset,
                                          double& distance);
    // The handlers of 1215, 1166, 1162 and 1160: 1.
    int OnLinkSeries(int32_t uid, int32_t kind);
    int OnStudyDisplayedForScreen(int32_t screen, int32_t study_position);
    int OnViewFormatChanged();
    int OnSeriesModeChanged() { return 1; }

    const std::vector<tracking_item_ref>& get_tracking_items() const { return tracking_items; }

    // ---- study paging
    int page_study(int32_t screen, const widget_image_ref& cell, int32_t backward, int32_t step, int32_t flags);
    int page_study(int32_t screen, const widget_study_ref& study, int32_t backward, int32_t step,
                   int32_t flags) override;
    int page_widget_study(const widget_study_ref& study, int32_t backward, int32_t step);
    int page_study_to_position(const widget_study_ref& study, int32_t position, int32_t flags) override;
    int get_number_of_series_widget_related_to_study_widget(const widget_study_ref& study, int32_t& count);

protected:
    // The step on screen (the cell's, or the first of the span).
    int page_series_step(const widget_series_ref& series, int32_t screen, int32_t backward, int32_t by_page,
                         int32_t flags);
    int single_series_step(const widget_series_ref& series, widget_list& cells, int32_t backward, int32_t by_page,
                           int32_t flags);
    // 1 when the series widget's link flag and state 2157's bit 2 are set.
    int is_linked_paging(const widget_series_ref& series);
    // The cell of a UID with its screen, verified when asked: 0, or -1
    // after a line under name.
    int find_cell(const char* name, int32_t uid, int32_t verify, widget_image_ref& cell, int32_t& screen);
    // The move of page_forward/page_backward in the navigate mode.
    int page_step(const char* name, int32_t x, int32_t y, int32_t uid, int32_t mode, int32_t flags,
                  int32_t backward);
    int redisplay_linked(const widget_list& gathered, int32_t flags);
    // The related study widgets shown again (1 when the gather failed and
    // nothing was shown): 0, or -1 after a line under name.
    int redisplay_related_studies(const char* name, const widget_study_ref& study);
    int set_span_series_positions(const widget_study_ref& study);

    std::vector<tracking_item_ref> tracking_items;
    triplet_class reference_value;
    triplet_class reference_offset;
};

// The step's texts.
enum { NAVIGATE_TEXT_PAGE = 1983, NAVIGATE_TEXT_PAGE_TO_POSITION = 3532, NAVIGATE_TEXT_PERCENT = 3562,
       NAVIGATE_TEXT_POSITION = 3563, NAVIGATE_TEXT_MOVE_TO_SELECTION = 6480 };
