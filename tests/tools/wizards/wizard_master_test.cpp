// The window-side master: synthetic mouse events to the main window's
// handlers, a cell's bitmap, and the clean-up that leaves the scout mode and
// modes 7 and 8 and empties the token table.
#include "tests/tools/wizards/wizard_fixture.h"
#include "tests/tools/wizards/wizard_model.h"
#include "tests/shell/seam/all_rights.h"
#include "tools/wizards/wizard_tokens.h"

namespace wizard_test {
namespace {

// Drives a master through the fixture and watches what reaches the display hooks, the log and the
// controller. The hooks are one shared set, so each test puts its own lambdas there before the
// call that needs them; those lambdas write into locals of the test, which are compared
// afterwards. The clean-up is checked from two sides: the token table kept with the interpreter,
// and the base mode of a controller whose screens come from a wizard_model. Failures are read
// twice, as a return of -1 and as a log line, because some failures are logged while the call
// still answers 0.
class MasterTest : public master_fixture {};

TEST_F(MasterTest, MouseEventsReachTheMainWindowsHandlers) {
    std::vector<std::string> calls;
    wizard_display_hooks& h = get_wizard_display_hooks();
    auto handler = [&](const char* name) {
        // The name is captured by value because the parameter ends when handler returns, while the
        // inner lambda lives on in the hook; calls is a reference and has to outlive the events
        // sent below.
        return [&calls, name](int32_t zero, int32_t x, int32_t y, int32_t cell) {
            calls.push_back(std::string(name) + ":" + std::to_string(zero) + "," + std::to_string(x) + "," +
                            std::to_string(y) + "," + std::to_string(cell));
            return 0;
        };
    };
    h.handle_left_down_image = handler("ldown");
    h.handle_left_up_image = handler("lup");
    h.handle_middle_down_image = handler("mdown");
    h.handle_middle_up_image = handler("mup");
    h.handle_right_down_image = handler("rdown");
    h.handle_right_up_image = handler("rup");
    h.handle_mouse_move_image = handler("move");
    // The wheel hook takes two more numbers, the extra value first and the wheel amount second, so
    // the event below must end in "4,-120" and not "-120,4".
    h.handle_mouse_wheel_image = [&](int32_t zero, int32_t x, int32_t y, int32_t cell, int32_t a, int32_t b) {
        calls.push_back("wheel:" + std::to_string(zero) + "," + std::to_string(x) + "," + std::to_string(y) + "," +
                        std::to_string(cell) + "," + std::to_string(a) + "," + std::to_string(b));
        return 0;
    };
    // Actions 0 to 7 reach the handlers in the order they were set above, from ldown to wheel; 8
    // is one past the last and must answer -1 without adding a call.
    for (int32_t action = 0; action <= 8; ++action) {
        wizard_mouse_event_ref event(new wizard_mouse_event);
        event->action = action;
        event->x = 10;
        event->y = 20;
        event->wheel_amount = -120;
        event->extra_value = 4;
        EXPECT_EQ(master_->handle_mouse_event(event, 77), action <= 7 ? 0 : -1) << action;
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"ldown:0,10,20,77", "lup:0,10,20,77", "mdown:0,10,20,77",
                                               "mup:0,10,20,77", "rdown:0,10,20,77", "rup:0,10,20,77",
                                               "move:0,10,20,77", "wheel:0,10,20,77,4,-120"}));
    EXPECT_EQ(master_->handle_mouse_event(wizard_mouse_event_ref(), 77), -1);
    // The base class refuses every event.
    wizard_master_base_class base;
    EXPECT_EQ(base.handle_mouse_event(new wizard_mouse_event, 1), -1);
}

TEST_F(MasterTest, BitmapOfACell) {
    widget_image_ref cell(new widget_image_class(screen_layout_ref(new screen_format_record_class), 0, 0, 100, 100));
    std::string written;
    wizard_display_hooks& h = get_wizard_display_hooks();
    rq_log_capture cap;
    EXPECT_EQ(master_->write_bitmap_file(widget_image_ref(), "a.bmp"), -1);
    // A real cell fails as well while no display widget can be had for it, which gives the first
    // logged error.
    EXPECT_EQ(master_->write_bitmap_file(cell, "a.bmp"), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "wizard_master_class::write_bitmap_file: error getting image display widget."));
    // From here the widget is found for this one cell, so a failure can come only from the writing
    // step; the name "bad.bmp" selects it.
    h.get_image_display_widget = [&](const widget_image_ref& c) { return c == cell ? 0 : -1; };
    h.write_image_canvas_to_bmp_file = [&](const widget_image_ref&, const norva_wide_string_class& name) {
        written = name.c_str();
        return written == "bad.bmp" ? -1 : 0;
    };
    EXPECT_EQ(master_->write_bitmap_file(cell, "shot.bmp"), 0);
    EXPECT_EQ(written, "shot.bmp");
    EXPECT_EQ(master_->write_bitmap_file(cell, "bad.bmp"), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', ": error writing image canvas to bitmap file."));
}

