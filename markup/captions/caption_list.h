// An image's list of annotation items, with the screen box and control point
// of each item's last drawing, laid out and drawn on a device.
#pragma once
#include <cstdint>
#include <vector>

#include "markup/captions/caption_item.h"
#include "markup/captions/caption_sink.h"

// Pairs an item with the state of its last drawing in this list. The item is held by counted
// reference, so two lists can share it and a change made to it through one shows in the other,
// while the flag, box and control point belong to the entry alone.
struct caption_entry {
    norva_ref_ptr<base_caption_item_class> item;
    // Starts at 1 because a new entry has no drawing yet, so its box and control point say nothing
    // about the screen.
    int32_t dirty = 1;
    region_rect drawn_box;
    int32_t control_x = 0;
    int32_t control_y = 0;
};

// Drawing styles.
enum {
    CAPTION_STYLE_PLAIN = 1,
    CAPTION_STYLE_OUTLINED = 2,
    CAPTION_STYLE_SHADOWED = 3,
    CAPTION_STYLE_PLAIN_2 = 4,
    CAPTION_STYLE_AUTOMATIC = 5,
};

// Which entries a drawing takes.
enum { CAPTION_DRAW_ALL = -1, CAPTION_DRAW_ALL_AND_DIRTY = -2 };

// The geometry functions append their texts and polylines to it as text,
// multi-line text and polyline items.
class caption_class : public norva_refable_class, public caption_sink_class {
public:
    caption_class() = default;
    // Entries refer to the same items and start dirty.
    caption_class(const caption_class& other);
    caption_class& operator=(const caption_class& other);
    ~caption_class() override;

    int add_text(const caption_text_record& text) override;
    int add_multiline_text(const caption_text_record& text) override;
    int add_polyline(const caption_polyline_record& line) override;

    int add_a_caption(norva_ref_ptr<base_caption_item_class> item, int32_t position);
    int delete_caption(int32_t number);
    int get_caption(int32_t number, norva_ref_ptr<base_caption_item_class>& out);
    int get_item_bounding_box(int32_t number, region_rect& out);
    void get_bounding_box_of_all(region_rect& out);
    // Narrows the vector's size to the int32_t used for entry numbers elsewhere in the class. An
    // empty list gives 0.
    int32_t get_number_of_captions() const { return static_cast<int32_t>(entries.size()); }
    void mark_all_dirty();
    void clear();
    int merge_captions_and_delete(caption_class& other);

    // Takes the origin, zoom and rectangles that items need for their layout as well as the pens
    // for drawing. font_metrics is a non-const reference, so the caller must pass a variable of
    // its own.
    void setup_and_draw_caption(int32_t image_origin_x, int32_t image_origin_y, float zoom_x, float zoom_y,
                                const region_rect* image_rect, const region_rect* window_rect,
                                int32_t line_thickness, port::win::HDC dc, port::win::TEXTMETRIC& font_metrics,
                                int32_t rotation_kind, int32_t image_width, int32_t image_height, int32_t style,
                                port::win::HPEN pen, port::win::HPEN shadow_pen, port::win::HPEN highlight_pen,
                                port::win::HPEN dotted_pen, port::win::HPEN dotted_shadow_pen,
                                port::win::HPEN dotted_highlight_pen, port::win::HPEN thick_pen,
                                port::win::HPEN thick_shadow_pen, const port::win::HPEN* colour_pens,
                                const region_rect* repaint_area, int32_t which, int32_t show_mask,
                                port::win::HPEN alternate_pen = nullptr);
    // Has no origin, zoom or image rectangle among its parameters, so it depends on the positions
    // items got from an earlier layout. After a change of zoom or origin, go through
    // setup_and_draw_caption instead.
    void draw_caption(int32_t style, port::win::HPEN pen, port::win::HPEN shadow_pen, port::win::HPEN highlight_pen,
                      port::win::HPEN dotted_pen, port::win::HPEN dotted_shadow_pen,
                      port::win::HPEN dotted_highlight_pen, port::win::HDC dc, port::win::TEXTMETRIC font_metrics,
                      const region_rect* repaint_area, int32_t which, port::win::HPEN alternate_pen = nullptr);

    // The pieces of a drawing, with the pens and colours of one item.
    static void draw_text(port::win::HDC dc, const norva_string_class& text, int32_t x, int32_t y, int32_t style,
                          port::win::COLORREF colour, port::win::COLORREF shadow_colour);
    static void draw_polyline(port::win::HDC dc, int32_t style, port::win::HPEN pen, port::win::HPEN shadow_pen,
                              const port::win::POINT* points, int32_t n);
    static void draw_filled_polygon(port::win::HDC dc, port::win::HPEN pen, const port::win::POINT* points,
                                    int32_t n);
    // points is one flat array with the vertices of the polylines one after another, and counts
    // divides it: counts of 2 and 3 need five points.
    static void draw_poly_polyline(port::win::HDC dc, int32_t style, port::win::HPEN pen, port::win::HPEN shadow_pen,
                                   const port::win::POINT* points, const port::win::DWORD* counts, int32_t n,
                                   int32_t one_at_a_time);

    // Adding or removing entries can move the others in memory, so don't keep a pointer or
    // reference to an entry across such a call. Hold the item's own norva_ref_ptr instead.
    std::vector<caption_entry> entries;

private:
    int check_number(const char* name, int32_t number, bool error_level) const;
    // The named selectors for which are negative, so they can't collide with index, which counts
    // from 0.
    bool entry_selected(const caption_entry& entry, int32_t index, const region_rect* repaint_area,
                        int32_t which) const;
};
