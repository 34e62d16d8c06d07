// The cross-reference cursor object: it holds the line object that draws
// where one image's slab crosses another and hands the cursor tool's clicks
// to the image controller. The factory makes the line object, the
// station's intersection lines (intersection_line.h) unless a test puts
// another; emptied, the object has no lines and its selects fail.
#pragma once
#include <cstdint>
#include <functional>

#include "base/norva_list.h"
#include "base/norva_refable.h"
#include "base/norva_vector.h"
#include "display/widgets/widget_image.h"
#include "markup/geometry/image_plane.h"

class image_controller_class;

// What the controller asks of the line object.
class cursor_line_base_class : public norva_refable_class {
public:
    virtual ~cursor_line_base_class() = default;
    // The other plane's centre line (centre_only 1) or slab edges on the
    // cell; drawn 1 when lines were drawn. 0 or -1.
    virtual int create_intersection_lines(const norva_ref_ptr<image_plane_class>& other, const widget_image_ref& cell,
                                          int32_t screen_format, int32_t centre_only, int32_t alt_colour,
                                          int32_t& drawn) = 0;
    // Appends to out the initialized planes of the list (nodes of
    // norva_ref_ptr to planes), in order.
    virtual int select_initialized_planes(norva_list_class& planes, norva_list_class& out) = 0;
};
typedef norva_ref_ptr<cursor_line_base_class> cursor_line_ref;

std::function<cursor_line_ref()>& cursor_line_factory();

// The cursor tool's removal of the lines.
class cursor_mode_class {
public:
    // Caption overlay 2 of each cell emptied, in order; nothing repainted.
    // 0, or -1 at the first cell without a canvas (the cells after it keep
    // their lines).
    static int remove_line_intersection_captions(const widget_list& cells);
};

class cursor_mode_base_class : public norva_refable_class {
public:
    explicit cursor_mode_base_class(image_controller_class& controller);
    virtual ~cursor_mode_base_class() = default;

    int perform_cursor_select(int32_t screen, const triplet_class& point, const widget_image_ref& cell);
    int remove_line_intersection_captions(int32_t screen);
    int remove_line_intersection_captions(const widget_image_ref& cell);
    cursor_line_base_class* get_lines() const { return lines_.get(); }

private:
    image_controller_class& controller_;
    cursor_line_ref lines_;
};
