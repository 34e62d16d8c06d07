// The top of the widget tree: the top node, which the image controller
// holds, and below it one screen widget per screen and screen format laid
// out, each cutting its screen's image area into a grid of study cells.
// Formats 0 to 49 are the station's; from 50 up the extended formats of
// the magnifier and scout navigation, whose highest number is one counter
// of the process. A cell is found again by its canvas window's identifier
// over the station's formats of every screen first, then the extended ones.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "display/widgets/widget_study.h"

// The fixed square the form dimensions give.
enum { WIDGET_FORM_SIZE = 1024 };

class widget_screen_class : public widget_base_class {
public:
    widget_screen_class(int32_t screen, int32_t format, port::afx::CWnd* layout_window);
    ~widget_screen_class() override = default;

    // The study widget takes the value given, not the child count.
    int add_study_widget(const widget_study_ref& child, int32_t v);
    int remove_study_widget(const widget_study_ref& child) { return remove_widget(child); }
    int get_study_widget_by_val(widget_study_ref& out, int32_t v) { return typed_widget_by_val(out, v); }

    // The study cells of the layout over (x, y, w, h) of window, one pixel
    // apart, each study row keeping the screen's reserve free below it
    // unless the layout is extended; study widgets already there go first.
    // 0 or -1.
    int build_tree_for_format(const screen_layout_ref& layout, int32_t x, int32_t y, int32_t w, int32_t h,
                              port::afx::CWnd* window);
    // Destroys every study's canvas windows and removes the studies. 0 or -1.
    int destroy_tree();
    int gather_widget_images(widget_list& out, int32_t all);
    // The series widgets.
    int gather_widget_images(widget_list& out);
    int gather_selected_widget_images(widget_list& out);
    int get_widget_image_by_uid(int32_t uid, int32_t* study, widget_image_ref& out);
    int get_scout_widget_image_by_uid(int32_t uid, int32_t* study, widget_image_ref& out);
    // Deselects the selected study (colour 0) and selects this one (1).
    int select_study(int32_t value);
    int unselect_all_studies();
    int get_widget_topnode_parent(widget_topnode_ref& out);
    int get_screen_form_widget_dimensions(int32_t& x, int32_t& y, int32_t& w, int32_t& h);
    int get_screen_layout(screen_layout_ref& out) const;

    // The image area the screen's cells were last laid out in.
    void set_built_area(int32_t x, int32_t y, int32_t w, int32_t h) { built_area = {x, y, w, h}; }
    bool built_in(int32_t x, int32_t y, int32_t w, int32_t h) const {
        return built_area[0] == x && built_area[1] == y && built_area[2] == w && built_area[3] == h;
    }
    int32_t get_screen_number() const { return screen_number; }
    int32_t get_screen_format() const { return screen_format; }
    port::afx::CWnd* get_screen_layout_window() const { return layout_window; }
    int32_t get_selected_study() const { return selected_study; }

private:
    int32_t screen_number;
    int32_t screen_format;
    screen_layout_ref screen_layout;
    port::afx::CWnd* layout_window;
    int32_t selected_study = 0;
    std::array<int32_t, 4> built_area{{0, 0, 0, 0}};
};

class widget_topnode_class : public widget_base_class {
public:
    // The highest screen searched is the station's last.
    explicit widget_topnode_class(int32_t screens);
    ~widget_topnode_class() override = default;

    // A screen or format where the layout is extended raises the maxima.
    int add_screen_widget(const widget_screen_ref& child);
    // The maxima raised to the candidates given, whatever the layout.
    int add_screen_widget(int32_t highest_screen_candidate, int32_t highest_format_candidate,
                          const widget_screen_ref& child);
    int remove_screen_widget(const widget_screen_ref& child) { return remove_widget(child); }
    int get_screen_widget_by_val(widget_screen_ref& out, int32_t screen, int32_t format) {
        return typed_widget_by_val(out, screen * SCREEN_WIDGET_VALUE_STRIDE + format);
    }

    // The screen widget of the layout's screen and format (made when
    // missing, in window) cut into the layout's studies. 0 or -1.
    int build_tree_for_screen(const screen_layout_ref& layout, int32_t x, int32_t y, int32_t w, int32_t h,
                              port::afx::CWnd* window);
    int get_widget_study(int32_t screen, int32_t format, int32_t study, widget_study_ref& out);
    int get_series_widget(int32_t screen, int32_t format, int32_t series, widget_series_ref& out);
    // Empties every screen widget; they stay.
    int destroy_tree();
    // Empties and removes the screen widgets of the station's formats.
    int destroy_standard_trees();
    int get_widget_image_by_uid(int32_t uid, int32_t* screen, int32_t* study, widget_image_ref& out);
    // The next extended format number of the process (51 first).
    int32_t allocate_extended_format_number();
    int32_t get_highest_extended_format() const;

    // Traversal over the screens (widget_traversal.cpp). Each appends to the
    // caller's list, which keeps what was appended before a failure; 0 or -1.
    // The images each series widget of the list shows, in list order.
    static int gather_images(const widget_list& series_widgets, series_image_list& out);
    // Each series widget's series once (by identity), in list order; a
    // series widget without a series ends the walk quietly (0).
    static int gather_series(const widget_list& series_widgets, std::vector<series_tree_ref>& out);
    // Each series widget's cells that show an image, by value.
    static int gather_widget_images(const widget_list& series_widgets, widget_list& out);
    // The first cell that shows an image of the screen widget of screen and
    // format.
    int get_first_widget_image(int32_t screen, int32_t format, widget_image_ref& out);
    // The cells of the screen widget of screen and format: those that show
    // an image, or every one with include_empty 1.
    int gather_all_widget_images(int32_t screen, int32_t format, int32_t study_mode, widget_list& out,
                                 int32_t include_empty);
    // Over every screen and extended format in use: the cells that show an
    // image, and the study widgets.
    int gather_all_extended_widget_images(widget_list& out);
    int gather_all_extended_widget_studies(widget_list& out);
    // The selected cells, in that format, of the screens the study mode
    // groups with the screen.
    int gather_all_selected_widget_images(int32_t screen, int32_t format, int32_t study_mode, widget_list& out);
    int32_t get_screen_count() const { return screen_count; }
    int32_t get_highest_screen() const { return highest_screen; }

private:
    // The first cell of the identifier on screens 0 to the highest, formats
    // first to last; -1 when none.
    int find_cell(int32_t uid, int32_t first, int32_t last, int32_t* screen, int32_t* study, widget_image_ref& out);

    int32_t screen_count;
    int32_t highest_screen;
};
