// The logic behind a screen's scout window: the scout (localizer) image it
// shows, a private one-cell widget chain the scout is drawn in, the fit of
// the part of the scout the slices cover, stepping through the scouts of a
// series; the intersection lines of the other slices of the scout's frame
// of reference in caption slot 2 of the scout canvas; the navigation
// handles (one per slice) by which a click or the wheel on the scout pages
// the main display. The window half derives from it and supplies the window
// operations. Results are 0, -1 for a failure (logged), and -10 from the
// line operations for an image whose plane is not initialised. GUI thread
// only.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "base/norva_refable.h"
#include "display/canvas/image_canvas.h"
#include "display/controller/image_controller.h"
#include "display/widgets/image_fetch_parameters.h"
#include "display/widgets/widget_image.h"
#include "display/widgets/widget_series.h"
#include "display/widgets/widget_study.h"
#include "imaging/planes/region_rect.h"
#include "port/afx/afx.h"
#include "study/image_tree.h"
#include "study/series_tree.h"

// The caption slot of the scout lines and the scout cell's canvas id.
enum { SCOUT_LINE_CAPTION = 2, SCOUT_CANVAS_ID = 258, SCOUT_LINE_INVALID_PLANE = -10 };

// The button bar's height above the scout: the button size plus 8.
int32_t scout_button_bar_height();

// The layout-count rule: the first screen of the study cell's slot under
// a study mode (its own screen, the even screen of a pair, 0 for all).
int32_t layout_count_for_mode(int32_t study_mode, int32_t screen);

// One navigable slice: the scout pixel of its pixel (0, 0).
struct scout_handle_record {
    int32_t x = 0;
    int32_t y = 0;
    image_tree_ref image;
};

// The fetch record of the scout cell, owned.
class scout_image_fetch_holder {
public:
    scout_image_fetch_holder(image_controller_class& controller, const image_tree_ref& image,
                             const widget_image_ref& cell, int32_t width, int32_t height, int32_t screen_format,
                             int32_t screen);
    virtual ~scout_image_fetch_holder();
    image_fetch_parameters& params() { return *params_; }

private:
    std::unique_ptr<image_fetch_parameters> params_;
};

// The canvas area (its four corners) in scout pixels before zoom and pan,
// cut to the image rectangle.
int determine_scout_area_displayed(NTnorvaImageCanvas* canvas, const region_rect& image, region_rect& out);

// Whether the image stands on a series' scout list.
bool is_scout_image(const image_tree_ref& image);

class scout_controller_class : public norva_refable_class {
public:
    scout_controller_class();
    virtual ~scout_controller_class();
    scout_controller_class(const scout_controller_class&) = delete;
    scout_controller_class& operator=(const scout_controller_class&) = delete;

    // ---- the operations the window half may replace
    virtual int setup_scout_image(int32_t screen, const image_tree_ref& image);
    virtual int setup_scout_zoom_image(int32_t screen, int32_t fit_whole, int32_t new_scout);
    virtual int hook_3(int32_t) { return 0; }
    virtual int next_scout(int32_t screen);
    virtual int prev_scout(int32_t screen);
    virtual int clear_scout(int32_t screen);
    virtual int hook_7(int32_t) { return 0; }
    // The window half's line drawing with its own multiple-lines setting.
    virtual int draw_scout_intersection_line(int32_t screen, const image_tree_ref& slice, const image_tree_ref& scout,
                                             NTnorvaImageCanvas* canvas, int32_t cell_index) = 0;
    virtual int intersect_scout(int32_t screen, const image_tree_ref& scout, NTnorvaImageCanvas* canvas,
                                int32_t extra);
    virtual int toggle_appropriate_lines(int32_t) { return 0; }
    virtual int refresh_lines(int32_t) { return 0; }
    virtual int set_scroll(int32_t screen, int32_t count, int32_t position) = 0;
    virtual int find_scout_zoom_widget_image(int32_t canvas_id, int32_t& screen, widget_image_ref& out) = 0;

    // ---- set-up
    int has_scout_image() const { return current_scout ? 1 : 0; }
    const image_tree_ref& get_current_scout_image() const { return current_scout; }
    void set_current_scout_image(const image_tree_ref& image) { current_scout = image; }
    int get_scout_widget_image(int32_t index, widget_image_ref& out) const;
    int set_scout_widget_image(int32_t index, const widget_image_ref& cell);
    void set_scout_window_size(int32_t width, int32_t height) {
        window_width = width;
        window_height = height;
    }
    void set_scout_study_widget(const widget_study_ref& study) { scout_study_widget = study; }
    const widget_study_ref& get_scout_study_widget() const { return scout_study_widget; }
    void set_parent_window(int32_t screen, port::afx::CWnd* window);
    int create_widget_objects(int32_t index, int32_t x, int32_t y, int32_t width, int32_t height);
    int remove_widget_objects(int32_t index);
    int clear_demographic_captions(int32_t index);
    int perform_scout_window_level_select();
    int drag_scout(int32_t screen, int32_t steps);
    int add_current_scout_image_to_summary_series(int32_t screen, widget_image_ref cell);

