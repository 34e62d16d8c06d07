// The flat canvas functions: a null canvas everywhere, and the caption
// calls that decide how a slot takes the caller's list.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "display/canvas/canvas_widget_functions.h"
#include "markup/captions/caption_polyline.h"
#include "port/gdi/screen.h"
#include "tests/display/support/canvas_fixture.h"
#include "tests/port/ui/ui_fixture.h"
#include "tests/support/log_capture.h"

namespace {

using namespace port::win;

// Exercises the free functions that take a canvas pointer and pass work on to the canvas. One test
// runs a table of calls with a null canvas and wants -1 and a logged error from each. The other
// uses a real canvas in a test window and follows caption lists into numbered slots, comparing
// list and item pointers to tell sharing, copying and moving apart. Its steps build on each other:
// what a slot holds after one call is the starting point for the next.
norva_ref_ptr<base_caption_item_class> item_at(float x) {
    norva_ref_ptr<caption_polyline_class> line(new caption_polyline_class());
    line->set_num_points(2, 0);
    line->set_point(0, x, 1);
    line->set_point(1, x + 5, 1);
    return line;
}

// The items differ only in their x values; the tests tell them apart by pointer, so the
// coordinates merely make each one a valid two-point line.
norva_ref_ptr<caption_class> list_of(std::initializer_list<float> xs) {
    norva_ref_ptr<caption_class> list(new caption_class());
    for (float x : xs) list->add_a_caption(item_at(x), -1);
    return list;
}

// Most of the other arguments are empty references or zeros. The error has to name the canvas, so
// the canvas must be checked before the rest is used.
TEST(CanvasWidgetFunctions, ANullCanvasIsRefusedByEveryFunction) {
    rq_log_capture log;
    NTnorvaImageCanvas* none = nullptr;
    norva_ref_ptr<base_memory_class> buffer;
    norva_ref_ptr<pixel_info_class> layout;
    norva_ref_ptr<caption_class> list = list_of({1});
    norva_ref_ptr<base_font_chooser_class> font;
    norva_ref_ptr<base_caption_item_class> item;
    caption_class plain;
    pixel_info_class info;
    int32_t a = 0, b = 0;
    double da = 0, db = 0;
    float fa = 0, fb = 0;
    // The lambdas capture by reference and run later in the loop, so all the locals above must
    // outlive the table. Overloads appear twice under one name because they log the same function
    // name; a failure message alone doesn't tell which overload it was.
    const struct {
        const char* name;
        std::function<int()> call;
    } calls[] = {
        {"set_widget_pixel_data", [&] { return set_widget_pixel_data(none, buffer, layout, nullptr, 0, 0, 0); }},
        {"force_widget_redraw", [&] { return force_widget_redraw(none); }},
        {"set_widget_presentation", [&] { return set_widget_presentation(none, 0.5f, 0.5f); }},
        {"set_widget_clear", [&] { return set_widget_clear(none, 1); }},
        {"set_widget_selection_dot", [&] { return set_widget_selection_dot(none, 1); }},
        {"set_widget_position_centered", [&] { return set_widget_position_centered(none, 1); }},
        {"set_widget_position", [&] { return set_widget_position(none, 1, 2); }},
        {"get_widget_pixel_info_object", [&] { return get_widget_pixel_info_object(none, info); }},
        {"set_widget_show_mask", [&] { return set_widget_show_mask(none, 3); }},
        {"set_widget_caption", [&] { return set_widget_caption(none, list, 3, 1, 1, 1, 3, font); }},
        {"set_widget_caption", [&] { return set_widget_caption(none, plain, 3, 1, 1, 1, 3, font); }},
        {"set_widget_caption_typed", [&] { return set_widget_caption_typed(none, list, 3, 1, 1, 1); }},
        {"set_widget_caption_copy_typed", [&] { return set_widget_caption_copy_typed(none, plain, 3, 1, 1, 1); }},
        {"set_widget_caption_from_object", [&] { return set_widget_caption_from_object(none, &plain, 3, 1, 1, 1); }},
        {"merge_widget_caption", [&] { return merge_widget_caption(none, list, 3, 1, 1, 1, font); }},
        {"set_widget_caption_from_list", [&] { return set_widget_caption_from_list(none, list, 3, 1, 1, 1); }},
        {"set_widget_caption_list", [&] { return set_widget_caption_list(none, list, 3, 1, 1, 1); }},
        {"set_widget_caption_cleared", [&] { return set_widget_caption_cleared(none, -1); }},
        {"replace_widget_caption_item", [&] { return replace_widget_caption_item(none, 3, 0, item, 1); }},
        {"destroy_widget_caption_item", [&] { return destroy_widget_caption_item(none, 3, 0, 1); }},
        {"get_widget_caption_item", [&] { return get_widget_caption_item(none, 3, 0, item); }},
        {"get_widget_caption_copy", [&] { return get_widget_caption_copy(none, plain, 3); }},
        {"get_widget_unrotated_unscaled_pixel", [&] { return get_widget_unrotated_unscaled_pixel(none, 1, 2, a, b); }},
        {"get_widget_unrotated_unscaled_pixel",
         [&] { return get_widget_unrotated_unscaled_pixel(none, 1.0, 2.0, da, db); }},
        {"get_widget_rotated_image_pixel", [&] { return get_widget_rotated_image_pixel(none, 1, 2, a, b); }},
        {"get_widget_rotated_image_pixel", [&] { return get_widget_rotated_image_pixel(none, 1.0, 2.0, da, db); }},
        {"get_widget_original_pixel", [&] { return get_widget_original_pixel(none, 1, 2, fa, fb); }},
        {"get_widget_original_pixel_rounded", [&] { return get_widget_original_pixel_rounded(none, 1, 2, a, b); }},
        {"get_widget_dimensions", [&] { return get_widget_dimensions(none, a, b); }},
    };
    for (const auto& c : calls) {
        // The log is emptied before each call, otherwise the line left by the first overload would
        // satisfy the check for the second one of the same name.
        log.clear();
        EXPECT_EQ(c.call(), -1) << c.name;
        EXPECT_TRUE(rq_logged(log, 'E', std::string(c.name) + ": canvas is NULL")) << c.name << ": " << log.text();
    }
    // What came by value is let go.
    norva_ref_ptr<presentation_lut_class> record = canvas_fx::record(12, 100, 50);
    // The record goes in by value, which adds a reference for the length of the call. A count of 1
    // afterwards shows that the early return gave it back and that nothing kept it.
    set_widget_pixel_data(none, buffer, layout, record, 0, 0, 0);
    EXPECT_EQ(record->ref_count(), 1);
    // The list went through calls that would move its items into a slot, such as
    // set_widget_caption_from_list. Its single item must still be there after the refusals.
    EXPECT_EQ(list->get_number_of_captions(), 1) << "nothing merged";
}

class CanvasWidgetCaptions : public ::testing::Test {
protected:
    // The comma expression registers the window class before the window is made with it. Members
    // are built in the order they are declared, whatever the order here, so display_ and icons_
    // must stay above window_: the window is created on that display and takes icons_.list.
    // Destruction runs the other way, window first.
    CanvasWidgetCaptions()
        : display_(ui_test::options(true, std::chrono::milliseconds(3000))),
          window_((ui_test::register_test_class(), ui_test::test_class), RECT{0, 0, 100, 80}, icons_.list) {}
    caption_handler_for_canvas_class& captions() { return window_.canvas->captions(); }
    NTnorvaImageCanvas* canvas() { return window_.canvas.get(); }

