// Editing toolbars: insertion points, inserting with neighbours pushed
// aside, moving, closing gaps, filling from records, copies, and dragging
// buttons within, between and off toolbars.
#include <gtest/gtest.h>

#include <functional>

#include "tests/tools/toolbars/toolbar_fixture.h"

namespace {

using namespace port::win;
using namespace toolbar_test;
using namespace std::chrono_literals;

using cells = std::vector<std::pair<int32_t, std::pair<int32_t, int32_t>>>;

// The steps of a drag still to come, fed one a timer tick while the drag
// loop runs (fed at once, the moves would merge into one).
struct drag_steps {
    std::vector<std::function<void(port::test::input_script&)>> steps;
    size_t next = 0;
    port::test::display* display;
};
drag_steps* g_steps = nullptr;

void feed_step(HWND hwnd, UINT, UINT_PTR id, DWORD) {
    if (!g_steps || g_steps->next >= g_steps->steps.size()) {
        KillTimer(hwnd, id);
        return;
    }
    port::test::input_script in = g_steps->display->input();
    in.batch();
    g_steps->steps[g_steps->next++](in);
}

class ToolbarEditingTest : public toolbar_fixture {
protected:
    // Presses at the screen point, moves with the button held to the other
    // and lets go there.
    void drag_points(POINT p, POINT to) {
        using port::test::input_script;
        display_.input().move(p.x, p.y).press(port::test::button::left);
        drag_steps steps{{[&](input_script& in) { in.move(p.x + 20, p.y + 20); },
                          [&](input_script& in) { in.move(to.x, to.y); },
                          [&](input_script& in) { in.move(to.x + 1, to.y); },
                          [&](input_script& in) { in.release(port::test::button::left); }},
                         0,
                         &display_};
        g_steps = &steps;
        SetTimer(parent_.m_hWnd, 77, 20, feed_step);
        // The move asks for the drag, whose loop takes the steps.
        display_.input().move(p.x + 2, p.y + 2);
        display_.run_until([&] { return steps.next >= steps.steps.size(); }, 2000ms);
        KillTimer(parent_.m_hWnd, 77);
        g_steps = nullptr;
        display_.input().wait(50ms);
    }
    void drag(const toolbar_dialog_class& from, int32_t column, int32_t row, POINT to) {
        drag_points(cell_point(from, column, row), to);
    }
};

TEST_F(ToolbarEditingTest, InsertionPointsFollowTheNearerCellEdge) {
    norva_ref_ptr<toolbar_dialog_class> t = make_toolbar(20, {{0, 0}});
    struct row {
        int32_t mode, x, y;
        int32_t orientation, column, r;
    } rows[] = {
        {INSERT_NEARER_EDGE, 75, 25, INSERT_INTO_COLUMN, 1, 0},  // the middle of a cell: a tie
        {INSERT_NEARER_EDGE, 55, 20, INSERT_INTO_ROW, 1, 0},
        {INSERT_NEARER_EDGE, 95, 20, INSERT_INTO_ROW, 2, 0},
        {INSERT_NEARER_EDGE, 70, 45, INSERT_INTO_COLUMN, 1, 1},
        {INSERT_INTO_ROW, 70, 45, INSERT_INTO_ROW, 1, 0},
        {INSERT_INTO_COLUMN, 95, 20, INSERT_INTO_COLUMN, 1, 0},
        {INSERT_NEARER_EDGE, 10, -60, INSERT_INTO_COLUMN, 0, 0},  // above the grid: row 0
    };
    for (const row& r : rows) {
        t->insert_mode = r.mode;
        EXPECT_EQ(t->set_insert_position(r.x, r.y), 1);
        EXPECT_EQ(t->insert_orientation, r.orientation) << r.x << "," << r.y;
        EXPECT_EQ(std::make_pair(t->insert_column, t->insert_row), std::make_pair(r.column, r.r)) << r.x << "," << r.y;
        EXPECT_EQ(t->marker_orientation, r.orientation);
    }
    // The marker inverts what is under it; drawn away, the pixels are back.
    t->draw_insert_marker(0);
    EXPECT_EQ(t->marker_orientation, 0);
}

TEST_F(ToolbarEditingTest, InsertingPushesNeighboursAsideWhereThereIsRoom) {
    norva_ref_ptr<toolbar_dialog_class> t = make_toolbar(21, {{0, 0}, {1, 0}, {2, 0}, {3, 0}});
    t->insert_orientation = INSERT_INTO_ROW;
    EXPECT_EQ(t->insert_button(3010, 1, 0), 1);
    EXPECT_EQ(layout(*t), (cells{{3001, {0, 0}}, {3010, {1, 0}}, {3002, {2, 0}}, {3003, {3, 0}}, {3004, {4, 0}}}));
    EXPECT_TRUE(t->find_button(3010));
    // A full row (within the column limit) refuses, and so do a button
    // already there, one without a description and cells past the limits.
    t->column_limit = 5;
    const cells before = layout(*t);
    EXPECT_EQ(t->insert_button(3011, 0, 0), 0);
    EXPECT_EQ(t->insert_button(3001, 0, 1), 0);
    EXPECT_EQ(t->insert_button(9999, 0, 1), 0);
    EXPECT_EQ(t->insert_button(3012, 5, 0), 0);
    EXPECT_EQ(t->insert_button(3012, 0, -1), 0);
    EXPECT_EQ(layout(*t), before);
    // Into a column, the buttons below go down.
    t->insert_orientation = INSERT_INTO_COLUMN;
    EXPECT_EQ(t->insert_button(3011, 2, 0), 1);
    int32_t c = -1, r = -1;
    t->get_button_location(3002, c, r);
    EXPECT_EQ(std::make_pair(c, r), std::make_pair(2, 1));
}

TEST_F(ToolbarEditingTest, MovesAndGapsKeepCellsAndWindowsInStep) {
    norva_ref_ptr<toolbar_dialog_class> t = make_toolbar(22, {{0, 0}, {1, 0}, {3, 0}, {4, 0}});
    EXPECT_EQ(t->move_button(0, 0, 1, 0), 0);  // taken
    EXPECT_EQ(t->move_button(2, 0, 5, 0), 0);  // nothing there
    EXPECT_EQ(t->move_button(4, 0, 20, 0), 0);  // off the grid
    EXPECT_EQ(t->delete_space(1, 0), 0);        // taken
    rq_log_capture log;
    EXPECT_EQ(t->delete_space(20, 0), 0);
    EXPECT_TRUE(log.contains(" : Warning - access to toolbar button location (0,20) failed"));
    // A one-row toolbar: those to the right close up.
    EXPECT_EQ(t->delete_space(2, 0), 1);
    EXPECT_EQ(layout(*t), (cells{{3001, {0, 0}}, {3002, {1, 0}}, {3003, {2, 0}}, {3004, {3, 0}}}));
    RECT r{};
    t->find_button(3004)->GetWindowRect(&r);
    POINT at{r.left, r.top};
    ScreenToClient(t->m_hWnd, &at);
    EXPECT_EQ(at.x, 150);
    // A one-column toolbar: those below close up.
    norva_ref_ptr<toolbar_dialog_class> column = make_toolbar(23, {{0, 0}, {0, 2}, {0, 3}}, 600, 100);
    EXPECT_EQ(column->delete_space(0, 1), 1);
    EXPECT_EQ(layout(*column), (cells{{3001, {0, 0}}, {3002, {0, 1}}, {3003, {0, 2}}}));
}

TEST_F(ToolbarEditingTest, ButtonListsAndCopiesStartEveryButtonAfresh) {
    norva_ref_ptr<toolbar_dialog_class> t = make_toolbar(24, {{0, 0}});
    norva_list_class records;
    norva_ref_list_push_back(records, new toolbar_button_record(24, 3005, 1, 1));
    norva_ref_list_push_back(records, new toolbar_button_record(24, 3006, 1, 1));
    norva_ref_list_push_back(records, new toolbar_button_record(24, 3007, 0, 19));
    norva_ref_list_push_back(records, new toolbar_button_record(24, 9999, 2, 2));
    EXPECT_EQ(t->set_button_list(records, 1), 0);
    // Relocated: the second of a cell goes to the nearest free one.
    EXPECT_EQ(layout(*t), (cells{{3001, {0, 0}}, {3006, {1, 0}}, {3005, {1, 1}}, {3007, {0, 19}}}));
    // Past the column limit every record is renumbered in list order.
    t->column_limit = 2;
    norva_ref_list_clear<toolbar_button_record>(records);
    for (int32_t k = 0; k < 3; ++k)
        norva_ref_list_push_back(records, new toolbar_button_record(24, 3010 + k, k == 1 ? 7 : 0, k));
    EXPECT_EQ(t->set_button_list(records, 0), 0);
    EXPECT_EQ(layout(*t), (cells{{3010, {0, 0}}, {3011, {1, 0}}, {3012, {0, 1}}}));
    EXPECT_EQ(t->get_button_count(), 3);
    norva_ref_list_clear<toolbar_button_record>(records);

    // A copy: every button state 0, enabled and visible, where the other is.
    norva_ref_ptr<toolbar_dialog_class> source = make_toolbar(25, {{0, 0}, {1, 0}}, 400, 300);
    source->set_button_state(3001, 1);
    source->set_button_enabled(3002, 0);
    norva_ref_ptr<toolbar_dialog_class> copy(new toolbar_dialog_class);
    *copy = *source;
    ASSERT_TRUE(copy->m_hWnd);
    EXPECT_EQ(copy->context_toolbar_id(), 25);
    EXPECT_EQ(layout(*copy), layout(*source));
    int32_t state = -1, enabled = -1;
    copy->get_button_state(3001, state);
    copy->get_button_enabled(3002, enabled);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(enabled, 1);
    RECT a{}, b{};
    GetWindowRect(copy->m_hWnd, &a);
    GetWindowRect(source->m_hWnd, &b);
    EXPECT_TRUE(EqualRect(&a, &b));
}

TEST_F(ToolbarEditingTest, DraggingMovesWithinToolbarsAndBetweenThemAndRemovesOffThem) {
    norva_ref_ptr<toolbar_dialog_class> a = make_toolbar(30, {{0, 0}, {1, 0}, {2, 0}}, 100, 100);
    norva_ref_ptr<toolbar_dialog_class> b = make_toolbar(31, {{0, 0}}, 100, 400, 3020);
    a->register_drop_target();
    b->register_drop_target();
    // Points near a cell's left and right edges.
    auto left_of = [&](const toolbar_dialog_class& t, int32_t c) {
        POINT p = cell_point(t, c, 0);
        p.x -= 22;
        return p;
    };
    auto right_of = [&](const toolbar_dialog_class& t, int32_t c) {
        POINT p = cell_point(t, c, 0);
        p.x += 22;
        return p;
    };

    // A click is no drag, even with the pointer moved a little.
    const POINT p = cell_point(*a, 1, 0);
    display_.input()
        .move(p.x, p.y)
        .press(port::test::button::left)
        .batch()
        .move(p.x + 1, p.y + 1)
        .release(port::test::button::left)
        .run()
        .wait(50ms);
    EXPECT_EQ(layout(*a), (cells{{3001, {0, 0}}, {3002, {1, 0}}, {3003, {2, 0}}}));

    // The parent hears of each edit by a drag (with the edited toolbar's
    // id), so that an open customisation sheet may offer Apply; a click
    // edits nothing and tells nothing.
    port::test::message_spy edits(parent_.m_hWnd, {TOOLBAR_EDITED_MESSAGE});
    const auto told = [&] {
        std::vector<WPARAM> ids;
        for (const auto& r : edits.records()) ids.push_back(r.w);
        edits.clear();
        return ids;
    };
    EXPECT_EQ(told(), std::vector<WPARAM>{});

    // Within the toolbar: 3003 goes before 3001, which moves aside.
    drag(*a, 2, 0, left_of(*a, 0));
    EXPECT_EQ(layout(*a), (cells{{3003, {0, 0}}, {3001, {1, 0}}, {3002, {2, 0}}}));
    EXPECT_EQ(told(), std::vector<WPARAM>{30});
    EXPECT_TRUE(a->find_button(3003));
    EXPECT_EQ(a->dragged_button, 0);

    // To the other toolbar: it goes there and leaves here, the gap closed.
    drag(*a, 1, 0, right_of(*b, 0));
    EXPECT_EQ(layout(*a), (cells{{3003, {0, 0}}, {3002, {1, 0}}}));
    EXPECT_EQ(layout(*b), (cells{{3020, {0, 0}}, {3001, {1, 0}}}));
    EXPECT_TRUE(b->find_button(3001));
    // The drop on the other, then the removal from this one.
    EXPECT_EQ(told(), (std::vector<WPARAM>{31, 30}));

    // A toolbar already holding the id refuses it; the drag still takes it off.
    a->add_button(3020, 2, 0, 1);
    drag(*a, 2, 0, right_of(*b, 1));
    EXPECT_EQ(layout(*b), (cells{{3020, {0, 0}}, {3001, {1, 0}}}));
    EXPECT_FALSE(a->find_button(3020));

    // Onto nothing: it goes.
    told();
    drag(*b, 0, 0, POINT{900, 900});
    EXPECT_EQ(layout(*b), (cells{{3001, {0, 0}}}));
    EXPECT_TRUE(b->modified);
    EXPECT_EQ(told(), std::vector<WPARAM>{31});
    a->revoke_drop_target();
    b->revoke_drop_target();
}

TEST_F(ToolbarEditingTest, DropsAreRefusedByCapacityAndGroupAndThePinNeverDrags) {
    norva_ref_ptr<toolbar_dialog_class> source = make_toolbar(32, {{0, 0}, {1, 0}}, 100, 100);
    norva_ref_ptr<toolbar_dialog_class> full = make_toolbar(33, {{0, 0}, {1, 0}}, 100, 400, 3010);
    full->maximum_buttons = 2;
    source->register_drop_target();
    full->register_drop_target();
    // Full: a new button shows no-drop, the line at each move.
    {
        rq_log_capture log;
        source->add_button(3020, 2, 0, 1);
        drag(*source, 2, 0, cell_point(*full, 1, 0));
        EXPECT_TRUE(rq_logged(log, 'D', "CDropTarget::OnDragOver : maximum number of buttons exceeded (no drop)"));
        EXPECT_EQ(full->get_button_count(), 2);
    }
    // Its own button still moves.
    POINT end = cell_point(*full, 0, 0);
    end.x -= 22;
    drag(*full, 1, 0, end);
    EXPECT_EQ(layout(*full), (cells{{3011, {0, 0}}, {3010, {1, 0}}}));
    // A wizard's button on a toolbar without the wizards' group.
    source->add_button(WIZARD_BUTTON, 2, 0, 1);
    full->maximum_buttons = 100;
    {
        rq_log_capture log;
        drag(*source, 2, 0, cell_point(*full, 1, 0));
        EXPECT_TRUE(rq_logged(log, 'D', "CDropTarget::OnDragOver : group not allowed on this toolbar (no drop)"));
        EXPECT_FALSE(full->find_button(WIZARD_BUTTON));
    }
    // The pin and the scope buttons never start a drag.
    norva_ref_ptr<toolbar_dialog_class> pinned(new toolbar_dialog_class);
    pinned->set_attached_object(descriptions_.get());
    pinned->parent_window = &parent_;
    pinned->caption = 0;
    pinned->unpinned_bitmap = face(1);
    pinned->pinned_bitmap = face(2);
    pinned->add_button_item(new toolbar_button_record(0, FIRST_BUTTON, 0, 0), 0);
    ASSERT_EQ(pinned->create(0, 30, 0), 0);
    pinned->move_toolbar(700, 100);
    pinned->show();
    pinned->register_drop_target();
    RECT r{};
    pinned->find_button(TOOLBAR_PIN_ID)->GetWindowRect(&r);
    drag_points(POINT{r.left + 5, r.top + 5}, POINT{900, 900});
    EXPECT_TRUE(pinned->find_button(TOOLBAR_PIN_ID));
    EXPECT_EQ(pinned->dragged_button, 0);
    source->revoke_drop_target();
    full->revoke_drop_target();
    pinned->revoke_drop_target();
}

TEST_F(ToolbarEditingTest, TheDropPayloadIsTheIdAsText) {
    struct row {
        std::string bytes;
        int32_t id;
    } rows[] = {{"2091", 2091}, {"  42x", 42}, {"-7", -7}, {"", 0}, {"abc", 0}, {"99999999999", 0},
                {std::string("12\0" "34", 5), 12}};
    for (const row& r : rows)
        EXPECT_EQ(toolbar_drag_button_id(reinterpret_cast<const uint8_t*>(r.bytes.data()), r.bytes.size()), r.id)
            << r.bytes;
    HGLOBAL block = toolbar_drag_payload(2147483647);
    ASSERT_TRUE(block);
    EXPECT_EQ(GlobalSize(block), 10u);
    int32_t id = 0;
    port::global_read(block, [&](const uint8_t* b, size_t n) { id = toolbar_drag_button_id(b, n); });
    // Nine digits fit the block beside its terminating zero.
    EXPECT_EQ(id, 214748364);
    GlobalFree(block);
}

}  // namespace