    // ---- lines
    int inscribe_scout_intersection_line(const image_tree_ref& slice, const image_tree_ref& scout,
                                         NTnorvaImageCanvas* canvas, int32_t with_label, int32_t caption_flag,
                                         int32_t screen, int32_t extra);
    int merge_scout_intersection_line(const image_tree_ref& slice, const image_tree_ref& scout,
                                      NTnorvaImageCanvas* canvas, int32_t with_label, int32_t caption_flag,
                                      int32_t owner, int32_t screen, int32_t extra);
    // The base drawing: the slice's line alone, or (multiple, cell 1) every
    // line with the slice's marked.
    int draw_scout_intersection_line(int32_t screen, const image_tree_ref& slice, const image_tree_ref& scout,
                                     NTnorvaImageCanvas* canvas, int32_t cell_index, int32_t multiple);
    int draw_multiple_scout_lines(int32_t screen, int32_t multiple);
    int perform_scout_select(int32_t screen, const widget_image_ref& clicked, int32_t steps, int32_t cell_index);
    int clear_intersected_scout_images();
    int clear_scout_lines(int32_t cell_index);
    const std::vector<image_tree_ref>& get_intersected_scout_images() const { return intersected; }

    // ---- navigation
    int setup_navigation(int32_t screen, int32_t draw_lines);
    int clean_up_navigation(int32_t screen);
    int clean_up_highlighting();
    int draw_handle(const norva_ref_ptr<image_plane_class>& slice, const norva_ref_ptr<image_plane_class>& scout,
                    caption_class& captions, int32_t& x, int32_t& y, NTnorvaImageCanvas* canvas);
    int find_closest_handle(int32_t screen, int32_t canvas_x, int32_t canvas_y, image_tree_ref& out);
    int perform_scout_navigation(int32_t screen, int32_t canvas_x, int32_t canvas_y);
    int perform_scout_navigation(int32_t screen, image_tree_ref image);
    int perform_scout_navigation(int32_t screen) { return perform_scout_navigation(screen, image_tree_ref()); }
    int draw_highlighted_line_and_handle(int32_t screen, const image_tree_ref& image);
    int perform_mouse_wheel_navigation(int32_t screen, int32_t delta);
    int select_first_navigation_image();
    int get_navigated_cell(widget_image_ref& out) const {
        out = navigated_cell;
        return 0;
    }
    const image_tree_ref& get_navigation_image() const { return navigation_image; }
    void set_navigation_image(const image_tree_ref& image) { navigation_image = image; }
    const std::vector<scout_handle_record>& get_handles() const { return handles; }
    // The handle list's own operations.
    void add_handle(int32_t x, int32_t y, const image_tree_ref& image);
    int remove_head_handle();
    void clear_handles() { handles.clear(); }

    // The settings the window half's buttons set.
    int32_t crop_setting = 0;
    int32_t multiple_lines_setting = 0;
    int32_t navigation_setting = 0;

protected:
    // The canvas of a scout cell: 0, or -1 after "<name><text>".
    int scout_canvas(const char* name, int32_t index, const char* text, norva_ref_ptr<NTnorvaImageCanvas>& out);
    // The screen's selected series, else all of them: 0, or -1 logged with
    // the texts given.
    int screen_series(const char* name, int32_t screen, const char* selected_text, const char* all_text,
                      std::vector<series_tree_ref>& out);
    // The shared steps of the two set-ups on cell index.
    int setup_cell(const char* name, int32_t screen, int32_t index, int32_t fit_whole, int32_t new_scout,
                   int32_t base_form);

    image_tree_ref current_scout;
    widget_image_ref cells[2];
    widget_study_ref scout_study_widget;
    widget_series_ref chain_series;
    widget_study_ref chain_study;
    std::vector<image_tree_ref> intersected;
    std::vector<scout_handle_record> handles;
    widget_image_ref navigated_cell;
    image_tree_ref navigation_image;
    int32_t window_width = 0;
    int32_t window_height = 0;
    port::afx::CWnd* parent_windows[CONTROLLER_SCREENS] = {};
    // The one-cell layout record of the private chain.
    screen_layout_ref one_cell;
};
typedef norva_ref_ptr<scout_controller_class> scout_controller_ref;