    port::test::display display_;
    canvas_fx::test_icons icons_;
    canvas_fx::canvas_window window_;
};

TEST_F(CanvasWidgetCaptions, EachCallTakesTheListItsWay) {
    norva_ref_ptr<base_font_chooser_class> font;
    // Sharing: the slot holds the caller's list.
    norva_ref_ptr<caption_class> shared = list_of({1, 2});
    // Text mode 5 is chosen to differ from the 3 expected after the typed call below, so that the
    // change can be seen.
    ASSERT_EQ(set_widget_caption(canvas(), shared, 3, 1, 1, 1, 5, font), 0);
    EXPECT_EQ(captions().slot(3).caption_list.get(), shared.get());
    EXPECT_EQ(captions().slot(3).text_mode, 5);
    // Typed: text mode 3 again.
    ASSERT_EQ(set_widget_caption_typed(canvas(), shared, 3, 1, 1, 1), 0);
    EXPECT_EQ(captions().slot(3).text_mode, 3);
    // Copying: a list of its own with the same items.
    caption_class plain;
    // plain is a local object, not held by a counted reference, so the slot must end up with
    // another list. Only the list is duplicated: the item pointers in both are equal, so a change
    // to an item would show through either list.
    plain.add_a_caption(item_at(9), -1);
    ASSERT_EQ(set_widget_caption(canvas(), plain, 5, 0, 0, 1, 3, font), 0);
    const norva_ref_ptr<caption_class>& copied = captions().slot(5).caption_list;
    // Stops the test here if the slot is empty, since the next lines follow the pointer.
    ASSERT_TRUE(copied);
    EXPECT_NE(copied.get(), &plain);
    EXPECT_EQ(copied->entries[0].item.get(), plain.entries[0].item.get());
    ASSERT_EQ(set_widget_caption_from_object(canvas(), &plain, 6, 0, 0, 1), 0);
    EXPECT_NE(captions().slot(6).caption_list.get(), &plain);
    EXPECT_EQ(captions().slot(6).caption_list->get_number_of_captions(), 1);
    // From a list: the caller's items move in after the slot's own.
    norva_ref_ptr<caption_class> more = list_of({3, 4});
    // Taken before the call, because the move leaves the list empty and entries[0] would no longer
    // exist. The raw pointer holds no reference; it stays usable since the slot's list then owns
    // the item.
    const base_caption_item_class* third = more->entries[0].item.get();
    ASSERT_EQ(set_widget_caption_from_list(canvas(), more, 3, 1, 1, 1), 0);
    EXPECT_EQ(more->get_number_of_captions(), 0);
    // Two items were in slot 3 and two are added, which makes four. The first of the new ones
    // therefore sits at index 2, straight after the slot's own pair.
    ASSERT_EQ(captions().slot(3).caption_list->get_number_of_captions(), 4);
    EXPECT_EQ(captions().slot(3).caption_list->entries[2].item.get(), third);
    // Cleared but for 9, and the items reached through the canvas.
    norva_ref_ptr<base_caption_item_class> got;
    // Slot 3, item index 2: the same item that was moved in above, now fetched through the canvas
    // function.
    EXPECT_EQ(get_widget_caption_item(canvas(), 3, 2, got), 0);
    EXPECT_EQ(got.get(), third);
    caption_class copy;
    EXPECT_EQ(get_widget_caption_copy(canvas(), copy, 3), 0);
    // The copy is taken before the clearing below, while slot 3 still has its four items.
    EXPECT_EQ(copy.get_number_of_captions(), 4);
    canvas()->canvas_set_frame_top(1, 1, 0);
    // Here -1 stands for no single slot. Slot 3 loses its list while slot 9 keeps one, so a caller
    // who wants slot 9 emptied can't rely on this call.
    EXPECT_EQ(set_widget_caption_cleared(canvas(), -1), 0);
    EXPECT_FALSE(captions().slot(3).caption_list);
    EXPECT_TRUE(captions().slot(9).caption_list);
    int32_t w = 0, h = 0;
    EXPECT_EQ(get_widget_dimensions(canvas(), w, h), 0);
    // The size matches the 100 by 80 rectangle given to the window in the fixture.
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 80);
}

}  // namespace
