/*
 * Keeps a canvas's caption lists in numbered slots, collects the area their changes make dirty,
 * and draws them into a device context. Setting, merging, clearing or editing captions alters a
 * slot and unites the affected box into dirty_region, which take_repaint_area hands out and
 * empties. redisplay_caption then lays out and draws the lists. Two flags per slot link these
 * steps: drawn says the slot was part of the latest paint, so a change has something to erase, and
 * changed makes the next paint ignore the clip.
 */
#include "display/canvas/canvas_captions.h"

#include <algorithm>

#include "base/norva_log.h"

using port::win::COLORREF;
using port::win::HDC;
using port::win::HGDIOBJ;
using port::win::HPEN;
using port::win::RECT;
using port::win::RGB;

namespace {

const COLORREF k_white = RGB(255, 255, 255);
const COLORREF k_black = RGB(0, 0, 0);

// A box of zero width or height marks nothing.
region_rect non_empty(const region_rect& r) { return r.is_empty() ? region_rect() : r; }

// A slot without a list gives an empty box, so callers can unite the result without testing first.
region_rect list_box(const norva_ref_ptr<caption_class>& list) {
    region_rect box;
    if (list) list->get_bounding_box_of_all(box);
    return box;
}

}  // namespace

// The defaults are no list, no font of its own, style 1, text mode 3 and unset colours, which
// redisplay_caption replaces with the handler's defaults when it draws.
caption_slot::caption_slot() {
    set(norva_ref_ptr<caption_class>(), 0, 0, norva_ref_ptr<base_font_chooser_class>(), 1, CANVAS_COLOUR_UNSET,
        CANVAS_COLOUR_UNSET, CANVAS_COLOUR_UNSET, 3);
}

void caption_slot::set(const norva_ref_ptr<caption_class>& list, uint8_t scale, uint8_t rotate,
                       const norva_ref_ptr<base_font_chooser_class>& font, int32_t style_value, COLORREF text,
                       COLORREF shadow, COLORREF third, int32_t text_mode_value) {
    caption_list = list;
    scale_with_image = scale;
    rotate_with_image = rotate;
    font_chooser = font;
    style = style_value;
    text_colour = text;
    shadow_colour = shadow;
    third_colour = third;
    text_mode = text_mode_value;
    // Nothing of the new contents is on the screen yet, so there is nothing to erase and the first
    // paint must not be clipped.
    drawn = 0;
    changed = 1;
}

// colour_pens starts out null because remake_pens and the destructor test each handle before
// deleting it.
caption_handler_for_canvas_class::caption_handler_for_canvas_class()
    : layer_mask(63),
      repaint_all(0),
      default_third_colour(RGB(160, 160, 164)),
      default_text_colour(k_white),
      colour_pens{} {
    using port::win::CreatePen;
    using port::win::PS_DOT;
    using port::win::PS_SOLID;
    const port::win::LOGFONT description = base_font_chooser_class::default_font_description();
    default_font_chooser = new base_font_chooser_class(25, 60, 20, &description, 0.4f, 12);
    static const COLORREF colours[8] = {k_white,           RGB(255, 0, 0),   RGB(0, 255, 0),   RGB(0, 0, 255),
                                        RGB(255, 255, 0), RGB(255, 0, 255), RGB(0, 255, 255), RGB(255, 126, 0)};
    // The pens are told apart only by their place: 0-7 are thin in the order of colours, 8-14
    // thick without white, 15 dotted yellow and 16 dotted orange. The array goes to
    // setup_and_draw_caption as it is, so a new pen belongs at the end.
    int32_t n = 0;
    for (COLORREF c : colours) standard_pens[n++] = CreatePen(PS_SOLID, 1, c);
    for (int i = 1; i < 8; ++i) standard_pens[n++] = CreatePen(PS_SOLID, 3, colours[i]);
    standard_pens[n++] = CreatePen(PS_DOT, 1, colours[4]);
    standard_pens[n++] = CreatePen(PS_DOT, 1, colours[7]);
}

caption_handler_for_canvas_class::~caption_handler_for_canvas_class() {
    for (HPEN pen : colour_pens)
        if (pen) port::win::DeleteObject(pen);
    for (HPEN pen : standard_pens)
        if (pen) port::win::DeleteObject(pen);
}

// Guards the indexing of slots. error_level picks the error log over the info log, and a null name
// just leaves out the prefix.
int caption_handler_for_canvas_class::check_number(const char* name, int32_t number, bool error_level) {
    if (number >= 0 && number < caption_count) return 0;
    norva_log_stream_class& s = error_level ? norva_log_error() : norva_log_info();
    if (name) s << name;
    s << ": caption number, " << number << ", not in the allowed range 0 to " << caption_count - 1 << norva_log_eol;
    return -1;
}

