// The cross-reference cursor's lines: where another image's slab crosses
// the image of a cell, as two-point polylines merged into the cell's
// caption overlay 2 (the temporary drawings, never saved). The geometry
// comes from the image planes; this object only turns it into captions.
// The cursor object's line object unless a test puts another in its place.
#pragma once
#include <cstdint>

#include "display/controller/cursor_mode.h"
#include "markup/captions/clipped_line.h"

class intersection_line_class : public cursor_line_base_class {
public:
    intersection_line_class() = default;
    ~intersection_line_class() override;

    // The other plane's centre line (centre_only non-zero) or its two slab
    // edges on the cell's image; drawn 1 when lines went to overlay 2. The
    // canvas is not repainted. 0 (also when nothing crosses), or -1.
    int create_intersection_lines(const norva_ref_ptr<image_plane_class>& other, const widget_image_ref& cell,
                                  int32_t screen_format, int32_t centre_only, int32_t alt_colour,
                                  int32_t& drawn) override;
    // The edges (first and third) or the centre (second) as polylines of
    // the alternate colour flag, added to what overlay 2 holds.
    void draw_intersection_lines(NTnorvaImageCanvas* canvas, const widget_image_ref& cell, int32_t screen_format,
                                 const clipped_line_class& first, const clipped_line_class& second,
                                 const clipped_line_class& third, int32_t centre_only, int32_t alt_colour);
    // Appends the initialized planes to out, in order; never empties it. 0.
    int select_initialized_planes(norva_list_class& planes, norva_list_class& out) override;
};

// A new line object: what the cursor object makes by default.
cursor_line_ref make_intersection_lines();
