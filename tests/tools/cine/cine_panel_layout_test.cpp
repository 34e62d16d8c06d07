// The cine panel's tables and layout rules, from its flags alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/cine/cine_panel_layout.h"

// The screen width picks the size key, and the face number then depends on button state,
// orientation and a wide flag that the caller works out.
TEST(CinePanelLayout, TheScreenWidthPicksTheSizeKeyAndTheFaces) {
    struct row {
        int width;
        const char* key;
        int fallback;
        int play_horizontal, play_vertical, next_series_vertical;
    };
    // 1024 and 1025 stand on either side of the boundary, so a change from > to >= in the layout
    // fails here. 800 shows that narrower screens share the 1024 key.
    for (row c : {row{1024, "CINE_PANEL_BUTTON_SIZE_1024", 28, 562, 568, 565},
                  row{1025, "CINE_PANEL_BUTTON_SIZE_1280", 38, 556, 574, 571},
                  row{800, "CINE_PANEL_BUTTON_SIZE_1024", 28, 562, 568, 565}}) {
        SCOPED_TRACE(c.width);
        cine_panel_size_key k = cine_panel_button_size_key(c.width);
        EXPECT_STREQ(k.key, c.key);
        EXPECT_EQ(k.fallback, c.fallback);
        // The face lookup takes a flag and not the width, so the boundary is repeated here. It
        // must stay in step with the one inside cine_panel_button_size_key.
        const bool wide = c.width > 1024;
        EXPECT_EQ(cine_panel_button_face(*cine_panel_button_of(CINE_TOOL_PLAY), 0, false, wide), c.play_horizontal);
        EXPECT_EQ(cine_panel_button_face(*cine_panel_button_of(CINE_TOOL_PLAY), 0, true, wide), c.play_vertical);
        EXPECT_EQ(cine_panel_button_face(*cine_panel_button_of(CINE_TOOL_NEXT_SERIES), 0, true, wide),
                  c.next_series_vertical);
    }
    // One-state buttons have no second face.
    EXPECT_EQ(cine_panel_button_face(*cine_panel_button_of(CINE_TOOL_INVERT), 1, false, true), 0);
    EXPECT_EQ(cine_panel_button_face(*cine_panel_button_of(CINE_TOOL_PLAY), 1, false, true), 557);
    // A tool without a button entry gives null, so a caller must check before dereferencing. The
    // frame tool still has a row, as the slot test below shows.
    EXPECT_EQ(cine_panel_button_of(CINE_TOOL_FRAME), nullptr);
}

TEST(CinePanelLayout, FlagsAskForTheirButtonsAndThePanningCrossOnlyStandsVertically) {
    // Bit 1 is clear here, while bits 0 and 2 to 17 are set.
    const uint32_t every = 0x3FFFD;
    struct row {
        int tool;
        uint32_t flags;
        bool present;
    };
    // Play needs only an orientation, while loop needs its own flag too. Shift up is absent under
    // the wide mask as soon as the vertical bit is taken out, whatever else is set.
    for (row c : {row{CINE_TOOL_PLAY, CINE_PANEL_HORIZONTAL, true}, row{CINE_TOOL_LOOP, CINE_PANEL_HORIZONTAL, false},
                  row{CINE_TOOL_LOOP, CINE_PANEL_HORIZONTAL | CINE_PANEL_LOOP, true},
                  row{CINE_TOOL_SHIFT_UP, every & ~CINE_PANEL_VERTICAL, false},
                  row{CINE_TOOL_SHIFT_UP, CINE_PANEL_VERTICAL | CINE_PANEL_PANNING, true},
                  row{CINE_TOOL_INDIVIDUAL, CINE_PANEL_VERTICAL, false},
                  row{CINE_TOOL_NEXT_SERIES_PAGE, CINE_PANEL_HORIZONTAL | CINE_PANEL_SERIES_NAVIGATION, true}})
        EXPECT_EQ(cine_panel_has_button(c.flags, *cine_panel_button_of(c.tool)), c.present) << c.tool << " " << c.flags;
    const cine_panel_button* individual = cine_panel_button_of(CINE_TOOL_INDIVIDUAL);
    // The asterisk in the next text is part of the stored string, so the comparison includes it.
    // Fixed and fallback texts are separate arrays.
    EXPECT_STREQ(individual->fixed[0], "Switch to individual series");
    EXPECT_STREQ(cine_panel_button_of(CINE_TOOL_PREVIOUS_SERIES)->fallback[0], "*Navigate previous series");
}