// The common path of set_caption, set_caption_copy and merge_caption. It compares each setting
// with the slot's and adds a dirty area only if something differs, so repeating the same call
// costs no repaint.
int caption_handler_for_canvas_class::do_caption(const norva_ref_ptr<caption_class>& list, int32_t number,
                                                 int32_t scale, int32_t rotate, int32_t style_value,
                                                 int32_t text_mode_value,
                                                 const norva_ref_ptr<base_font_chooser_class>& font, int32_t merge,
                                                 int32_t) {
    static const char name[] = "caption_handler_for_canvas_class::do_caption";
    if (check_number(name, number, true) != 0) return -1;
    caption_slot& s = slots[number];
    // This second reference keeps the replaced list alive, so its box can still be measured after
    // the slot has let go of it.
    const norva_ref_ptr<caption_class> old = s.caption_list;
    bool changed = false;
    if (font.get() != s.font_chooser.get()) {
        changed = true;
        s.font_chooser = font;
    }
    // Raised before the comparison, so passing 0 to a slot of style 1 is no change.
    style_value = std::max(style_value, 1);
    if (style_value != s.style) {
        changed = true;
        s.style = style_value;
    }
    if (text_mode_value != s.text_mode) {
        changed = true;
        s.text_mode = text_mode_value;
    }
    // Compared as yes or no and stored as 0 or 1: a scale of 5 on a slot holding 1 changes
    // nothing.
    if ((scale != 0) != (s.scale_with_image != 0)) {
        changed = true;
        s.scale_with_image = scale ? 1 : 0;
    }
    if ((rotate != 0) != (s.rotate_with_image != 0)) {
        changed = true;
        s.rotate_with_image = rotate ? 1 : 0;
    }
    // The object decides, not its contents. Handing in the list the slot already holds, with
    // edited text, does not count as a change here.
    if (list.get() != s.caption_list.get()) {
        changed = true;
        // A merge adds to the list the slot already has, or to a new empty one, so the slot never
        // takes over the caller's object.
        if (merge && list) {
            if (!s.caption_list) s.caption_list = new caption_class();
            s.caption_list->merge_captions_and_delete(*list);
        } else {
            s.caption_list = list;
            // The new list may have been drawn elsewhere before; its items must all count as not
            // yet painted here.
            if (list) list->mark_all_dirty();
        }
    }
    // Only a list that was painted and is being replaced leaves something to erase. After a merge
    // the old items are still in the slot, so their box is not added.
    if (changed) add_dirty_area(s.drawn && old && !merge ? non_empty(list_box(old)) : region_rect());
    return 0;
}

int caption_handler_for_canvas_class::set_caption(const norva_ref_ptr<caption_class>& list, int32_t number,
                                                  int32_t scale, int32_t rotate, int32_t style_value,
                                                  int32_t text_mode_value,
                                                  const norva_ref_ptr<base_font_chooser_class>& font, int32_t unused) {
    return do_caption(list, number, scale, rotate, style_value, text_mode_value, font, 0, unused);
}

// A copy is a new object, so a list passed this way always counts as changed, and later edits to
// the caller's list object do not swap the slot's one.
int caption_handler_for_canvas_class::set_caption_copy(const caption_class* list, int32_t number,
                                                       int32_t scale, int32_t rotate, int32_t style_value,
                                                       int32_t text_mode_value,
                                                       const norva_ref_ptr<base_font_chooser_class>& font,
                                                       int32_t unused) {
    norva_ref_ptr<caption_class> copy;
    if (list) copy = new caption_class(*list);
    return do_caption(copy, number, scale, rotate, style_value, text_mode_value, font, 0, unused);
}

int caption_handler_for_canvas_class::merge_caption(const norva_ref_ptr<caption_class>& list, int32_t number,
                                                    int32_t scale, int32_t rotate, int32_t style_value,
                                                    const norva_ref_ptr<base_font_chooser_class>& font,
                                                    int32_t unused) {
    // Checked here as well as in do_caption, because the slot's text mode is read before that
    // call. A merge has no text mode of its own and keeps this one.
    if (check_number(nullptr, number, true) != 0) return -1;
    return do_caption(list, number, scale, rotate, style_value, slots[number].text_mode, font, 1, unused);
}

