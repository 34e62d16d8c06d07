// A series cell of a study cell: a grid of image cells over which the
// images of one series view are laid out page by page. display_series
// decides which image view goes into which cell, which cells stay blank
// (covered by a docked window, or past the end) and where the series
// continues on the next screen of its study view; the cells get no pixels
// here, the caller hands the list of cells to their set-up. The series
// view's per-screen positions (first, last, shown, cells used; -4 on a
// screen that shows nothing) are the state that screens continue and
// paging moves through.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "display/views/view_controllers.h"
#include "display/widgets/widget_image.h"

class widget_series_class : public widget_base_class {
public:
    widget_series_class(const screen_layout_ref& layout, int32_t left, int32_t top, int32_t width, int32_t height);
    ~widget_series_class() override = default;

    int add_image_widget(const widget_image_ref& child) { return add_widget(child); }
    int remove_image_widget(const widget_image_ref& child) { return remove_widget(child); }
    int get_image_widget_by_val(widget_image_ref& out, int32_t v) { return typed_widget_by_val(out, v); }

    // The cells, w / C by h / R each with no gap, their windows shown in
    // window. 0 or -1.
    int create_widget_tree(port::afx::CWnd* window);
    // Lays the view's images out from its first position on this screen;
    // clear, blank or no view blanks every cell. The cells handled are
    // appended to cells. 0 or -1.
    int display_series(int32_t study_row, int32_t study_column, int32_t series_row, int32_t series_column,
                       const series_view_ref& view, int32_t clear, int32_t blank, widget_list& cells);
    // Empties a cell: the first message the image view, the series view or
    // the text source has goes into caption 8, else it is cleared.
    void clear_displayed_image(const widget_image_ref& cell, const view_controller_class* text_source,
                               const view_controller_class* view, const view_controller_class* image_view);
    int redisplay_series(int32_t clear, int32_t blank, widget_list& cells);
    int set_first_image_position(int32_t position, widget_list& cells, int32_t clamp);
    // The navigation's name: a target below 0 or past the images leaves
    // the series where it is (0).
    int go_to_position(int32_t position, widget_list& cells, int32_t clamp) {
        return set_first_image_position(position, cells, clamp);
    }
    int set_first_image_position_by_fraction(float fraction, widget_list& cells);
    // How far the last move of the first position went (negative back),
    // read once: 0 after it is read and when nothing moved since.
    int32_t take_paged_by() {
        const int32_t by = paged_by;
        paged_by = 0;
        return by;
    }
    // The cells and the images a further move by `by` would show, as
    // display_series lays them out, only those not shown now, at most max;
    // nothing past the series' ends.
    void gather_images_ahead(int32_t by, int32_t max, std::vector<std::pair<widget_image_ref, image_tree_ref>>& out);
    int32_t clamp_image_position(int32_t position);
    // Cells used on this screen, or on the group's screens on an overflow
    // screen.
    int32_t get_images_shown();
    int is_image_position_shown(int32_t position);
    int update_paging_flags();
    int32_t get_can_page_back() const { return can_page_back; }
    int32_t get_can_page_forward() const { return can_page_forward; }
    int set_image_position_in_series(float fraction, widget_list& cells, int32_t& position);
    int page_next_image(widget_list& cells);

    // all 1: every cell, else those with an image shown.
    int gather_widget_images(widget_list& out, int32_t all);
    int gather_selected_widget_images(widget_list& out);
    int gather_images(series_image_list& out);
    int series_empty();
    int get_widget_image_by_uid(int32_t uid, widget_image_ref& out);
    int try_and_get_first_widget_image_with_valid_associated_image(widget_image_ref& out);

    // The box on the outer edges of the outer cells; colour 0 takes it away.
    int select_box(int16_t colour);
    int insert_top(int16_t colour);
    int insert_bottom(int16_t colour);
    int insert_left(int16_t colour);
    int insert_right(int16_t colour);
    // The third of the series (along y when vertical) a point of cell
    // value lies in: -1, 0 or 1; 0.
    int get_insert_position(int32_t value, int32_t x, int32_t y, int32_t& side, int32_t vertical) const;

    int get_associated_series(series_tree_ref& out) const;
    // The view's image sequence rebuilt from the series' present order: 0,
    // or -1 without a view.
    int refresh_images();
    void set_associated_series(const series_tree_ref& s) { associated_series = s; }
    int get_widget_study_parent(widget_study_ref& out);
    // 0 or 1 only. The one link flag: linked series, the series link
    // tool's mark and the selection the gathers read are this flag.
    int set_selected(int32_t value);
    int toggle_selected();
    int32_t get_selected() const { return selected; }
    int32_t is_linked() const { return selected; }
    int32_t get_link_state() const { return selected; }
    int toggle_linked() { return toggle_selected(); }
    int32_t get_link_selection() const { return selected; }
    int toggle_link_selection() { return toggle_selected(); }
    const series_view_ref& get_series_view() const { return series_view; }
    void set_series_view(const series_view_ref& view) { series_view = view; }
    const screen_layout_ref& get_screen_layout() const { return screen_layout; }
    // The screen and study mode of the layout the cell was made for: 0, or
    // -1 without a layout.
    int get_screen_slot(int32_t& screen, int32_t& study_mode) const {
        if (!screen_layout) return -1;
        screen = screen_layout->screen;
        study_mode = screen_layout->study_mode;
        return 0;
    }
    int32_t get_image_rows() const { return screen_layout ? screen_layout->image_rows : 0; }
    int32_t get_image_columns() const { return screen_layout ? screen_layout->image_columns : 0; }
    void set_individual_cine(uint8_t value) { individual_cine = value; }
    uint8_t get_individual_cine() const { return individual_cine; }
    // 1 while the series pages with the series linked to it.
    int32_t get_linked_navigation() const { return linked_navigation; }
    void set_linked_navigation(int32_t flag) { linked_navigation = flag; }
    // The row of the study cell's series grid the study set it in.
    void set_series_row_of_study(int32_t row) { series_row_of_study = row; }
    int32_t get_series_row_of_study() const { return series_row_of_study; }

private:
    // The screen the view's per-screen members are read at; -1 (logged
    // under name) outside them.
    int32_t view_screen(const char* name) const;
    // Redisplays the series shown; -1 (logged under name) without one.
    int redisplay_shown_series(const char* name, widget_list& cells);
    // The last screen of this screen's study view group.
    int32_t group_last_screen() const;
    // Edges of the cells of values first, first + step ...; name is the
    // caller's, for the log.
    int set_edges(const char* name, int (widget_image_class::*edge)(int16_t, int32_t), int32_t first, int32_t step,
                  int32_t count, int16_t colour);

    screen_layout_ref screen_layout;
    series_view_ref series_view;
    int32_t cells_per_page;
    int32_t series_row = 0, series_column = 0;
    int32_t study_row = 0, study_column = 0;
    int32_t series_row_of_study = -1;
    series_tree_ref associated_series;
    int32_t can_page_back = 0;
    int32_t can_page_forward = 0;
    uint8_t individual_cine = 0;
    int32_t linked_navigation = 0;
    int32_t left, top, width, height;
    int32_t selected = 0;
    int32_t paged_by = 0;
};
