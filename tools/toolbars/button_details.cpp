/*
 * Turns catalogue rows into button_details, keeps these in a linked list, draws words as button
 * faces and creates multi-state buttons. A button_face_text is split into words by set_text;
 * get_bitmap then picks a point size, lays the words out in lines and draws them centred. The
 * point size comes from a memory shared by all faces, or from trying sizes downwards until the
 * layout fits. The creating functions load one scaled picture per state from the graphics library.
 */
#include "tools/toolbars/button_details.h"

#include <strings.h>

#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "base/norva_log.h"
#include "display/layout/layout_shell.h"
#include "resources/zeltog32/zeltog32.h"
#include "shell/seam/display_station.h"
#include "tools/toolbars/bitmap_colour.h"
#include "tools/toolbars/multibutton.h"

using namespace port::win;

// --- button groups -------------------------------------------------------------

const button_group_row button_group_table[BUTTON_GROUP_COUNT] = {
    {G_ALL_TOOLS, 10136, 1858, "*All Tools"},         {G_ADVANCED, 10142, 3198, "*Advanced"},
    {G_BASIC, 10143, 6038, "*Basic"},                 {G_GEOMETRY, 10138, 1857, "*Geometry"},
    {G_INFORMATION, 10144, 288, "*Information"},      {G_MAGNIFY, 10145, 1265, "*Magnify"},
    {G_MARKUP, 10137, 1856, "*Markup"},               {G_NAVIGATION, 10140, 2672, "*Navigation"},
    {G_ORGANIZATION, 10146, 6039, "*Organization"},   {G_STORAGE, 10147, 6040, "*Storage"},
    {G_STUDY, 10139, 1280, "*Study"},                 {G_WINDOW_LEVEL, 10148, 1590, "*Window Level"},
    {G_WIZARDS, 10141, 891, "*Wizards"},
};

// --- button_details --------------------------------------------------------------

button_details::button_details(const button_catalogue_row& row)
    : button_id(row.button_id),
      group_mask(row.group_mask),
      number_of_states(row.number_of_states),
      description_string_id(row.description_string_id),
      list_face(static_cast<uint32_t>(row.list_face_overlay_id)) {
    for (int i = 0; i < BUTTON_DETAILS_STATES; ++i) {
        state_faces[i] = static_cast<uint32_t>(row.face_ids[i]);
        // A missing label becomes an empty string, since the row may hold a null pointer.
        state_labels[i] = row.labels[i] ? row.labels[i] : "";
        tooltip_string_ids[i] = row.tooltip_string_ids[i];
    }
}

// A state outside the table gives a null handle, so callers need not check the range first.
HBITMAP button_details::face_bitmap(int32_t state) const {
    return state >= 0 && state < BUTTON_DETAILS_STATES ? HBITMAP(state_faces[state]) : HBITMAP();
}

namespace {

norva_string_class first_tooltip(const button_details& d) {
    norva_string_class text;
    if (d.tooltip_string_ids[0] && display_load_string(static_cast<uint32_t>(d.tooltip_string_ids[0]), text) != 0)
        text = "";
    return text;
}

}  // namespace

// Orders by the first state's tooltip without regard to case, and puts buttons without one last.
// Two without a tooltip, or with texts differing only in case, are equal: neither is less, as
// sorting requires. Both texts are loaded again at each comparison.
bool button_details::operator<(const button_details& other) const {
    const norva_string_class mine = first_tooltip(*this), theirs = first_tooltip(other);
    if (!mine.length()) return false;
    return !theirs.length() || strcasecmp(mine.text(), theirs.text()) < 0;
}

button_details_list::~button_details_list() { norva_ref_list_clear<button_details>(*this); }

button_details* button_details_list::find(int32_t button_id) const {
    for (norva_listable_class* n = first(); n && n != sentinel(); n = n->next()) {
        button_details* d = norva_ref_list_element<button_details>(n);
        if (d && d->button_id == button_id) return d;
    }
    return nullptr;
}