TEST_F(MasterTest, CleanUpEmptiesTheTokenTable) {
    Tcl_HashTable* table = get_token_table(master_->get_interpreter());
    ASSERT_NE(table, nullptr);
    qdz_object_class row;
    image_tree_ref node;
    {
        rq_log_capture quiet(NORVA_LOG_OFF);
        node = new image_tree_class(row);
    }
    int fresh = 0;
    Tcl_HashEntry* entry = Tcl_CreateHashEntry(table, "MI1", &fresh);
    // The table stores a bare pointer, so the reference its entry owns is taken by hand; without
    // it the clean-up would release the reference that node itself holds.
    node->add_ref();
    // The cast to the base comes before the pointer loses its type in the table, since a reader
    // can only turn it back into the same type that was stored.
    Tcl_SetHashValue(entry, static_cast<base_tree_class*>(node.get()));
    // One reference is the local node's and one the entry's; after the clean-up the count is 1 and
    // the entry is gone.
    EXPECT_EQ(node->ref_count(), 2);
    EXPECT_EQ(master_->cleanup_after_wizard(), 0);
    EXPECT_EQ(node->ref_count(), 1);
    EXPECT_EQ(table->numEntries, 0);
    // A table that went is reported.
    Tcl_DeleteAssocData(master_->get_interpreter(), k_token_table_name);
    rq_log_capture cap;
    // With no table there is nothing to release, which is a success here, while the full clean-up
    // treats the same absence as an error and keeps its text as the last error.
    EXPECT_EQ(master_->release_script_tokens(), 0);
    EXPECT_EQ(master_->cleanup_after_wizard(), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "wizard_master_base_class::cleanup_after_wizard: Error retrieving Tcl hash table!"));
    EXPECT_EQ(master_->get_last_error().str(), "Error retrieving Tcl hash table!");
}

// The modes the clean-up leaves are the user's.
class CleanUpTest : public controller_master_test {
    rq_all_rights rights_;
};

TEST_P(CleanUpTest, TheScoutModeAndModesSevenAndEightReturnToModeOne) {
    // Two studies of one series with two images, one on each screen with one cell per series. No
    // series has a scout image yet, so mode 2 is left for mode 1.
    wizard_model model(2, 1, 2, 1);
    model.install();
    controller_->set_mode(2);
    EXPECT_EQ(master_->cleanup_after_wizard(), 0);
    EXPECT_EQ(controller_->get_base_mode(), 1);

    // A scout on a screen keeps the scout mode.
    series_tree_ref series;
    // The scout goes to the study on the second screen, so the clean-up has to look past the first
    // study widget to find it.
    model.studies[1]->get_first_series(series);
    image_tree_ref image;
    series->get_first_image(image);
    series->add_scout_image(image);
    controller_->set_mode(2);
    EXPECT_EQ(master_->cleanup_after_wizard(), 0);
    EXPECT_EQ(controller_->get_base_mode(), 2);
    // When the studies cannot be gathered, the clean-up cannot tell whether a scout is shown: it
    // keeps mode 2, logs the error and still answers 0.
    get_wizard_display_hooks().gather_all_widget_studies = [](widget_list&) { return -1; };
    rq_log_capture cap;
    EXPECT_EQ(master_->cleanup_after_wizard(), 0);
    EXPECT_EQ(controller_->get_base_mode(), 2);
    EXPECT_TRUE(rq_logged(cap, 'E', "wizard_master_class::cleanup_after_wizard: could not gather_all_widget_studies"));

    for (int32_t mode : {7, 8}) {
        controller_->set_mode(mode);
        // State 2002 decides for both modes: at 1 the clean-up keeps the mode, at 0 it goes back
        // to mode 1.
        ASSERT_EQ(controller_->set_state(2002, 1), 0);
        master_->cleanup_after_wizard();
        EXPECT_EQ(controller_->get_base_mode(), mode);
        ASSERT_EQ(controller_->set_state(2002, 0), 0);
        master_->cleanup_after_wizard();
        EXPECT_EQ(controller_->get_base_mode(), 1);
    }
    // Mode 9 is kept although state 2002 is still 0 from the loop, so that state does not matter
    // to it.
    controller_->set_mode(9);
    master_->cleanup_after_wizard();
    EXPECT_EQ(controller_->get_base_mode(), 9);
}

INSTANTIATE_TEST_SUITE_P(Databases, CleanUpTest, ::testing::Values("sqlite"));

}  // namespace
}  // namespace wizard_test
