// The ten caption slots of a canvas: each holds one caption list and the way
// it is drawn here (in image or window coordinates, style, text mode, font).
// Changes only mark the area whose caption pixels must be erased; the
// painter asks for that area and draws the slots after the image. The
// handler owns the pens and the default font the items are drawn with.
// GUI thread only.
//
// Slots by number: 0 demographic texts, 1 special caption, 2 temporary
// markup, 3 the image's annotations, 5 window and level text, 7 set-up and
// template overlays, 8 messages of a cell without an image, 9 the
// selection frame; 4 and 6 are free.
#pragma once
#include <cstdint>
#include <vector>

#include "base/norva_refable.h"
#include "display/canvas/canvas_font_chooser.h"
#include "imaging/pixels/pixel_info.h"
#include "imaging/planes/region_rect.h"
#include "markup/captions/caption_list.h"
#include "port/gdi/gdi.h"

// A colour field that holds this is not set and falls back to a default.
const port::win::COLORREF CANVAS_COLOUR_UNSET = 0x01000000;

class caption_slot {
public:
    caption_slot();

    // Stores everything, clears drawn and sets changed.
    void set(const norva_ref_ptr<caption_class>& list, uint8_t scale, uint8_t rotate,
             const norva_ref_ptr<base_font_chooser_class>& font, int32_t style_value, port::win::COLORREF text,
             port::win::COLORREF shadow, port::win::COLORREF third, int32_t text_mode_value);

    int32_t style;
    uint8_t scale_with_image;
    uint8_t rotate_with_image;
    norva_ref_ptr<caption_class> caption_list;
    norva_ref_ptr<base_font_chooser_class> font_chooser;
    uint8_t drawn;
    uint8_t changed;
    port::win::COLORREF third_colour;
    port::win::COLORREF shadow_colour;
    port::win::COLORREF text_colour;
    int32_t text_mode;
};

class caption_handler_for_canvas_class : public norva_refable_class {
public:
    static constexpr int32_t caption_count = 10;
    static constexpr int32_t standard_pen_count = 17;

    caption_handler_for_canvas_class();
    virtual ~caption_handler_for_canvas_class();
    caption_handler_for_canvas_class(const caption_handler_for_canvas_class&) = delete;
    caption_handler_for_canvas_class& operator=(const caption_handler_for_canvas_class&) = delete;

    // The slot's list, flags, style (at least 1), text mode and font; with
    // merge the list's items move to the end of the slot's list. The old
    // list's box, when it was drawn and not merged into, becomes dirty.
    int do_caption(const norva_ref_ptr<caption_class>& list, int32_t number, int32_t scale, int32_t rotate,
                   int32_t style_value, int32_t text_mode_value, const norva_ref_ptr<base_font_chooser_class>& font,
                   int32_t merge, int32_t unused = 0);
    // The slot shares the list.
    int set_caption(const norva_ref_ptr<caption_class>& list, int32_t number, int32_t scale, int32_t rotate,
                    int32_t style_value, int32_t text_mode_value, const norva_ref_ptr<base_font_chooser_class>& font,
                    int32_t unused = 0);
    // The slot takes a new list of the same items (none for null).
    int set_caption_copy(const caption_class* list, int32_t number, int32_t scale, int32_t rotate,
                         int32_t style_value, int32_t text_mode_value,
                         const norva_ref_ptr<base_font_chooser_class>& font, int32_t unused = 0);
    // The list's items move into the slot's list; the list is left empty.
    int merge_caption(const norva_ref_ptr<caption_class>& list, int32_t number, int32_t scale, int32_t rotate,
                      int32_t style_value, const norva_ref_ptr<base_font_chooser_class>& font, int32_t unused = 0);
    // Releases slot number's list, or every slot's but 9's for -1.
    int set_caption_cleared(int32_t number, int32_t unused = 0);
    // The caller's list emptied, then holding the slot's items.
    int get_caption_copy(caption_class& out, int32_t number);

    int do_caption_item(int32_t number, int32_t position, norva_ref_ptr<base_caption_item_class>& item,
                        int32_t delete_flag, int32_t insert_flag, int32_t use_item_area, int32_t unused = 0);
    int get_caption_item(int32_t number, int32_t position, norva_ref_ptr<base_caption_item_class>& item);
    int destroy_caption_item(int32_t number, int32_t position, int32_t use_item_area);
    int replace_caption_item(int32_t number, int32_t position, norva_ref_ptr<base_caption_item_class>& item,
                             int32_t use_item_area);

    void set_show_mask(int32_t mask);
    void mark_all_changed();
    // Only the drawn slots that follow the image (the image moved).
    void mark_image_captions_changed();
    void add_dirty_area(const region_rect& area);
    void set_repaint_all() { repaint_all = 1; }
    // The dirty region, or all of whole (left, top, right, bottom) after
    // set_repaint_all; take_ also forgets it.
    void get_repaint_area(const port::win::RECT& whole, region_rect& out) const;
    void take_repaint_area(const port::win::RECT& whole, region_rect& out);

    // Draws the slots on dc: with an image every slot but 8, without one
    // only 8 and 9. Unchanged slots draw only their items that meet clip.
    // drawn_out gets the boxes of what was drawn.
    void redisplay_caption(port::win::HDC dc, int32_t image_flag, int32_t unused, const region_rect& canvas_area,
                           const region_rect& image_area, const pixel_info_class* layout, const region_rect& clip,
                           region_rect& drawn_out);

    // What a drawing changes of the slots and their entries, kept so that a
    // second drawing over the same pixels draws just what the first did.
    struct drawing_state {
        uint8_t changed[caption_count];
        uint8_t drawn[caption_count];
        std::vector<caption_entry> entries[caption_count];
    };
    void keep_drawing_state(drawing_state& out) const;
    void restore_drawing_state(const drawing_state& in);

    void set_default_font_chooser(const norva_ref_ptr<base_font_chooser_class>& chooser) {
        default_font_chooser = chooser;
    }
    const caption_slot& slot(int32_t number) const { return slots[number]; }
    // Pen i of the colour pens (text solid, third solid, shadow solid, text
    // dotted, shadow dotted, third dotted, text thick, shadow thick).
    port::win::HPEN colour_pen(int32_t i) const { return colour_pens[i]; }

private:
    // 0 for 0..9; else logs the range error (with the writer's name when
    // given) and -1.
    static int check_number(const char* name, int32_t number, bool error_level);
    // Remakes the pens of one colour: solid 1, dotted 1 and, when thick is
    // given, solid 3.
    static void remake_pens(port::win::COLORREF colour, port::win::HPEN& solid, port::win::HPEN& dotted,
                            port::win::HPEN* thick);

    caption_slot slots[caption_count];
    norva_ref_ptr<base_font_chooser_class> default_font_chooser;
    int32_t layer_mask;
    region_rect dirty_region;
    uint8_t repaint_all;
    port::win::COLORREF default_third_colour;
    port::win::COLORREF default_text_colour;
    // Text solid, third solid, shadow solid, text dotted, shadow dotted,
    // third dotted, text thick, shadow thick.
    port::win::HPEN colour_pens[8];
    port::win::HPEN standard_pens[standard_pen_count];
};