// Both the id and the group mask must match, as the same button may stand in the list under
// another mask. The face of state 0 is read before the element is deleted, and the function
// returns at once because the node can no longer be stepped from.
int button_details_list::remove(int32_t button_id, int32_t group_mask, HBITMAP& face) {
    face = HBITMAP();
    for (norva_listable_class* n = first(); n && n != sentinel(); n = n->next()) {
        button_details* d = norva_ref_list_element<button_details>(n);
        if (!d || d->button_id != button_id || d->group_mask != group_mask) continue;
        face = d->face_bitmap(0);
        n->unlink();
        delete static_cast<norva_ref_node<button_details>*>(n);
        return 1;
    }
    return 0;
}

// --- button_face_text ----------------------------------------------------------------

button_face_text::button_face_text(int32_t w, int32_t h, COLORREF background, COLORREF text,
                                   const norva_wide_string_class& font)
    : font_name(font), width(w), height(h), background_colour(background), text_colour(text) {}

// Splits at spaces only, and runs of them count as one: "  Window  Level " gives two words. A text
// without words becomes a single empty word, so the layout has something to measure.
void button_face_text::set_text(const norva_wide_string_class& text) {
    words.clear();
    const char* p = text.c_str();
    while (*p) {
        while (*p == ' ') ++p;
        const char* start = p;
        while (*p && *p != ' ') ++p;
        if (p > start) words.emplace_back(norva_string_class(std::string(start, static_cast<size_t>(p - start))));
    }
    if (words.empty()) words.emplace_back("");
    word_count = static_cast<int32_t>(words.size());
}

// The size is passed on in tenths of a point, 12 points as 120. The caller has to delete the font.
HFONT button_face_text::make_font(HDC dc, int32_t points) const {
    LOGFONT lf{};
    lf.lfHeight = point_font_height(points * 10, GetDeviceCaps(dc, LOGPIXELSY));
    lf.lfWeight = FW_NORMAL;
    // Copies one character less than the array holds; the structure was zeroed, so a long name
    // still ends in a null.
    std::strncpy(lf.lfFaceName, font_name.c_str(), LF_FACESIZE - 1);
    return CreateFontIndirect(&lf);
}

// Fills each line with as many words as the width takes and returns whether all fit. With width
// 50, a blank of 4 and words of 20, 22 and 18, the first two reach 46; the third would make 68 and
// starts a new line. Even when the answer is false, a full layout puts every word in some line, so
// that it can still be drawn.
bool button_face_text::lay_out(HDC dc, std::vector<line>& lines, bool answer_only) const {
    lines.clear();
    // Each word measured when the layout first reaches it: a size that
    // fails early draws none of the glyphs of the words after.
    std::vector<SIZE> extent(words.size());
    std::vector<bool> measured(words.size());
    auto extent_of = [&](int32_t i) -> const SIZE& {
        const size_t k = static_cast<size_t>(i);
        if (!measured[k]) {
            GetTextExtentPoint32(dc, words[k].c_str(), words[k].get_length(), &extent[k]);
            measured[k] = true;
        }
        return extent[k];
    };
    SIZE blank{};
    GetTextExtentPoint32(dc, " ", 1, &blank);
    const int32_t count = static_cast<int32_t>(words.size());
    // Empty runs are dropped, as when the very first word is too wide and there is no line before
    // it. A line takes its height from its first word.
    auto close = [&](int32_t first, int32_t n) {
        if (n > 0) lines.push_back(line{first, n, extent_of(first).cy});
    };
    int32_t x = 0, first = 0, n = 0;
    for (int32_t i = 0; i < count; ++i) {
        const SIZE& e = extent_of(i);
        // A word wider than the face gets a line to itself, and all the words after it share one
        // more.
        if (e.cx > width) {
            close(first, n);
            close(i, 1);
            close(i + 1, count - i - 1);
            return false;
        }
        if (e.cy > height) {
            close(first, count - first);
            return false;
        }
        // The blank counts only between words, so the first word of a line adds its own width
        // alone.
        x += e.cx + (n ? blank.cx : 0);
        if (x > width) {
            close(first, n);
            if (answer_only) {
                // The lines only grow: once they are taller than the face the
                // words do not fit.
                int32_t block = 0;
                for (const line& l : lines) block += l.height;
                if (block > height) return false;
            }
            first = i;
            x = e.cx;
            n = 1;
        } else {
            ++n;
        }
    }
    close(first, n);
    int32_t block = 0;
    for (const line& l : lines) block += l.height;
    return block <= height;
}

