// A study cell of a screen: the rectangle in which one study of the
// patient is shown. It makes its grid of series cells once and, each time
// a study is placed there, hands the study view's series to them in
// row-major order from the view's first series position on this screen
// (a series cell covered by a docked window takes none). It also draws the
// study's selection box on the outer edges of its outer series cells,
// shows, hides and destroys its canvases, and gathers its series and cells.
#pragma once
#include <cstdint>

#include "display/views/view_controllers.h"
#include "display/widgets/widget_series.h"
#include "markup/captions/demographics.h"

// Study rows and columns a study cell may be placed at.
enum { WIDGET_STUDY_POSITION_MAX = 36 };

// Where the engine last showed a study in the cell: its screen, the study
// mode's span (0 its screen, 1 a pair of screens, 2 all screens), whether
// its series go on over screens (series mode 1), and whether the slot is
// the only one of a single-study format.
struct study_screen_position {
    int32_t screen = -1;
    int32_t span_mode = 0;
    int32_t spans_screens = 0;
    int32_t one_cell = 0;
};

class widget_study_class : public widget_base_class {
public:
    // The value starts as the layout's format number; the screen widget
    // replaces it when it adds the study.
    widget_study_class(const screen_layout_ref& layout, int32_t left, int32_t top, int32_t width, int32_t height);
    ~widget_study_class() override = default;

    int add_series_widget(const widget_series_ref& child) { return add_widget(child); }
    int remove_series_widget(const widget_series_ref& child) { return remove_widget(child); }
    int get_series_widget_by_val(widget_series_ref& out, int32_t v) { return typed_widget_by_val(out, v); }

    // The series cells (w / C - 1 by h / R - 1) and theirs, once. 0 or -1.
    int create_widget_tree(port::afx::CWnd* window);
    // Places the view (or, with clear 1 or no view, blanks every series
    // cell); image_position above 0 starts each series there. 0 or -1.
    int setup_new_study(int32_t row, int32_t column, const study_view_ref& view, int32_t clear, widget_list& cells,
                        int32_t image_position);
    int set_study_position(int32_t row, int32_t column, const study_view_ref& view);
    // -1 when the row or column lies outside 0 to 36.
    int get_study_widget_position(int32_t& row, int32_t& column) const;
    // Colour 1 draws the box, 0 takes it away.
    int select_study(int16_t colour);
    int show_widget_study();
    int hide_widget_study();
    int manage_study_form_widget();
    int unmanage_study_form_widget();
    // Hides the study and destroys its canvas windows; the widgets stay.
    int destroy_study_widgets();
    int clear_selection_dots();

    int gather_widget_images(widget_list& out, int32_t all);
    int gather_widget_series(widget_list& out);
    int gather_selected_widget_series(widget_list& out);
    int gather_selected_widget_images(widget_list& out);
    // -1 without a line when no cell has the identifier.
    int find_widget_image_by_uid(int32_t uid, widget_image_ref& out);
    // The base screen's first series position, held to the view's series.
    int set_series_position(int32_t position);
    int all_series_empty();

    int get_associated_study(study_tree_ref& out) const;
    void set_associated_study(const study_tree_ref& s) { associated_study = s; }
    int has_associated_study() const { return associated_study ? 1 : 0; }
    int get_caption_layout(norva_ref_ptr<caption_layout_class>& out) const;
    void set_caption_layout(const norva_ref_ptr<caption_layout_class>& layout) { caption_layout = layout; }
    int get_scout_widget_image(widget_image_ref& out) const;
    void set_scout_widget_image(const widget_image_ref& cell) { scout_cell = cell; }
    const study_view_ref& get_study_view() const { return study_view; }
    // The view that lays out the study's series cells (may be null).
    const study_view_ref& get_series_layout() const { return study_view; }
    const screen_layout_ref& get_screen_layout() const { return screen_layout; }
    void get_rectangle(int32_t& x, int32_t& y, int32_t& w, int32_t& h) const;
    int get_widget_screen_parent(widget_screen_ref& out);
    const study_screen_position& get_screen_position() const { return screen_position; }
    void set_screen_position(const study_screen_position& position) { screen_position = position; }
    int get_study_form_widget_dimensions(int32_t& x, int32_t& y, int32_t& w, int32_t& h);

private:
    // Every cell through op; texts name the gather's and a cell's failure.
    int each_cell(const char* name, const char* gather_failed, const char* cell_failed,
                  int (widget_image_class::*op)());
    // Each series cell by value into visit; name and the texts as the
    // gathers log them.
    template <class Visit>
    int each_series(const char* name, Visit visit);

    study_view_ref study_view;
    norva_ref_ptr<caption_layout_class> caption_layout;
    int32_t study_row = 0, study_column = 0;
    study_tree_ref associated_study;
    screen_layout_ref screen_layout;
    int32_t left, top, width, height;
    widget_image_ref scout_cell;
    int32_t children_added = 0;
    study_screen_position screen_position;
};
