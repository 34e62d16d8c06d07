/*
 * Checks how a short text such as "WE,1,2" becomes a widget reference and back. The first two
 * letters give the kind, and the numbers after them fill the fields in an order that depends on
 * the kind. Writing gives a normal form, and looking up a screen goes through the installed
 * display model, with the screen number brought into range.
 */
#include "tools/wizards/widget_reference.h"

#include <gtest/gtest.h>

#include "tests/tools/wizards/wizard_model.h"

namespace {

TEST(WidgetReference, kinds_by_prefix) {
    // Kind 4 stands for everything unknown: a single letter, a wrong second letter, lower case,
    // empty or null text. P is known only after M, so "WP" is 4 while "MP-5" is 3.
    const struct {
        const char* text;
        int32_t kind;
    } cases[] = {{"MI123", 0}, {"ME", 1}, {"MT1", 2}, {"MP-5", 3}, {"WI,0", 5}, {"WE", 6}, {"WT", 7},
                 {"XI", 8},    {"XE", 9}, {"XT", 10}, {"M", 4},    {"Mx4", 4},  {"WP", 4}, {"", 4},
                 {nullptr, 4}, {"mi1", 4}};
    for (const auto& c : cases) EXPECT_EQ(get_token_kind(c.text), c.kind) << (c.text ? c.text : "(none)");
}

TEST(WidgetReference, parses_and_writes) {
    widget_reference we("WE,1,2");
    EXPECT_EQ(we.kind, 6);
    EXPECT_EQ(we.screen_number, 1);
    EXPECT_EQ(we.study_number, 2);
    EXPECT_EQ(we.series_number, 0);
    EXPECT_EQ(we.image_number, 0);
    // The X forms carry an identity first, which moves screen and study one place to the right.
    widget_reference xt("XT,5000,0,3");
    EXPECT_EQ(xt.screen_widget_identity, 5000);
    EXPECT_EQ(xt.screen_number, 0);
    EXPECT_EQ(xt.study_number, 3);

    // Surplus numbers are dropped, missing ones become 0, and so does a field that is no number:
    // "WI,x,3" comes back as "WI,0,3,0,0".
    const struct {
        const char* in;
        const char* out;
    } round[] = {{"WE,1,2,3,9", "WE,1,2,3"}, {"WI,1,0,1,2", "WI,1,0,1,2"}, {"WT,-1,2,7", "WT,-1,2"},
                 {"XI,51,1,2,3,4,5", "XI,51,1,2,3,4"}, {"XE,52,1", "XE,52,1,0,0"}, {"WI,x,3", "WI,0,3,0,0"}};
    for (const auto& c : round) {
        // The leading "<" shows that to_text appends and does not replace.
        norva_string_class text = "<";
        ASSERT_EQ(widget_reference(c.in).to_text(text), 0) << c.in;
        EXPECT_EQ(text.str(), std::string("<") + c.out);
    }
    norva_string_class text = "kept";
    // The M kinds tried here cannot be written; the call fails and leaves the text as it was.
    EXPECT_EQ(widget_reference(2, 0, 0, 0, 0).to_text(text), -1);
    EXPECT_EQ(widget_reference("MI5").to_text(text), -1);
    EXPECT_EQ(text.str(), "kept");
}

TEST(WidgetReference, screens_are_clamped) {
    // This model shows screens 0 and 1, so 7 resolves to 1 and -3 to 0.
    wizard_test::wizard_model model(2, 1, 1, 1);
    model.install();
    const struct {
        int32_t screen;
        int32_t resolved;
    } cases[] = {{7, 1}, {-3, 0}, {0, 0}, {1, 1}};
    for (const auto& c : cases) {
        widget_screen_ref screen;
        ASSERT_EQ(widget_reference(7, c.screen, 0, 0, 0).get_screen_widget(screen), 0);
        EXPECT_EQ(screen->get_screen_number(), c.resolved) << c.screen;
    }
    // An X form names an extended screen widget; none is shown.
    widget_screen_ref none;
    EXPECT_NE(widget_reference("XT,51,0,0").get_screen_widget(none), 0);
    // The hooks are global while the model ends with this test.
    reset_wizard_display_hooks();
}

}  // namespace