namespace {

// The point size a face's words fit at depends only on the font, the face's
// size, the screen's resolution and the words: the same faces are laid out
// for every study shown (the series trays), and trying each size measures
// glyphs at it, so each answer is kept for the run.
class point_size_memory {
public:
    // Leaves points alone when the key is unknown.
    bool find(const std::string& key, int32_t& points) {
        std::lock_guard<std::mutex> hold(lock_);
        auto it = sizes_.find(key);
        if (it == sizes_.end()) return false;
        points = it->second;
        return true;
    }
    void keep(const std::string& key, int32_t points) {
        std::lock_guard<std::mutex> hold(lock_);
        // Faces are a bounded set in practice; a runaway set of texts starts over.
        if (sizes_.size() >= 4096) sizes_.clear();
        // The lock is not held between find and keep, so two threads may work out the same key.
        // The second emplace then changes nothing, and both have the same size.
        sizes_.emplace(key, points);
    }

private:
    std::mutex lock_;
    std::unordered_map<std::string, int32_t> sizes_;
};

point_size_memory& point_sizes() {
    static point_size_memory* memory = new point_size_memory;  // used until exit
    return *memory;
}

}  // namespace

// The key has to name everything the layout depends on; a new influence on the font or the
// wrapping must be added to it, or faces would get each other's sizes.
int32_t button_face_text::choose_point_size(HDC dc) {
    std::string key = std::to_string(width) + 'x' + std::to_string(height) + '@' +
                      std::to_string(GetDeviceCaps(dc, LOGPIXELSY)) + ' ' + font_name.c_str();
    for (const norva_wide_string_class& w : words) {
        // The null keeps word borders apart: without it "AB" "C" and "A" "BC" would give the same
        // key.
        key += '\0';
        key += w.c_str();
    }
    int32_t known = 0;
    if (point_sizes().find(key, known)) return known;
    const int32_t chosen = try_point_sizes(dc);
    point_sizes().keep(key, chosen);
    return chosen;
}

// Starts at as many points as the face has pixels and goes down, so the first size that fits is
// the largest. For a height of 40 at 96 dpi, 40 points come to about 53 pixels and are passed
// over. If nothing down to 3 fits, the answer is 2, untested.
int32_t button_face_text::try_point_sizes(HDC dc) {
    std::vector<line> lines;
    for (int32_t p = height; p >= 3; --p) {
        HFONT font = make_font(dc, p);
        if (!font) continue;
        HGDIOBJ old = SelectObject(dc, font);
        // Every word's extent is the font's height high: a font taller than
        // the face fits no word, and its glyphs need not be drawn to say so.
        TEXTMETRIC tm{};
        const bool fits = GetTextMetrics(dc, &tm) && tm.tmHeight > height ? false : lay_out(dc, lines, true);
        // The font must be out of the DC before it is deleted.
        SelectObject(dc, old);
        DeleteObject(font);
        if (fits) return p;
    }
    return 2;
}

int32_t button_face_text::fitting_point_size() {
    if (words.empty()) set_text("");
    HDC dc = CreateCompatibleDC(HDC());
    if (!dc) return 2;
    const int32_t p = choose_point_size(dc);
    DeleteDC(dc);
    return p;
}