TEST(CinePanelLayout, VerticalButtonsFillFourColumnsAfterPinAndPlay) {
    cine_panel_slots with_pin(CINE_PANEL_VERTICAL | CINE_PANEL_PIN);
    EXPECT_EQ(with_pin.slot(CINE_TOOL_PIN), 0);
    EXPECT_EQ(with_pin.slot(CINE_TOOL_PLAY), 1);
    std::vector<int> columns;
    // Pin and play hold columns 0 and 1, so these five go to 2 and 3, then start again at 0, 1 and
    // 2: the column is the running place modulo 4.
    for (int tool : {CINE_TOOL_PREVIOUS_SERIES_PAGE, CINE_TOOL_PREVIOUS_SERIES, CINE_TOOL_NEXT_SERIES,
                     CINE_TOOL_NEXT_SERIES_PAGE, CINE_TOOL_INVERT})
        columns.push_back(with_pin.slot(tool));
    EXPECT_EQ(columns, (std::vector<int>{2, 3, 0, 1, 2}));

    // Without the pin flag no column is kept free for it, so play moves from 1 to 0.
    cine_panel_slots without(CINE_PANEL_VERTICAL);
    EXPECT_EQ(without.slot(CINE_TOOL_PLAY), 0);
    EXPECT_EQ(without.slot(CINE_TOOL_LOOP), 1);
    EXPECT_EQ(without.slot(CINE_TOOL_DIRECTION), 2);

    // On a horizontal panel the slot is a row and not a column, so many tools share one number.
    cine_panel_slots horizontal(CINE_PANEL_HORIZONTAL | CINE_PANEL_PIN);
    for (int tool : {CINE_TOOL_PLAY, CINE_TOOL_LOOP, CINE_TOOL_INDIVIDUAL, CINE_TOOL_FRAME, CINE_TOOL_BRIGHTNESS})
        EXPECT_EQ(horizontal.slot(tool), 0) << tool;
    for (int tool : {CINE_TOOL_SHARPEN, CINE_TOOL_SERIES, CINE_TOOL_CONTRAST, CINE_TOOL_ZOOM})
        EXPECT_EQ(horizontal.slot(tool), 1) << tool;
    // -1 means that the tool has no row on this panel, so the result must not be used as an index
    // unchecked.
    EXPECT_EQ(horizontal.slot(CINE_TOOL_SHIFT_UP), -1);
    EXPECT_EQ(horizontal.slot(CINE_TOOL_NEXT_FRAME), -1);
}

TEST(CinePanelLayout, SpeedJoinsTheFirstRowOnlyBesideTheToolBarWithASecondRow) {
    struct row {
        uint32_t flags;
        int slot;
    };
    const uint32_t h = CINE_PANEL_HORIZONTAL | CINE_PANEL_SPEED;
    // Neither the tool bar nor a second-row tool is enough alone. Sharpen, series or zoom beside
    // the tool bar brings speed up to row 0, but brightness and contrast do not.
    for (row c : {row{h, 1}, row{h | CINE_PANEL_TOOL_BAR, 1}, row{h | CINE_PANEL_SHARPEN, 1},
                  row{h | CINE_PANEL_TOOL_BAR | CINE_PANEL_SHARPEN, 0}, row{h | CINE_PANEL_TOOL_BAR | CINE_PANEL_SERIES, 0},
                  row{h | CINE_PANEL_TOOL_BAR | CINE_PANEL_ZOOM, 0},
                  row{h | CINE_PANEL_TOOL_BAR | CINE_PANEL_BRIGHTNESS_CONTRAST, 1},
                  row{CINE_PANEL_VERTICAL | CINE_PANEL_SPEED, 0}}) {
        cine_panel_slots s(c.flags);
        EXPECT_EQ(s.slot(CINE_TOOL_SPEED), c.slot) << std::hex << c.flags;
    }
}

TEST(CinePanelLayout, APanelSitsBottomCentreOrRightMiddleOfItsMonitor) {
    struct row {
        uint32_t flags;
        cine_panel_monitor monitor;
        int x, y;
    };
    // For a panel of 400 by 100, horizontal gives x = (1280 - 400) / 2 = 440 and y = 1024 - 100 =
    // 924. Vertical gives x = 1280 - 400 = 880 and y = (1024 - 100) / 2 = 462. The monitors with
    // an origin other than 0 prove that the origin is added to both results.
    for (row c : {row{CINE_PANEL_HORIZONTAL, {0, 0, 1280, 1024}, 440, 924},
                  row{CINE_PANEL_HORIZONTAL, {1280, 0, 1024, 768}, 1280 + 312, 668},
                  row{CINE_PANEL_VERTICAL, {0, 0, 1280, 1024}, 880, 462},
                  row{CINE_PANEL_VERTICAL, {1280, 100, 1024, 768}, 1280 + 624, 100 + 334}}) {
        int x = 0, y = 0;
        cine_panel_place(c.flags, c.monitor, 400, 100, &x, &y);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
}
