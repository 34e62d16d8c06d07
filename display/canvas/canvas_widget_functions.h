// The flat functions through which the rest of the program drives a canvas
// (the set_widget_ and get_widget_ family and a few more): its frame,
// window level, position, caption slots and point mapping. Each
// takes the canvas first; a null canvas logs the function's own name with
// ": canvas is NULL", lets go of what it was handed by value and answers
// -1. Otherwise the canvas's answer passes through. GUI thread only.
//
// Caption numbers, styles and text modes are those of canvas_captions.h.
#pragma once
#include <cstdint>

#include "display/canvas/image_canvas.h"

int set_widget_pixel_data(NTnorvaImageCanvas* canvas, norva_ref_ptr<base_memory_class>& buffer,
                          norva_ref_ptr<pixel_info_class>& layout, norva_ref_ptr<presentation_lut_class> presentation,
                          int32_t unused, int32_t frame, int32_t flag);
int force_widget_redraw(NTnorvaImageCanvas* canvas);
// The window as fractions of the stored value range.
int set_widget_presentation(NTnorvaImageCanvas* canvas, float window_width, float window_centre, int32_t unused = 0);
int set_widget_clear(NTnorvaImageCanvas* canvas, int16_t redraw);
int set_widget_selection_dot(NTnorvaImageCanvas* canvas, int32_t on, int32_t unused = 0);
int set_widget_position_centered(NTnorvaImageCanvas* canvas, int32_t flag, int32_t unused = 0);
int set_widget_position(NTnorvaImageCanvas* canvas, int32_t x, int32_t y, int32_t unused = 0);
// -1 also when the canvas has no layout.
int get_widget_pixel_info_object(NTnorvaImageCanvas* canvas, pixel_info_class& out);
int set_widget_show_mask(NTnorvaImageCanvas* canvas, int32_t mask);

// The slot shares the caller's list.
int set_widget_caption(NTnorvaImageCanvas* canvas, norva_ref_ptr<caption_class>& list, int32_t number, int32_t scale,
                       int32_t rotate, int32_t style, int32_t text_mode,
                       norva_ref_ptr<base_font_chooser_class>& font_chooser, int32_t last = 0);
// The slot takes a new list of the same items.
int set_widget_caption(NTnorvaImageCanvas* canvas, const caption_class& list, int32_t number, int32_t scale,
                       int32_t rotate, int32_t style, int32_t text_mode,
                       norva_ref_ptr<base_font_chooser_class>& font_chooser, int32_t last = 0);
// Text mode 3 and the default font.
int set_widget_caption_typed(NTnorvaImageCanvas* canvas, norva_ref_ptr<caption_class>& list, int32_t number,
                             int32_t scale, int32_t rotate, int32_t style, int32_t last = 0);
int set_widget_caption_copy_typed(NTnorvaImageCanvas* canvas, const caption_class& list, int32_t number,
                                  int32_t scale, int32_t rotate, int32_t style, int32_t last = 0);
// A new list of the items of list, shared by the slot, in text mode 3.
int set_widget_caption_from_object(NTnorvaImageCanvas* canvas, const caption_class* list, int32_t number,
                                   int32_t scale, int32_t rotate, int32_t style, int32_t last = 0);
// The list's items move to the end of the slot's list.
int merge_widget_caption(NTnorvaImageCanvas* canvas, norva_ref_ptr<caption_class> list, int32_t number,
                         int32_t scale, int32_t rotate, int32_t style, norva_ref_ptr<base_font_chooser_class> font_chooser,
                         int32_t last = 0);
int set_widget_caption_from_list(NTnorvaImageCanvas* canvas, norva_ref_ptr<caption_class> list, int32_t number,
                                 int32_t scale, int32_t rotate, int32_t style, int32_t last = 0);
// Another name the tools know set_widget_caption_from_list by.
int set_widget_caption_list(NTnorvaImageCanvas* canvas, norva_ref_ptr<caption_class> list, int32_t number,
                            int32_t scale, int32_t rotate, int32_t style, int32_t last = 0);
// Number 0..9, or -1 for every slot but 9.
int set_widget_caption_cleared(NTnorvaImageCanvas* canvas, int32_t number, int32_t unused = 0);
int replace_widget_caption_item(NTnorvaImageCanvas* canvas, int32_t number, int32_t position,
                                norva_ref_ptr<base_caption_item_class>& item, int32_t use_item_area);
int destroy_widget_caption_item(NTnorvaImageCanvas* canvas, int32_t number, int32_t position, int32_t use_item_area);
int get_widget_caption_item(NTnorvaImageCanvas* canvas, int32_t number, int32_t position,
                            norva_ref_ptr<base_caption_item_class>& item, int32_t unused = 0);
int get_widget_caption_copy(NTnorvaImageCanvas* canvas, caption_class& out, int32_t number);

int get_widget_unrotated_unscaled_pixel(NTnorvaImageCanvas* canvas, int32_t x, int32_t y, int32_t& x_out,
                                        int32_t& y_out);
int get_widget_unrotated_unscaled_pixel(NTnorvaImageCanvas* canvas, double x, double y, double& x_out,
                                        double& y_out);
int get_widget_rotated_image_pixel(NTnorvaImageCanvas* canvas, int32_t x, int32_t y, int32_t& x_out, int32_t& y_out);
int get_widget_rotated_image_pixel(NTnorvaImageCanvas* canvas, double x, double y, double& x_out, double& y_out);
int get_widget_original_pixel(NTnorvaImageCanvas* canvas, int32_t x, int32_t y, float& x_out, float& y_out);
int get_widget_original_pixel_rounded(NTnorvaImageCanvas* canvas, int32_t x, int32_t y, int32_t& x_out,
                                      int32_t& y_out);
int get_widget_dimensions(NTnorvaImageCanvas* canvas, int32_t& width, int32_t& height);