// Drops the lists but leaves font, style, colours and flags in the slots for the next list.
int caption_handler_for_canvas_class::set_caption_cleared(int32_t number, int32_t) {
    static const char name[] = "caption_handler_for_canvas_class::set_caption_cleared";
    if (number != -1 && check_number(name, number, false) != 0) return -1;
    // -1 clears all slots but the last, which goes only when its own number is given.
    const int32_t first = number == -1 ? 0 : number, last = number == -1 ? caption_count - 2 : number;
    bool changed = false;
    region_rect area;
    for (int32_t i = first; i <= last; ++i) {
        caption_slot& s = slots[i];
        // The box has to be read before the list is released; a list that was not painted needs no
        // erasing.
        if (s.drawn) {
            changed = true;
            area.unite(list_box(s.caption_list));
        }
        s.caption_list.release();
    }
    if (changed) add_dirty_area(area);
    return 0;
}

int caption_handler_for_canvas_class::get_caption_copy(caption_class& out, int32_t number) {
    static const char name[] = "caption_handler_for_canvas_class::get_caption_copy";
    // Emptied first, so the caller does not keep old captions when the call fails.
    out.clear();
    if (check_number(nullptr, number, true) != 0) return -1;
    const norva_ref_ptr<caption_class>& list = slots[number].caption_list;
    if (!list) {
        norva_log_debug() << name << ": there is no caption set for caption_number " << number << norva_log_eol;
        return -1;
    }
    out = *list;
    return 0;
}

// The two flags choose the action: neither reads the item, delete alone removes it, insert alone
// adds one, and both replace it by removing first and then inserting at the same position.
int caption_handler_for_canvas_class::do_caption_item(int32_t number, int32_t position,
                                                      norva_ref_ptr<base_caption_item_class>& item,
                                                      int32_t delete_flag, int32_t insert_flag,
                                                      int32_t use_item_area, int32_t) {
    static const char name[] = "caption_handler_for_canvas_class::do_caption_item";
    if (check_number(name, number, true) != 0) return -1;
    if (insert_flag && !item) {
        norva_log_info() << name << ": attempt to put NULL caption item into caption # " << number << " at position"
                         << position << norva_log_eol;
        return -1;
    }
    caption_slot& s = slots[number];
    if (!s.caption_list) {
        norva_log_info() << name << ": there is no caption set for caption_number " << number << norva_log_eol;
        return -1;
    }
    caption_class& list = *s.caption_list;
    norva_ref_ptr<base_caption_item_class> found;
    region_rect box;
    // Item and box are fetched before any change, since after a deletion the position may name
    // another item.
    const bool present = position >= 0 && position < list.get_number_of_captions();
    if (present) {
        list.get_caption(position, found);
        list.get_item_bounding_box(position, box);
    }
    // Reading ends here without touching the dirty area. A position outside the list sets item to
    // null and returns -1.
    if (!delete_flag && !insert_flag) {
        item = found;
        return found ? 0 : -1;
    }
    bool changed = false;
    region_rect erase;
    if (delete_flag) {
        if (list.delete_caption(position) != 0) {
            norva_log_info() << name << ": unable to delete item number " << position << " for caption # " << number
                             << norva_log_eol;
            return -1;
        }
        // An item in a slot that has not been painted left nothing on the screen, so it adds no
        // area.
        if (found && s.drawn) {
            changed = true;
            erase = box;
        }
    }
    if (insert_flag) {
        if (list.add_a_caption(item, position) < 0) {
            norva_log_error() << "unable to insert item number " << position << " for caption # " << number
                              << norva_log_eol;
            return -1;
        }
        if (s.drawn) changed = true;
    }
    // erase is the box of the removed item only; an inserted item has not been laid out yet and
    // has no box to add.
    if (changed) add_dirty_area(use_item_area ? non_empty(erase) : region_rect());
    return 0;
}

int caption_handler_for_canvas_class::get_caption_item(int32_t number, int32_t position,
                                                       norva_ref_ptr<base_caption_item_class>& item) {
    return do_caption_item(number, position, item, 0, 0, 0);
}

int caption_handler_for_canvas_class::destroy_caption_item(int32_t number, int32_t position, int32_t use_item_area) {
    norva_ref_ptr<base_caption_item_class> none;
    return do_caption_item(number, position, none, 1, 0, use_item_area);
}

int caption_handler_for_canvas_class::replace_caption_item(int32_t number, int32_t position,
                                                           norva_ref_ptr<base_caption_item_class>& item,
                                                           int32_t use_item_area) {
    return do_caption_item(number, position, item, 1, 1, use_item_area);
}

// The mask is handed to the drawing call at the next paint. All slots are marked, because any of
// them may hold items that a new mask shows or hides.
void caption_handler_for_canvas_class::set_show_mask(int32_t mask) {
    if (mask != layer_mask) mark_all_changed();
    layer_mask = mask;
}

