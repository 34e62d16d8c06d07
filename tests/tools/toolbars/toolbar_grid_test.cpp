// The toolbar's grid: its cell table and records, the buttons' windows,
// fitting the window, the scope row, the walk over the buttons, hiding,
// docking and the help pop-up.
#include <gtest/gtest.h>

#include "tests/tools/toolbars/toolbar_fixture.h"

namespace {

using namespace port::win;
using namespace toolbar_test;
using namespace std::chrono_literals;

// Drives real toolbar windows on the virtual-clock display and checks records, cell table, child
// buttons and window size against one another after an edit, a pointer move or a message. A test
// adds its records first and then creates the window, since the buttons are made from those
// records and from the descriptions shared through the fixture. Expected sizes are client sizes in
// cells of 50 plus the frame that frame_of measures, so no border width is written down. Pointer
// tests move the simulated mouse and let virtual time pass before they look.
class ToolbarGridTest : public toolbar_fixture {
protected:
    static std::pair<LONG, LONG> size_of(HWND w) {
        RECT r{};
        GetWindowRect(w, &r);
        return {r.right - r.left, r.bottom - r.top};
    }
    // Window size less client size, that is, what borders add on both sides together. A client
    // rectangle starts at (0, 0), so its right and bottom are already its width and height.
    static std::pair<LONG, LONG> frame_of(HWND w) {
        RECT r{}, c{};
        GetWindowRect(w, &r);
        GetClientRect(w, &c);
        return {(r.right - r.left) - c.right, (r.bottom - r.top) - c.bottom};
    }
};

TEST_F(ToolbarGridTest, CellsAreRefusedOffTheGridTakenOrTwice) {
    // Buttons take their ids in list order: 3001 at (0, 0), 3002 at (1, 0), 3003 at (0, 1). The
    // refusals below rely on these places.
    norva_ref_ptr<toolbar_dialog_class> t = make_toolbar(7, {{0, 0}, {1, 0}, {0, 1}});
    EXPECT_EQ(t->get_button_count(), 3);
    EXPECT_TRUE(t->modified);
    // A row breaks one rule at a time: column 20 is the first off the grid, 3012 aims at the cell
    // of 3002, 3001 is a duplicate sent to a free cell, and 9999 has no description.
    struct row {
        int32_t id, column, row;
        const char* line;
    } refused[] = {{3010, 20, 0, " : button position greater than maximum "},
                   {3011, 0, -1, " : button position greater than maximum "},
                   {3012, 1, 0, " : button position already filled"},
                   {FIRST_BUTTON, 5, 5, " : button already exists"},
                   {9999, 5, 5, ": Unable to get button details ID: 9999, ignoring"}};
    for (const row& r : refused) {
        // The capture is made anew for each row, so a line logged for an earlier refusal cannot
        // pass for this one.
        rq_log_capture log;
        EXPECT_EQ(t->add_button(r.id, r.column, r.row, 1), -1) << r.line;
        EXPECT_TRUE(log.contains(r.line)) << r.line;
        EXPECT_EQ(t->get_button_count(), 3);
    }
    // With relocation a taken cell gives the free one nearest the top left.
    ASSERT_EQ(t->add_button_item(new toolbar_button_record(7, 3013, 0, 0), 1), 0);
    int32_t c = -1, r = -1;
    // Here 1 means found and 0 unknown, whereas get_button_state and get_button_enabled answer 0
    // for success.
    ASSERT_EQ(t->get_button_location(3013, c, r), 1);
    // (0, 0), (1, 0) and (0, 1) are taken. (1, 1) is free too, but the expected choice stays in
    // the top row.
    EXPECT_EQ(std::make_pair(c, r), std::make_pair(2, 0));
    // The table runs along a row first, so column 2 of row 0 is index 2.
    EXPECT_EQ(t->cell_table[2], 3013);
    rq_log_capture log;
    EXPECT_EQ(t->get_button_location(4444, c, r), 0);
    EXPECT_TRUE(log.contains(": Unable to get button location ID: 4444"));
}

TEST_F(ToolbarGridTest, ButtonWindowsFollowTheirDescriptions) {
    // Built by hand because make_toolbar numbers its buttons consecutively, and 3090 and 3092 have
    // the wizard's 3091 between them.
    norva_ref_ptr<toolbar_dialog_class> t(new toolbar_dialog_class);
    t->set_context(0, 8, 0);
    t->set_attached_object(descriptions_.get());
    t->parent_window = &parent_;
    t->caption = 0;
    t->set_base_offset(0);
    ASSERT_EQ(t->add_button_item(new toolbar_button_record(8, LOCKED_BUTTON, 0, 0), 0), 0);
    ASSERT_EQ(t->add_button_item(new toolbar_button_record(8, SHORT_BUTTON, 1, 0), 0), 0);
    ASSERT_EQ(t->create_toolbar_from_button_list(), 0);
    // Never available: locked and greyed, its record not enabled.
    int32_t enabled = -1;
    EXPECT_EQ(t->get_button_enabled(LOCKED_BUTTON, enabled), 0);
    EXPECT_EQ(enabled, 0);
    CMultibutton* locked = t->find_button(LOCKED_BUTTON);
    ASSERT_TRUE(locked);
    // A locked button still answers 1 to a state within its range, although it keeps the one it
    // has.
    EXPECT_EQ(locked->set_current_state(0), 1);
    // Three states declared, two faces: two states.
    CMultibutton* two = t->find_button(SHORT_BUTTON);
    ASSERT_TRUE(two);
    EXPECT_EQ(two->set_current_state(1), 1);
    EXPECT_EQ(two->set_current_state(2), 0);
    EXPECT_STREQ(two->state_label(1), "button 3092 state 1");
    // States set through the toolbar reach the window and the record.
    EXPECT_EQ(t->set_button_state(SHORT_BUTTON, 0), 0);
    int32_t state = -1;
    EXPECT_EQ(t->get_button_state(SHORT_BUTTON, state), 0);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(two->get_current_state(), 0);
    EXPECT_EQ(t->get_button_state(4444, state), -1);
    t->set_button_visible(SHORT_BUTTON, 0);
    EXPECT_FALSE(two->IsWindowVisible());
    // A description that goes takes its button with it.
    for (norva_listable_class* n = descriptions_->first(); n && n != descriptions_->sentinel(); n = n->next()) {
        if (norva_ref_list_element<button_details>(n)->button_id != SHORT_BUTTON) continue;
        // The node is gone after this, so the loop has to be left before its step would call
        // next() on it.
        delete n->unlink();
        break;
    }
    // The refresh is where the toolbar notices the missing description and drops the button. The
    // pointer two must not be used after it.
    EXPECT_EQ(t->refresh_button_faces(-1), 1);
    EXPECT_FALSE(t->find_button(SHORT_BUTTON));
    EXPECT_EQ(t->get_button_count(), 1);
}

TEST_F(ToolbarGridTest, TheWindowFitsItsButtonsAndTheWalkGoesRowByRow) {
    norva_ref_ptr<toolbar_dialog_class> empty = make_toolbar(9, {});
    const auto frame = frame_of(empty->m_hWnd);
    // With no buttons the client area is still one cell wide, but has no height below grid_top.
    EXPECT_EQ(size_of(empty->m_hWnd), std::make_pair(LONG(50) + frame.first, LONG(empty->grid_top) + frame.second));
    EXPECT_EQ(empty->get_first_button_id(), -1);

    // The furthest column is 3 and the furthest row 2, giving 4 by 3 cells, or 200 by 150 below
    // grid_top. Walking by columns would meet 3002 at (1, 2) first, so this layout tells the two
    // orders apart.
    norva_ref_ptr<toolbar_dialog_class> t = make_toolbar(10, {{3, 0}, {1, 2}});
    EXPECT_EQ(size_of(t->m_hWnd),
              std::make_pair(LONG(4 * 50) + frame.first, LONG(t->grid_top + 3 * 50) + frame.second));
    EXPECT_EQ(t->get_first_button_id(), FIRST_BUTTON);
    EXPECT_EQ(t->get_next_button_id(FIRST_BUTTON), FIRST_BUTTON + 1);
    EXPECT_EQ(t->get_next_button_id(FIRST_BUTTON + 1), -1);
    // A button sits at its cell, 8 larger than its face.
    RECT r{};
    t->find_button(FIRST_BUTTON + 1)->GetWindowRect(&r);
    POINT at{r.left, r.top};
    ScreenToClient(t->m_hWnd, &at);
    EXPECT_EQ(at.x, 50);
    EXPECT_EQ(at.y, t->grid_top + 100);
    EXPECT_EQ(r.right - r.left, FACE_SIDE + 8);
}

TEST_F(ToolbarGridTest, AOneColumnToolbarShowsTheSingleScopeButtonAcross) {
    // The pin's two faces and the scope have to be set before create, which make_toolbar leaves no
    // room for.
    norva_ref_ptr<toolbar_dialog_class> t(new toolbar_dialog_class);
    t->set_attached_object(descriptions_.get());
    t->parent_window = &parent_;
    t->unpinned_bitmap = face(1);
    t->pinned_bitmap = face(2);
    t->scope = 2;
    t->add_button_item(new toolbar_button_record(0, FIRST_BUTTON, 0, 0), 0);
    ASSERT_EQ(t->create(1, 30, 40), 0);
    t->show();
    t->set_scope_state(1);
    CMultibutton* pin = t->find_button(TOOLBAR_PIN_ID);
    ASSERT_TRUE(pin);
    EXPECT_EQ(pin->get_current_state(), 1);
    CMultibutton* single = t->find_button(TOOLBAR_SCOPE_GLOBAL_ID);
    ASSERT_TRUE(single);
    EXPECT_TRUE(single->IsWindowVisible());
    // The single button shows the scope itself as its state, here 2; the three separate ones use 1
    // for the chosen scope and 0 otherwise.
    EXPECT_EQ(single->get_current_state(), 2);
    RECT client{}, r{};
    t->GetClientRect(&client);
    single->GetWindowRect(&r);
    EXPECT_EQ(r.right - r.left, client.right - 2);
    EXPECT_EQ(r.bottom - r.top, 40);
    // The three buttons exist even in the narrow layout and are merely hidden. The loop needs
    // their ids to be consecutive.
    for (int32_t id = TOOLBAR_SCOPE_IMAGE_ID; id <= TOOLBAR_SCOPE_STUDY_ID; ++id) {
        ASSERT_TRUE(t->find_button(id)) << id;
        EXPECT_FALSE(t->find_button(id)->IsWindowVisible()) << id;
    }
    HWND frame = GetDlgItem(t->m_hWnd, TOOLBAR_SCOPE_FRAME_ID);
    ASSERT_TRUE(frame);
    EXPECT_TRUE(IsWindowVisible(frame));
    // The labels are the language library's, else the fallbacks.
    EXPECT_STREQ(t->find_button(TOOLBAR_SCOPE_IMAGE_ID)->state_label(0), "*Image");
    // Wider, the three buttons show in the state of the scope.
    t->add_button(FIRST_BUTTON + 1, 1, 0, 1);
    for (int32_t k = 0; k < 3; ++k)
        EXPECT_TRUE(t->find_button(TOOLBAR_SCOPE_IMAGE_ID + k)->IsWindowVisible()) << k;
    EXPECT_FALSE(single->IsWindowVisible());
    t->set_scope(0);
    EXPECT_EQ(t->find_button(TOOLBAR_SCOPE_IMAGE_ID)->get_current_state(), 1);
    EXPECT_EQ(t->find_button(TOOLBAR_SCOPE_STUDY_ID)->get_current_state(), 0);
    // A click on the pin unpins the toolbar.
    RECT p{};
    // Read after the toolbar has widened, so the click goes to where the pin is now.
    pin->GetWindowRect(&p);
    display_.input().move((p.left + p.right) / 2, (p.top + p.bottom) / 2).click(port::test::button::left);
    EXPECT_EQ(pin->get_current_state(), 0);
    // The button's state and the toolbar's flag are separate values, and the click has to change
    // both.
    EXPECT_EQ(t->pinned, 0);
}

TEST_F(ToolbarGridTest, UnpinnedToolbarsHideAndDockedOnesExpandAndCollapse) {
    norva_ref_ptr<toolbar_dialog_class> unpinned = make_toolbar(11, {{0, 0}}, 100, 100);
    norva_ref_ptr<toolbar_dialog_class> pinned = make_toolbar(12, {{0, 0}}, 300, 100);
    unpinned->set_pinned(0, 11, 0, 0);
    // The pointer rests off both toolbars for the same time, so the pinned one shows that hiding
    // depends on the pin and not on the wait alone.
    display_.input().move(700, 700).wait(1500ms);
    EXPECT_FALSE(unpinned->is_visible());
    EXPECT_TRUE(pinned->is_visible());

    // Docked into a rectangle of the parent, the toolbar grows over it while
    // the pointer is on it and goes back once it has left.
    norva_ref_ptr<toolbar_dialog_class> docked = make_toolbar(13, {{0, 0}, {1, 0}, {2, 0}}, 500, 500);
    // 40 by 60 is smaller than the three cells, which need 150 across, so growing is visible in
    // the width.
    docked->set_toolbar_rect(RECT{500, 500, 540, 560});
    docked->fit_to_buttons();
    docked->show();
    EXPECT_EQ(size_of(docked->m_hWnd), std::make_pair(LONG(40), LONG(60)));
    display_.input().move(510, 510).wait(10ms);
    EXPECT_EQ(docked->expanded, 1);
    RECT r{};
    GetWindowRect(docked->m_hWnd, &r);
    EXPECT_GT(r.right - r.left, 40);
    // The collapse is not tested as immediate: the pointer stays away for 1100 ms of virtual time
    // first.
    display_.input().move(900, 900).wait(1100ms);
    EXPECT_EQ(docked->expanded, 0);
    EXPECT_EQ(size_of(docked->m_hWnd), std::make_pair(LONG(40), LONG(60)));
}

TEST_F(ToolbarGridTest, HelpOnAButtonShowsItsTextAndElseHelpNotAvailable) {
    norva_ref_ptr<toolbar_dialog_class> t = make_toolbar(14, {{0, 0}});
    // The description of 3001 carries string id 103001; its text must be in place before the help
    // message asks for it.
    texts()[100000 + FIRST_BUTTON] = "Zooms the image";
    const POINT p = cell_point(*t, 0, 0);
    display_.input().move(p.x, p.y);
    HELPINFO info{sizeof(HELPINFO), HELPINFO_WINDOW, FIRST_BUTTON, t->find_button(FIRST_BUTTON)->m_hWnd, 0, p};
    t->SendMessage(WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(texts_asked().back(), uint32_t(100000 + FIRST_BUTTON));
    EXPECT_EQ(toolbar_help_popup_shown, 1);
    // The message has returned with the pop-up shown, so this click comes before the next request.
    display_.input().click(port::test::button::left);
    // Over the parent: no feature button there.
    display_.input().move(p.x, p.y + 400);
    info.iCtrlId = 0;
    info.hItemHandle = t->m_hWnd;
    rq_log_capture log;
    t->SendMessage(WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
    // No text is registered under this id. What counts is that the toolbar asked for it last, not
    // what the pop-up displays.
    EXPECT_EQ(texts_asked().back(), uint32_t(TOOLBAR_NO_HELP_TEXT));
    display_.input().click(port::test::button::left);
}

}  // namespace
