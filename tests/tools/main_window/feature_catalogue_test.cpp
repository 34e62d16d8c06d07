// The built-in catalogue of feature buttons: a row for every button the
// mode table, the controller's display states and the station itself use,
// faces of their own clear of the pictures other windows show, every face a
// drawn picture, states by kind; filling the shared list keeps a tool's own
// description and sorts by tooltip.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "port/testkit/image.h"
#include "resources/zeltog32/zeltog32.h"
#include "shell/seam/mode_table.h"
#include "tools/main_window/feature_catalogue.h"
#include "tools/modes/mode_dialogs.h"

namespace {

using port::test::image;
using port::win::COLORREF;
using port::win::RGB;

// The graphics library's pictures the trays, the cine panel and its page of
// the customisation sheet, the wizards, the study list button, the status
// bar, the pins, the scope buttons, the dictation button and the screen
// formats show: each means one thing there, so no catalogue face may be one.
std::vector<int32_t> other_windows_pictures() {
    std::vector<int32_t> ids = {10,  17,  49,  71,  99,  100, 110, 124, 141, 149, 183, 197, 251, 253, 254,
                                255, 327, 328, 329, 462, 463, 464, 465, 541, 542, 544, 545, 576, 579, 591, 592};
    for (const auto& range : {std::make_pair(229, 248), std::make_pair(294, 299), std::make_pair(481, 485),
                              std::make_pair(502, 507), std::make_pair(552, 575), std::make_pair(585, 590)})
        for (int32_t id = range.first; id <= range.second; ++id) ids.push_back(id);
    // The buttons the scout, spine label, screen page, print and report
    // dialogs make from their own tables.
    for (int32_t id : {21, 22, 24, 31, 40, 74, 160, 162, 171, 172, 173, 188, 203, 205, 206, 207, 208, 209, 210, 211,
                       212, 213, 214, 215, 221, 222, 263, 264, 284, 359})
        ids.push_back(id);
    return ids;
}

// Every non-zero face of every state of the catalogue's rows.
std::vector<int32_t> catalogue_faces(const button_catalogue_row& r) {
    std::vector<int32_t> faces;
    for (int32_t face : r.face_ids)
        if (face) faces.push_back(face);
    return faces;
}

// What the bundle gives an id without a drawn picture: a frame of one grey
// around a field of one colour holding the number in black.
bool is_placeholder(const image& p) {
    const COLORREF frame = RGB(96, 96, 96), ink = RGB(0, 0, 0);
    if (p.width() < 3 || p.height() < 3) return false;
    const COLORREF field = p.at(1, 1);
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x) {
            const bool edge = x == 0 || y == 0 || x == p.width() - 1 || y == p.height() - 1;
            const COLORREF c = p.at(x, y);
            if (edge ? c != frame : c != field && c != ink) return false;
        }
    return true;
}

image bitmap_picture(int32_t id) {
    const port::win::HBITMAP b = get_scaled_mapped_bitmap(id, 0, 0, RGB(0, 255, 255), RGB(0, 255, 255));
    if (!b) return image();
    image out = image::from_bitmap(b);
    port::win::DeleteObject(b);
    return out;
}

const button_catalogue_row* row_of(int32_t id) {
    for (const button_catalogue_row* r = feature_button_catalogue(); r->button_id; ++r)
        if (r->button_id == id) return r;
    return nullptr;
}

TEST(FeatureCatalogue, every_station_button_has_one_row_with_a_face_of_its_own) {
    std::set<int32_t> wanted;
    for (int32_t mode = 0; mode < MODE_TABLE_SIZE; ++mode) {
        mode_toolbar_row m;
        ASSERT_TRUE(mode_toolbar_table(mode, m));
        if (m.feature) wanted.insert(m.feature);
    }
    // The controller's display states, and the buttons the station places.
    for (int32_t id : {2002, 2013, 2091, 2157, 2164, 2180, 2181, 2194, 2205, 2226, 2243, 2244, 2251, 2268, 2400,
                       2450, 2011, 2012, 2014, 2024, 2097, 2169, 2287, 2043, 2060, 2069, 2096})
        wanted.insert(id);
    std::set<int32_t> ids, faces;
    const std::vector<int32_t> others = other_windows_pictures();
    const std::set<int32_t> other_set(others.begin(), others.end());
    for (const button_catalogue_row* r = feature_button_catalogue(); r->button_id; ++r) {
        EXPECT_TRUE(ids.insert(r->button_id).second) << "two rows of " << r->button_id;
        EXPECT_NE(r->face_ids[0], 0) << r->button_id;
        // One face, one meaning: no two states of any rows share one, and
        // none is a picture another window shows for something else.
        for (int32_t face : catalogue_faces(*r)) {
            EXPECT_TRUE(faces.insert(face).second) << "face " << face << " of " << r->button_id << " shared";
            EXPECT_FALSE(other_set.count(face)) << "face " << face << " of " << r->button_id;
        }
        // Every state's tooltip and the description are named: the words
        // the toolbar and the help pop-up show.
        for (int32_t state = 0; state < r->number_of_states; ++state)
            EXPECT_NE(r->tooltip_string_ids[state], 0) << r->button_id << " state " << state;
        EXPECT_NE(r->description_string_id, 0) << r->button_id;
        EXPECT_TRUE(r->group_mask > 0 && r->group_mask < 0x2000) << r->button_id;
        EXPECT_TRUE(r->number_of_states >= 1 && r->number_of_states <= 3) << r->button_id;
    }
    for (int32_t id : wanted) EXPECT_TRUE(ids.count(id)) << "no row for " << id;
    struct kind {
        int32_t id, states, tooltip;
    } kinds[] = {
        {2002, 3, 1518},  // cursor and multi-line cursor
        {2004, 2, 1590},  // window level: a mode
        {2011, 2, 1522},  // corner texts: a toggle
        {2026, 2, 1268},  // rotate left: a mode whose click turns the image
        {2069, 1, 123},   // customise opens the sheet
        {2225, 1, 2636},  // the palette menu pops up at once (variant 0)
        {2309, 1, 286},   // the import dialog opens at once (variant 0)
        {2096, 1, 1608},  // dictation starts or finishes at once (variant 0)
        {2265, 2, 666},   // the transmission is a mode (variant 1)
    };
    for (const kind& k : kinds) {
        const button_catalogue_row* r = row_of(k.id);
        ASSERT_NE(r, nullptr) << k.id;
        EXPECT_EQ(r->number_of_states, k.states) << k.id;
        EXPECT_EQ(r->tooltip_string_ids[0], k.tooltip) << k.id;
    }
    // States that mean something else than the first show a face of their
    // own: the multi-line cursor, a study over two or all screens, the
    // series and study scopes, changes to save.
    const struct {
        int32_t id, state;
    } own_faces[] = {{2002, 2}, {2013, 1}, {2013, 2}, {2400, 1}, {2400, 2}, {2012, 1}};
    for (const auto& o : own_faces) {
        const button_catalogue_row* r = row_of(o.id);
        ASSERT_NE(r, nullptr) << o.id;
        EXPECT_NE(r->face_ids[o.state], 0) << o.id << " state " << o.state;
    }
}