// The changed flag is set even on slots without a list, so a list put there later is first drawn
// without a clip.
void caption_handler_for_canvas_class::mark_all_changed() {
    for (caption_slot& s : slots) {
        s.changed = 1;
        if (s.caption_list) add_dirty_area(list_box(s.caption_list));
    }
}

// Limited to painted captions that scale or rotate with the image; those tied to the canvas alone
// do not move when the image does.
void caption_handler_for_canvas_class::mark_image_captions_changed() {
    for (caption_slot& s : slots) {
        if (!s.drawn || !(s.scale_with_image || s.rotate_with_image)) continue;
        s.changed = 1;
        if (s.caption_list) add_dirty_area(list_box(s.caption_list));
    }
}

void caption_handler_for_canvas_class::add_dirty_area(const region_rect& area) { dirty_region.unite(area); }

void caption_handler_for_canvas_class::get_repaint_area(const RECT& whole, region_rect& out) const {
    // region_rect takes width and height first, then the corner: a RECT of (10,20)-(110,70)
    // becomes 100 by 50 at 10,20.
    out = repaint_all ? region_rect(whole.right - whole.left, whole.bottom - whole.top, whole.left, whole.top)
                      : dirty_region;
}

// Reading must come before clearing. An area is handed out once, so the caller has to paint it or
// add it again.
void caption_handler_for_canvas_class::take_repaint_area(const RECT& whole, region_rect& out) {
    get_repaint_area(whole, out);
    repaint_all = 0;
    dirty_region.clear();
}

// Old handles are deleted before they are overwritten, or the GDI objects would leak. thick may be
// null for a colour that has no thick pen.
void caption_handler_for_canvas_class::remake_pens(COLORREF colour, HPEN& solid, HPEN& dotted, HPEN* thick) {
    for (HPEN* pen : {&solid, &dotted, thick}) {
        if (pen && *pen) port::win::DeleteObject(*pen);
    }
    solid = port::win::CreatePen(port::win::PS_SOLID, 1, colour);
    dotted = port::win::CreatePen(port::win::PS_DOT, 1, colour);
    if (thick) *thick = port::win::CreatePen(port::win::PS_SOLID, 3, colour);
}

// Saves what a paint alters: the slot flags and a copy of each list's entries. With
// restore_drawing_state a caller can paint in between and then go back to the earlier state.
void caption_handler_for_canvas_class::keep_drawing_state(drawing_state& out) const {
    for (int32_t i = 0; i < caption_count; ++i) {
        out.changed[i] = slots[i].changed;
        out.drawn[i] = slots[i].drawn;
        out.entries[i].clear();
        if (slots[i].caption_list) out.entries[i] = slots[i].caption_list->entries;
    }
}

// Text and settings are not restored, and neither is dirty_region; only flags, boxes and control
// points go back.
void caption_handler_for_canvas_class::restore_drawing_state(const drawing_state& in) {
    for (int32_t i = 0; i < caption_count; ++i) {
        slots[i].changed = in.changed[i];
        slots[i].drawn = in.drawn[i];
        if (!slots[i].caption_list) continue;
        std::vector<caption_entry>& now = slots[i].caption_list->entries;
        // Entries are matched by position, so the saved values fit only a list of the same length,
        // whose order must not have changed since.
        if (now.size() != in.entries[i].size()) continue;
        for (size_t k = 0; k < now.size(); ++k) {
            now[k].dirty = in.entries[i][k].dirty;
            now[k].drawn_box = in.entries[i][k].drawn_box;
            now[k].control_x = in.entries[i][k].control_x;
            now[k].control_y = in.entries[i][k].control_y;
        }
    }
}