// The caller owns the bitmap returned; it is null for a width or height that is not positive, or
// when no bitmap or DC can be made.
HBITMAP button_face_text::get_bitmap() {
    if (words.empty()) set_text("");
    HBITMAP bitmap = width > 0 && height > 0 ? screen_compatible_bitmap(width, height) : HBITMAP();
    if (!bitmap) return HBITMAP();
    HDC dc = CreateCompatibleDC(HDC());
    if (!dc) {
        DeleteObject(bitmap);
        return HBITMAP();
    }
    HGDIOBJ old_bitmap = SelectObject(dc, bitmap);
    RECT all{0, 0, width, height};
    HBRUSH brush = CreateSolidBrush(background_colour);
    FillRect(dc, &all, brush);
    DeleteObject(brush);
    SetBkColor(dc, background_colour);
    SetTextColor(dc, text_colour);
    SetBkMode(dc, OPAQUE);
    // The size is chosen before the final font is selected, since trying sizes selects and removes
    // fonts of its own in the same DC.
    HFONT font = make_font(dc, choose_point_size(dc));
    HGDIOBJ old_font = font ? SelectObject(dc, font) : HGDIOBJ();
    std::vector<line> lines;
    lay_out(dc, lines);
    int32_t block = 0;
    for (const line& l : lines) block += l.height;
    // Two lines of 15 in a height of 40 start at 5. A block of 50 starts at -5, so it is cut off
    // equally at top and bottom.
    int32_t top = (height - block) / 2;
    for (const line& l : lines) {
        norva_string_class text;
        for (int32_t i = 0; i < l.count; ++i) {
            if (i) text += " ";
            text += words[static_cast<size_t>(l.first + i)].text();
        }
        SIZE size{};
        // The joined line is measured as a whole, because the layout kept no widths.
        GetTextExtentPoint32(dc, text.text(), text.length(), &size);
        TextOut(dc, (width - size.cx) / 2, top, text.text(), text.length());
        top += l.height;
    }
    if (old_font) SelectObject(dc, old_font);
    if (font) DeleteObject(font);
    SelectObject(dc, old_bitmap);
    DeleteDC(dc);
    return bitmap;
}

// --- buttons with the graphics library's faces ----------------------------------------------

int create_multibutton_from_dll(int32_t control_id, int32_t x, int32_t y, int32_t number_of_states, int32_t face_0,
                                int32_t face_1, int32_t face_2, int32_t face_3, port::afx::CWnd* parent,
                                const char* label, int32_t size) {
    static const char name[] = "create_multibutton_from_dll";
    CMultibutton* button = new CMultibutton;
    if (!button->create(RECT{x, y, x + size, y + size}, parent, static_cast<UINT>(control_id), 1)) {
        norva_log_error() << name << ": Create_button failed" << norva_log_eol;
        delete button;
        return -1;
    }
    if (number_of_states > BUTTON_DETAILS_STATES) {
        norva_log_error() << name << ": Number of button states greater than 4" << norva_log_eol;
        return -1;
    }
    button->set_number_of_states(number_of_states);
    button->key_colour = MULTIBUTTON_KEY_COLOUR;
    const int32_t ids[BUTTON_DETAILS_STATES] = {face_0, face_1, face_2, face_3};
    int32_t last = 0;
    for (int32_t i = 0; i < number_of_states; ++i) {
        HBITMAP face;
        if (ids[i]) {
            // Remembers the latest picture given, for later states that have none. With faces 141
            // and 0, state 1 shows picture 141 again, its key colour mapped to a fixed light grey
            // instead of the system's button colour.
            last = ids[i];
            face = get_scaled_mapped_bitmap(ids[i], size, size, MULTIBUTTON_KEY_COLOUR, GetSysColor(COLOR_BTNFACE));
        } else if (i == 0) {
            norva_log_error() << name << ": No bitmap image for state 0 of feature button #" << control_id
                              << norva_log_eol;
            return 0;
        } else {
            face = get_scaled_mapped_bitmap(last, size, size, MULTIBUTTON_KEY_COLOUR, RGB(0xC0, 0xC0, 0xC0));
        }
        button->set_state_bitmap(face, i);
        if (label) button->set_state_label(label, i);
    }
    return 0;
}

int create_multibutton_from_dll_default_size(int32_t control_id, int32_t x, int32_t y, int32_t number_of_states,
                                             int32_t face_0, int32_t face_1, int32_t face_2, int32_t face_3,
                                             port::afx::CWnd* parent, const char* label) {
    return create_multibutton_from_dll(control_id, x, y, number_of_states, face_0, face_1, face_2, face_3, parent,
                                       label, get_display_station().config().button_size());
}