// A click hands the tools the button's next state, counted round its
// states: the first click on a button whose feature a tool serves brings
// the state of one of that tool's keys, or the button does nothing until
// its second click. The saves' first state is "nothing to save", their
// click from there rightly nothing.
TEST(FeatureCatalogue, a_first_click_reaches_the_tool_of_its_button) {
    size_t count = 0;
    const tool_dialog_key_row* keys = tool_dialog_key_rows(count);
    std::map<int32_t, std::set<int32_t>> variants;
    for (size_t i = 0; i < count; ++i) variants[keys[i].feature].insert(keys[i].variant);
    for (const button_catalogue_row* r = feature_button_catalogue(); r->button_id; ++r) {
        const auto found = variants.find(r->button_id);
        if (found == variants.end() || r->button_id == 2012 || r->button_id == 2010) continue;
        const int32_t state = 1 % r->number_of_states;
        EXPECT_TRUE(found->second.count(state)) << r->button_id << ": its first click gives state " << state;
    }
}

TEST(FeatureCatalogue, every_face_a_window_can_show_is_a_drawn_picture) {
    std::vector<int32_t> bitmaps = other_windows_pictures();
    for (const button_catalogue_row* r = feature_button_catalogue(); r->button_id; ++r) {
        for (int32_t face : catalogue_faces(*r)) bitmaps.push_back(face);
        if (r->list_face_overlay_id) bitmaps.push_back(r->list_face_overlay_id);
    }
    const COLORREF green = RGB(0, 255, 0);
    struct shape {
        const char* kind;
        int32_t id;
        image picture;
    };
    std::vector<shape> shapes;
    for (int32_t id : bitmaps) shapes.push_back({"bitmap", id, bitmap_picture(id)});
    // The cells' marks and the fixed cursors of the modes and the glass.
    for (int32_t id = 20000; id <= 20044; ++id)
        shapes.push_back({"icon", id, port::test::icon_image(get_icon(id, 0, 0), green)});
    for (int32_t id : {10006, 10011, 10019})
        shapes.push_back({"cursor", id, port::test::icon_image(get_cursor(id, 0, 0), green)});
    for (const shape& s : shapes) {
        ASSERT_FALSE(s.picture.empty()) << s.kind << " " << s.id << " is not in the graphics library";
        EXPECT_FALSE(is_placeholder(s.picture)) << s.kind << " " << s.id << " shows its number, not a picture";
    }
    // The check itself tells a placeholder: an id no window shows keeps one.
    EXPECT_TRUE(is_placeholder(bitmap_picture(677)));
}

TEST(FeatureCatalogue, filling_keeps_a_tools_own_description_and_ends_at_id_0) {
    const button_catalogue_row rows[] = {
        {2001, G_MAGNIFY, 2, {251, 0, 0, 0}, {}, {0, 0, 0, 0}, 0, 0},
        {2004, G_WINDOW_LEVEL, 2, {254, 0, 0, 0}, {}, {0, 0, 0, 0}, 0, 0},
        {0, 0, 0, {}, {}, {}, 0, 0},
        {2006, G_WINDOW_LEVEL, 2, {256, 0, 0, 0}, {}, {0, 0, 0, 0}, 0, 0},
    };
    button_details_list list;
    button_details* own = new button_details;
    own->button_id = 2001;
    own->group_mask = G_WIZARDS;
    list.append(own);
    EXPECT_EQ(fill_button_details_from_catalogue(rows, list), 1);
    ASSERT_EQ(list.find(2001), own);
    EXPECT_EQ(own->group_mask, G_WIZARDS);
    ASSERT_NE(list.find(2004), nullptr);
    EXPECT_EQ(list.find(2004)->state_faces[0], 254u);
    EXPECT_EQ(list.find(2006), nullptr);
    EXPECT_EQ(fill_button_details_from_catalogue(nullptr, list), 0);
}

}  // namespace