void caption_handler_for_canvas_class::redisplay_caption(HDC dc, int32_t image_flag, int32_t,
                                                         const region_rect& canvas_area,
                                                         const region_rect& image_area, const pixel_info_class* layout,
                                                         const region_rect& clip, region_rect& drawn_out) {
    static const char name[] = "caption_handler_for_canvas_class::redisplay_caption";
    drawn_out.clear();
    // Cleared for all slots first, so those skipped below count as not on the screen.
    for (caption_slot& s : slots) s.drawn = 0;
    // Without this GDI would fill the background behind letters and in the gaps of dotted pens,
    // covering the image.
    port::win::SetBkMode(dc, port::win::TRANSPARENT);
    HGDIOBJ old_font = nullptr;
    bool font_kept = false;
    COLORREF pens_text = CANVAS_COLOUR_UNSET, pens_shadow = CANVAS_COLOUR_UNSET, pens_third = CANVAS_COLOUR_UNSET;
    for (int32_t i = 0; i < caption_count; ++i) {
        caption_slot& s = slots[i];
        // With an image all slots but 8 are drawn; without one only 8 and 9, so slot 9 appears in
        // both cases.
        const bool draw = image_flag ? i != 8 : (i == 8 || i == 9);
        if (!draw) {
            // A skipped slot is drawn without a clip when its turn comes again, as none of it is
            // on the screen by then.
            if (s.caption_list) s.changed = 1;
            continue;
        }
        if (!s.caption_list) continue;
        int32_t x_offset = 0, y_offset = 0, width = -1, height = -1;
        float x_scale = 1.0f, y_scale = 1.0f;
        uint32_t rotation = 0;
        if (s.scale_with_image) {
            // A scaled caption needs the image's original size. Without it the slot is passed over
            // and keeps its changed flag for a later paint.
            if (!layout || layout->get_unrotated_unscaled_size(width, height) != 0) {
                norva_log_info() << name << ": Error getting original size from image" << norva_log_eol;
                continue;
            }
            x_scale = static_cast<float>(layout->x_scale_factor);
            y_scale = static_cast<float>(layout->y_scale_factor);
            x_offset = image_area.x;
            y_offset = image_area.y;
        }
        if (s.rotate_with_image && layout) rotation = layout->rotation;

        base_font_chooser_class* chooser = s.font_chooser ? s.font_chooser.get() : default_font_chooser.get();
        port::win::HFONT font =
            chooser ? chooser->getFontBySize(canvas_area.width, canvas_area.height, nullptr, nullptr) : nullptr;
        if (font) {
            HGDIOBJ before = port::win::SelectObject(dc, font);
            // Only the first SelectObject returns the caller's font; later ones return the font of
            // an earlier slot.
            if (!font_kept) {
                old_font = before;
                font_kept = true;
            }
        }
        // Each caption, the ruler too, is laid out for the shown frame's size
        // and rotation with this font's metrics at every paint.
        port::win::TEXTMETRIC metrics{};
        // Must follow the selection above, because GDI measures the font currently in the device
        // context.
        port::win::GetTextMetricsA(dc, &metrics);

        // The slot's own colour wins, then the handler's default, then white. The third colour
        // falls back to the handler's text colour, the shadow to black.
        COLORREF text = s.text_colour != CANVAS_COLOUR_UNSET ? s.text_colour : default_text_colour;
        if (text == CANVAS_COLOUR_UNSET) text = k_white;
        COLORREF third = s.third_colour != CANVAS_COLOUR_UNSET ? s.third_colour : default_third_colour;
        if (third == CANVAS_COLOUR_UNSET) third = default_text_colour;
        const COLORREF shadow = s.shadow_colour != CANVAS_COLOUR_UNSET ? s.shadow_colour : k_black;
        // Pens are remade only when the colour differs from the previous drawn slot's: white,
        // white, red makes the text pens twice, not three times.
        if (text != pens_text) {
            // In colour_pens the text colour has 0 thin, 3 dotted and 6 thick; the shadow 2, 4 and
            // 7; the third colour 1 and 5, with no thick pen.
            remake_pens(text, colour_pens[0], colour_pens[3], &colour_pens[6]);
            pens_text = text;
        }
        if (shadow != pens_shadow) {
            remake_pens(shadow, colour_pens[2], colour_pens[4], &colour_pens[7]);
            pens_shadow = shadow;
        }
        if (third != pens_third) {
            remake_pens(third, colour_pens[1], colour_pens[5], nullptr);
            pens_third = third;
        }

        // The pens go in as text, shadow, third for thin and again for dotted, then the two thick
        // ones, which is why index 2 stands before 1. A changed slot passes no clip, so it is
        // drawn beyond the area being repainted.
        s.caption_list->setup_and_draw_caption(
            x_offset, y_offset, x_scale, y_scale, &image_area, &canvas_area, s.style, dc, metrics,
            static_cast<int32_t>(rotation), width, height, s.text_mode, colour_pens[0], colour_pens[2],
            colour_pens[1], colour_pens[3], colour_pens[4], colour_pens[5], colour_pens[6], colour_pens[7],
            standard_pens, s.changed ? nullptr : &clip, CAPTION_DRAW_ALL_AND_DIRTY, layer_mask);
        // Read after drawing, since the layout for this paint is made in the call above.
        drawn_out.unite(list_box(s.caption_list));
        s.drawn = 1;
        s.changed = 0;
    }
    // Gives the caller's font back, so that no chooser's font stays selected in the device
    // context.
    if (font_kept) port::win::SelectObject(dc, old_font);
}
