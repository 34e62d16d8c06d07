/*
 * Turns plain function calls into calls on a canvas object, or on the captions object it gives out
 * through captions(). Where the target's own result is not passed on, the answer is 0 and tells
 * only that there was a canvas to call. The caption setters form chains: the typed and from_object
 * forms end in one of the two set_widget_caption overloads, while the list forms end in
 * merge_widget_caption. No state is kept here, and arguments left without a name are accepted and
 * ignored.
 */
#include "display/canvas/canvas_widget_functions.h"

#include "base/norva_log.h"

namespace {

// False (logged under the caller's name) for a null canvas.
bool have(const char* name, const NTnorvaImageCanvas* canvas) {
    // The functions below ask this before their first use of the canvas. In a chain the outermost
    // function fails first, so the log names the one the program called and the checks further
    // down pass.
    if (canvas) return true;
    norva_log_error() << name << ": canvas is NULL" << norva_log_eol;
    return false;
}

// Handed on by the two typed setters, and by set_widget_caption_from_object through the first of
// them, as their callers have no text mode argument.
const int32_t k_text_mode = 3;

}  // namespace

// buffer and layout are the caller's own handles, passed on by reference, while presentation is a
// handle held for the call. The fifth argument is ignored but has no default, so it must be
// supplied to keep frame and flag in their places.
int set_widget_pixel_data(NTnorvaImageCanvas* canvas, norva_ref_ptr<base_memory_class>& buffer,
                          norva_ref_ptr<pixel_info_class>& layout, norva_ref_ptr<presentation_lut_class> presentation,
                          int32_t, int32_t frame, int32_t flag) {
    if (!have("set_widget_pixel_data", canvas)) return -1;
    return canvas->canvas_set_pixel_data(buffer, layout, presentation, frame, flag);
}

int force_widget_redraw(NTnorvaImageCanvas* canvas) {
    if (!have("force_widget_redraw", canvas)) return -1;
    canvas->canvas_redraw_now();
    return 0;
}

// The canvas's own answer comes back here, unlike the position setters below, which answer 0 for
// any canvas that is not null.
int set_widget_presentation(NTnorvaImageCanvas* canvas, float window_width, float window_centre, int32_t) {
    if (!have("set_widget_presentation", canvas)) return -1;
    return canvas->canvas_set_window_level(window_width, window_centre);
}

int set_widget_clear(NTnorvaImageCanvas* canvas, int16_t redraw) {
    if (!have("set_widget_clear", canvas)) return -1;
    canvas->canvas_clear(redraw);
    return 0;
}

int set_widget_selection_dot(NTnorvaImageCanvas* canvas, int32_t on, int32_t) {
    if (!have("set_widget_selection_dot", canvas)) return -1;
    canvas->canvas_set_selection_dot(on);
    return 0;
}

int set_widget_position_centered(NTnorvaImageCanvas* canvas, int32_t flag, int32_t) {
    if (!have("set_widget_position_centered", canvas)) return -1;
    canvas->canvas_set_position_centered(flag);
    return 0;
}

int set_widget_position(NTnorvaImageCanvas* canvas, int32_t x, int32_t y, int32_t) {
    if (!have("set_widget_position", canvas)) return -1;
    canvas->canvas_set_position(x, y);
    return 0;
}

// With a null canvas out is left as it was, so test the answer before reading it.
int get_widget_pixel_info_object(NTnorvaImageCanvas* canvas, pixel_info_class& out) {
    if (!have("get_widget_pixel_info_object", canvas)) return -1;
    return canvas->canvas_get_pixel_info(out);
}

int set_widget_show_mask(NTnorvaImageCanvas* canvas, int32_t mask) {
    if (!have("set_widget_show_mask", canvas)) return -1;
    canvas->captions().set_show_mask(mask);
    return 0;
}

