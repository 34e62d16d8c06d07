// An image cell: one rectangle of a series cell in which one image is
// shown. It owns the canvas of that rectangle (made with the cell, its
// window made by create_image_widget in the screen's layout window) and
// is found again by the canvas window's control identifier, which the
// canvas's mouse messages carry. Identifiers run 2 to 500, then 1, from one
// counter of the process; one still held by a live cell window is passed
// over. Also here: the helpers the cell's set-up shares with the tools
// (date patterns, the cell's message, the corner marker, the clamped
// request copy).
#pragma once
#include <cstdint>

#include "display/canvas/image_canvas.h"
#include "display/widgets/widget_base.h"
#include "imaging/server/ip_image_server_request.h"
#include "markup/captions/caption_list.h"
#include "study/image_tree.h"

// The set-up of a cell's image for its canvas, made with the cell.
class display_image_widget_class;

enum { WIDGET_IMAGE_IDENTIFIERS = 500 };

class widget_image_class : public widget_base_class {
public:
    // The canvas is made here, over the shared canvas resources.
    widget_image_class(const screen_layout_ref& layout, int32_t left, int32_t top, int32_t width, int32_t height);
    ~widget_image_class() override;

    // The canvas window as a child of parent at the cell's rectangle,
    // shown when visible is 1, with the next free identifier. 0 or -1.
    int create_image_widget(port::afx::CWnd* parent, int32_t visible);
    // Gives the existing window the next free identifier. 0 or -1.
    int reassign_identifier();
    // Hide and show the canvas window; 0.
    int close_image_widget();
    int show_image_widget();
    // Destroys the canvas window; the canvas stays with the cell. 0.
    int destroy_image_widget();

    int get_associated_image(image_tree_ref& out) const;
    void set_associated_image(const image_tree_ref& image) { associated_image = image; }
    int has_no_image() const { return associated_image ? 0 : 1; }
    int has_image() const { return associated_image ? 1 : 0; }
    // The canvas.
    int get_image_display_widget(norva_ref_ptr<NTnorvaImageCanvas>& out) const;
    int set_image_display_widget(const norva_ref_ptr<NTnorvaImageCanvas>& c);
    NTnorvaImageCanvas* canvas_of() const { return canvas.get(); }
    // The cell's set-up: 0, or -1 without one.
    int get_display_image_widget(norva_ref_ptr<display_image_widget_class>& out) const;
    // 1 placed, 0 cleared, -1 neither yet (counts as showing).
    int32_t get_image_shown() const { return image_shown; }
    void set_image_shown(int32_t flag) { image_shown = flag; }
    // The canvas window's control identifier; -1 without a window.
    int32_t get_uid() const;
    // What the wizards hand on with a synthetic mouse event for the cell.
    int32_t get_cell_value() const { return get_uid(); }
    int32_t get_cell_identifier() const { return get_uid(); }
    int get_position(int32_t& x, int32_t& y) const;
    int get_dimensions(int32_t& w, int32_t& h) const;
    const screen_layout_ref& get_screen_layout() const { return screen_layout; }

    int get_series_parent(series_tree_ref& out);
    int get_widget_series_parent(widget_series_ref& out);
    int get_widget_study_grandparent(widget_study_ref& out);
    // The screen widget's screen or format number through the series and
    // study widgets above. 0, or -1 (the screen out set to 0).
    int get_image_widget_screen(int32_t& screen);
    int get_image_widget_screen_format(int32_t& format);
    int is_extended_format() const;
    // 1 when the screen format holding the cell is a tool window's (50 or
    // more: magnifying glasses, projection windows), else 0.
    int is_at_least_50();

    // The selection dot of single images; with the image-shown flag 0 they
    // leave everything as it is (0).
    int get_additive_selection_dot(int32_t& flag);
    int toggle_additive_selection_dot(int32_t value);
    int toggle_additive_selection_dot();
    int clear_additive_selection_dot();

    // Edges of the canvas's frame: colour 0 hides the side, another shows
    // it in that palette index; with redraw the canvas is painted at once.
    int select_box(int16_t colour, int32_t redraw);
    int insert_top(int16_t colour, int32_t redraw);
    int insert_bottom(int16_t colour, int32_t redraw);
    int insert_left(int16_t colour, int32_t redraw);
    int insert_right(int16_t colour, int32_t redraw);
    // -1, 0 or 1: the third of the cell (along y when vertical) the point
    // lies in; 0.
    int get_insert_position(int32_t x, int32_t y, int32_t& side, int32_t vertical) const;

    // Turns the image by degrees more (from 0 when it was not turned).
    int smooth_rotation_image(float degrees);
    int get_widget_unrotated_unscaled_pixel(int32_t x, int32_t y, int32_t& x_out, int32_t& y_out);
    // The modality value of the stored pixel under the canvas point (x, y),
    // through the image's modality table or rescale, and its kind
    // (roi_value_kind). 0, or -1 off the image or without grey pixels.
    int get_modality_pixel_value(int32_t x, int32_t y, int32_t& value, int32_t& kind) const;
    int set_show_mask(int16_t mask);
    int32_t get_tag() const { return tag; }
    void set_tag(int32_t value) { tag = value; }
    // Set while the cell plays cine: background work (tray thumbnails)
    // holds back meanwhile.
    int32_t get_cine_running() const { return cine_running; }
    void set_cine_running(int32_t flag) { cine_running = flag; }
    // An individual cine's playing mark: the same flag.
    void set_cine_mark(int32_t flag) { cine_running = flag; }

    // As the free function gather_widget_series, from this cell.
    int gather_widget_series(int32_t base_screen, int32_t screen_format, int32_t study_view_mode, int32_t linked,
                             widget_list& out);

private:
    // One edge through set; name is the caller's, for the log.
    int set_edge(const char* name, int (NTnorvaImageCanvas::*set)(int32_t, int32_t, int32_t), int16_t colour,
                 int32_t redraw);
    // The next free identifier and its offset from the counter; -1 when
    // every one is held by a live window.
    static int32_t next_identifier(int32_t& taken);

    norva_ref_ptr<NTnorvaImageCanvas> canvas;
    image_tree_ref associated_image;
    int32_t image_shown = -1;
    int32_t left, top, width, height;
    int32_t tag = 0;
    int32_t cine_running = 0;
    screen_layout_ref screen_layout;
    norva_ref_ptr<display_image_widget_class> display_image_widget;
};

// The third of an extent a coordinate lies in: -1 the first (and before
// it), 0 the middle, 1 the last (and beyond).
int32_t widget_insert_side(int32_t coordinate, int32_t extent);

// A locale date pattern ("dd/MM/yyyy") as a strftime format appended to
// out ("%d/%m/%Y"): runs of y, M and d become one conversion each, other
// characters are copied.
void convert_date_pattern(const char* pattern, norva_string_class& out);

// A cell's message: a text in the middle of its canvas, in a caption slot
// of its own, where no picture is shown (a series without images, an image
// the station cannot show). An empty text takes the message away. 0 or -1.
int set_cell_message(NTnorvaImageCanvas* canvas, const norva_string_class& text);

// A new caption list in out holding the six-point corner mark of a w x h
// canvas's bottom right corner.
int build_corner_marker(int32_t w, int32_t h, norva_ref_ptr<caption_class>& out);

// A new request in out for the source's image in its own form at level
// (held to 0..7), never scaled. 0, or -1 without a source.
int request_image_frame_clamped(const ip_image_server_request_class* source, int32_t level,
                                norva_ref_ptr<ip_image_server_request_class>& out);
