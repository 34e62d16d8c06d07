// The built-in catalogue of feature buttons: a row for every button the
// mode table, the controller's display states and the station itself use,
// faces of their own clear of the drawn pictures, states by kind; filling
// the shared list keeps a tool's own description and sorts by tooltip.
#include <gtest/gtest.h>

#include <set>

#include "shell/seam/mode_table.h"
#include "tools/main_window/feature_catalogue.h"

namespace {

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
    for (const button_catalogue_row* r = feature_button_catalogue(); r->button_id; ++r) {
        EXPECT_TRUE(ids.insert(r->button_id).second) << "two rows of " << r->button_id;
        EXPECT_TRUE(faces.insert(r->face_ids[0]).second) << "face of " << r->button_id << " shared";
        // Clear of the drawn status marks, the fallback face and the status
        // bar's and scope buttons' pictures.
        EXPECT_TRUE(r->face_ids[0] >= 250 && r->face_ids[0] <= 677) << r->button_id;
        EXPECT_FALSE(r->face_ids[0] >= 481 && r->face_ids[0] <= 507) << r->button_id;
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