// The type of list picks the overload: a handle comes here and goes on as a handle, a plain object
// goes to the overload below.
int set_widget_caption(NTnorvaImageCanvas* canvas, norva_ref_ptr<caption_class>& list, int32_t number, int32_t scale,
                       int32_t rotate, int32_t style, int32_t text_mode,
                       norva_ref_ptr<base_font_chooser_class>& font_chooser, int32_t last) {
    if (!have("set_widget_caption", canvas)) return -1;
    return canvas->captions().set_caption(list, number, scale, rotate, style, text_mode, font_chooser, last);
}

int set_widget_caption(NTnorvaImageCanvas* canvas, const caption_class& list, int32_t number, int32_t scale,
                       int32_t rotate, int32_t style, int32_t text_mode,
                       norva_ref_ptr<base_font_chooser_class>& font_chooser, int32_t last) {
    if (!have("set_widget_caption", canvas)) return -1;
    // The address of a reference is passed, so a caller holding a pointer that may be null should
    // go through set_widget_caption_from_object instead.
    return canvas->captions().set_caption_copy(&list, number, scale, rotate, style, text_mode, font_chooser, last);
}

int set_widget_caption_typed(NTnorvaImageCanvas* canvas, norva_ref_ptr<caption_class>& list, int32_t number,
                             int32_t scale, int32_t rotate, int32_t style, int32_t last) {
    if (!have("set_widget_caption_typed", canvas)) return -1;
    // The font chooser is taken by non-const reference, which cannot bind to a temporary, so the
    // empty handle needs a name.
    norva_ref_ptr<base_font_chooser_class> none;
    // list is a handle here, so this resolves to the sharing overload.
    return set_widget_caption(canvas, list, number, scale, rotate, style, k_text_mode, none, last);
}

int set_widget_caption_copy_typed(NTnorvaImageCanvas* canvas, const caption_class& list, int32_t number,
                                  int32_t scale, int32_t rotate, int32_t style, int32_t last) {
    if (!have("set_widget_caption_copy_typed", canvas)) return -1;
    norva_ref_ptr<base_font_chooser_class> none;
    // list is an object here, so this resolves to the copying overload.
    return set_widget_caption(canvas, list, number, scale, rotate, style, k_text_mode, none, last);
}

int set_widget_caption_from_object(NTnorvaImageCanvas* canvas, const caption_class* list, int32_t number,
                                   int32_t scale, int32_t rotate, int32_t style, int32_t last) {
    if (!have("set_widget_caption_from_object", canvas)) return -1;
    norva_ref_ptr<caption_class> copy;
    // A null list is not refused: copy stays empty and the empty handle goes on to the setter. The
    // copy is made after the canvas check, so a null canvas costs no allocation.
    if (list) copy = new caption_class(*list);
    return set_widget_caption_typed(canvas, copy, number, scale, rotate, style, last);
}

// list and font_chooser come by value, which lets a caller pass a temporary, as
// set_widget_caption_from_list does with its empty font chooser.
int merge_widget_caption(NTnorvaImageCanvas* canvas, norva_ref_ptr<caption_class> list, int32_t number,
                         int32_t scale, int32_t rotate, int32_t style, norva_ref_ptr<base_font_chooser_class> font_chooser,
                         int32_t last) {
    if (!have("merge_widget_caption", canvas)) return -1;
    return canvas->captions().merge_caption(list, number, scale, rotate, style, font_chooser, last);
}

// This merges rather than sets: a second call adds to what the slot shows instead of replacing it.
// No text mode is passed along this path, unlike the typed setters.
int set_widget_caption_from_list(NTnorvaImageCanvas* canvas, norva_ref_ptr<caption_class> list, int32_t number,
                                 int32_t scale, int32_t rotate, int32_t style, int32_t last) {
    if (!have("set_widget_caption_from_list", canvas)) return -1;
    return merge_widget_caption(canvas, list, number, scale, rotate, style, norva_ref_ptr<base_font_chooser_class>(),
                                last);
}

int set_widget_caption_list(NTnorvaImageCanvas* canvas, norva_ref_ptr<caption_class> list, int32_t number,
                            int32_t scale, int32_t rotate, int32_t style, int32_t last) {
    if (!have("set_widget_caption_list", canvas)) return -1;
    return set_widget_caption_from_list(canvas, list, number, scale, rotate, style, last);
}

int set_widget_caption_cleared(NTnorvaImageCanvas* canvas, int32_t number, int32_t unused) {
    if (!have("set_widget_caption_cleared", canvas)) return -1;
    // The number goes on unchanged, -1 included, so the captions object works out which slots are
    // meant. unused is passed along as well.
    return canvas->captions().set_caption_cleared(number, unused);
}

int replace_widget_caption_item(NTnorvaImageCanvas* canvas, int32_t number, int32_t position,
                                norva_ref_ptr<base_caption_item_class>& item, int32_t use_item_area) {
    if (!have("replace_widget_caption_item", canvas)) return -1;
    return canvas->captions().replace_caption_item(number, position, item, use_item_area);
}

int destroy_widget_caption_item(NTnorvaImageCanvas* canvas, int32_t number, int32_t position, int32_t use_item_area) {
    if (!have("destroy_widget_caption_item", canvas)) return -1;
    return canvas->captions().destroy_caption_item(number, position, use_item_area);
}

int get_widget_caption_item(NTnorvaImageCanvas* canvas, int32_t number, int32_t position,
                            norva_ref_ptr<base_caption_item_class>& item, int32_t) {
    if (!have("get_widget_caption_item", canvas)) return -1;
    return canvas->captions().get_caption_item(number, position, item);
}

int get_widget_caption_copy(NTnorvaImageCanvas* canvas, caption_class& out, int32_t number) {
    if (!have("get_widget_caption_copy", canvas)) return -1;
    return canvas->captions().get_caption_copy(out, number);
}

// The out arguments pick between this and the double overload, since a non-const reference binds
// only to its own type. Whole x and y with double outs therefore use the fractional version.
int get_widget_unrotated_unscaled_pixel(NTnorvaImageCanvas* canvas, int32_t x, int32_t y, int32_t& x_out,
                                        int32_t& y_out) {
    if (!have("get_widget_unrotated_unscaled_pixel", canvas)) return -1;
    return canvas->canvas_point_to_unrotated_unscaled_pixel(x, y, x_out, y_out);
}

int get_widget_unrotated_unscaled_pixel(NTnorvaImageCanvas* canvas, double x, double y, double& x_out,
                                        double& y_out) {
    if (!have("get_widget_unrotated_unscaled_pixel", canvas)) return -1;
    return canvas->canvas_point_to_unrotated_unscaled_pixel(x, y, x_out, y_out);
}

int get_widget_rotated_image_pixel(NTnorvaImageCanvas* canvas, int32_t x, int32_t y, int32_t& x_out, int32_t& y_out) {
    if (!have("get_widget_rotated_image_pixel", canvas)) return -1;
    return canvas->canvas_get_rotated_image_pixel(x, y, x_out, y_out);
}

int get_widget_rotated_image_pixel(NTnorvaImageCanvas* canvas, double x, double y, double& x_out, double& y_out) {
    if (!have("get_widget_rotated_image_pixel", canvas)) return -1;
    return canvas->canvas_get_rotated_image_pixel(x, y, x_out, y_out);
}

int get_widget_original_pixel(NTnorvaImageCanvas* canvas, int32_t x, int32_t y, float& x_out, float& y_out) {
    if (!have("get_widget_original_pixel", canvas)) return -1;
    return canvas->canvas_get_original_pixel(x, y, x_out, y_out);
}

int get_widget_original_pixel_rounded(NTnorvaImageCanvas* canvas, int32_t x, int32_t y, int32_t& x_out,
                                      int32_t& y_out) {
    if (!have("get_widget_original_pixel_rounded", canvas)) return -1;
    // The same method name as in get_widget_original_pixel; the int32_t outs select the
    // whole-number overload.
    return canvas->canvas_get_original_pixel(x, y, x_out, y_out);
}

// width and height are written only when there is a canvas, so a caller must see 0 before using
// them.
int get_widget_dimensions(NTnorvaImageCanvas* canvas, int32_t& width, int32_t& height) {
    if (!have("get_widget_dimensions", canvas)) return -1;
    canvas->widget_canvas_get_client_size(width, height);
    return 0;
}
