// The dialog bases place windows on the station's screens, the forwarding
// dialog hands its events on, and the message box and progress window
// answer the user.
#include <cstdlib>
#include <string>

#include "port/controls/controls.h"
#include "port/res/res.h"
#include "port/testkit/image.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_box.h"
#include "shell/seam/string_table.h"
#include "tests/shell/seam/seam_fixture.h"

namespace seam_test {
namespace {

class dialogs_test : public seam_fixture {};

// The rectangle is in screen coordinates, for child windows too, and its right and bottom edges
// are exclusive, so plain differences give width and height.
RECT rect_of(HWND h) {
    RECT r{};
    GetWindowRect(h, &r);
    return r;
}

// The clamp to zero applies to the final coordinate, not to the offset within the screen. A window
// 1500 wide has the offset (1280 - 1500) / 2 = -110: on screen 0 that would be -110 and becomes 0,
// while on screen 1 it gives 1170, which stays although the window then reaches into screen 0.
TEST_F(dialogs_test, move_to_screen_centres_with_halves_rounded_down_and_never_below_zero) {
    struct row {
        int screen, width, height, x, y;
    } rows[] = {
        {0, 400, 300, 440, 362},     // (1280 - 400) / 2, (1024 - 300) / 2
        {1, 401, 301, 1719, 361},    // 1280 + 879 / 2 rounded down
        {0, 1500, 1100, 0, 0},       // larger than the screen: negatives become 0
        {1, 1500, 200, 1170, 412},   // 1280 - 110
    };
    for (const row& r : rows) {
        CNTDialog d(232, nullptr);
        ASSERT_TRUE(d.Create(232, nullptr));
        d.MoveWindow(5, 5, r.width, r.height);
        EXPECT_EQ(d.move_to_screen(r.screen), 0);
        const RECT w = rect_of(d.m_hWnd);
        EXPECT_EQ(w.left, r.x) << r.screen << " " << r.width;
        EXPECT_EQ(w.top, r.y) << r.screen << " " << r.height;
        EXPECT_EQ(w.right - w.left, r.width);
        d.DestroyWindow();
    }
    CNTDialog d(232, nullptr);
    ASSERT_TRUE(d.Create(232, nullptr));
    // Only screens 0 and 1 can be used here, so number 2 is refused.
    EXPECT_EQ(d.move_to_screen(2), -1);
    d.DestroyWindow();
    // This dialog never gets a window, so even a valid screen number has nothing to move and
    // answers -1.
    CNTDialog never(232, nullptr);
    EXPECT_EQ(never.move_to_screen(0), -1);
}

TEST_F(dialogs_test, positions_are_stored_per_name_screen_and_study_and_default_ones_follow_the_screen) {
    // The stored positions outlive a single dialog, so they are emptied first; an entry left under
    // the same key would make the first lookup succeed.
    get_window_positions().clear();
    CNTDialog d(232, nullptr);
    ASSERT_TRUE(d.Create(232, nullptr));
    d.set_dialog_name("cine");
    d.screen_number = 1;
    d.study_number = 2;
    // Nothing is stored yet for "cine" on screen 1 with study 2, and a miss answers non-zero.
    EXPECT_NE(d.set_stored_window_position(), 0);
    d.MoveWindow(1300, 40, 200, 100);
    d.window_data = "rate=12";
    EXPECT_EQ(d.update_window_position(), 0);
    // Both the rectangle and the window data are changed after storing, so the checks below can
    // pass only if the restore brings both back.
    d.MoveWindow(0, 0, 50, 50);
    d.window_data.clear();
    EXPECT_EQ(d.set_stored_window_position(), 0);
    EXPECT_EQ(rect_of(d.m_hWnd).left, 1300);
    EXPECT_EQ(rect_of(d.m_hWnd).right - rect_of(d.m_hWnd).left, 200);
    EXPECT_STREQ(d.window_data.text(), "rate=12");
    // The same name and screen with another study is a different key, so the entry stored for
    // study 2 is not found.
    d.study_number = 3;
    EXPECT_NE(d.set_stored_window_position(), 0);
    // Screen 1 begins at x 1280, and without a laid-out main window its top is 0.
    EXPECT_EQ(d.set_default_window_position(DEFAULT_POSITION_TOP_LEFT), 0);
    EXPECT_EQ(rect_of(d.m_hWnd).left, 1280);
    EXPECT_EQ(rect_of(d.m_hWnd).top, 0);
    // Once the main window laid the screens out, below the bars of screen 1.
    {
        port::afx::CWnd main;
        ASSERT_TRUE(main.CreateEx(0, "STATIC", "main", WS_POPUP | WS_VISIBLE, 0, 0, 2560, 1024, HWND(), HMENU()));
        screen_area_record& areas = get_screen_area_record();
        // The area record is shared by the whole process. It is copied here and put back before
        // main is destroyed, so later code does not find a parent pointer to a dead window.
        const screen_area_record kept = areas;
        areas.count = 2;
        areas.parent = &main;
        areas.full[1] = {1280, 50, 1280, 950};
        EXPECT_EQ(d.set_default_window_position(DEFAULT_POSITION_TOP_LEFT), 0);
        EXPECT_EQ(rect_of(d.m_hWnd).left, 1280);
        EXPECT_EQ(rect_of(d.m_hWnd).top, 50);
        areas = kept;
        main.DestroyWindow();
    }
    // The dialog still has the restored width of 200, so the left edge is 1280 + 540 = 1820.
    EXPECT_EQ(d.set_default_window_position(DEFAULT_POSITION_CENTRE), 0);
    EXPECT_EQ(rect_of(d.m_hWnd).left, 1280 + (1280 - 200) / 2);
    // 3 is not one of the known default positions and is refused.
    EXPECT_EQ(d.set_default_window_position(3), -1);
    d.DestroyWindow();
}

// Win32 places a child relative to its parent's client area, while these helpers accept screen
// coordinates and must convert them. The expected values are therefore built from the screen
// position of the parent's client origin, which makes them independent of the caption and border
// sizes.
TEST_F(dialogs_test, child_windows_take_screen_coordinates_through_their_parent) {
    CNTDialog parent(232, nullptr);
    ASSERT_TRUE(parent.Create(232, nullptr));
    parent.MoveWindow(100, 50, 600, 400);
    HWND child = parent.GetDlgItem(MESSAGE_BOX_TEXT_CONTROL)->m_hWnd;
    POINT origin{0, 0};
    ClientToScreen(parent.m_hWnd, &origin);
    port::afx::CWnd* c = port::afx::CWnd::FromHandle(child);
    EXPECT_EQ(CNTDialog::move_window_in_screen_coordinates(c, origin.x + 30, origin.y + 20, 80, 16, TRUE), 0);
    EXPECT_EQ(rect_of(child).left, origin.x + 30);
    EXPECT_EQ(rect_of(child).top, origin.y + 20);
    EXPECT_EQ(CNTDialog::set_window_pos_in_screen_coordinates(c, nullptr, origin.x + 5, origin.y + 6, 90, 18,
                                                              SWP_NOZORDER), 0);
    EXPECT_EQ(rect_of(child).left, origin.x + 5);
    EXPECT_EQ(rect_of(child).right - rect_of(child).left, 90);
    // Without a move the coordinates are not mapped.
    EXPECT_EQ(CNTDialog::set_window_pos_in_screen_coordinates(c, nullptr, 9999, 9999, 60, 18, SWP_NOZORDER | SWP_NOMOVE), 0);
    // The 9999 pair has no effect because SWP_NOMOVE is set; the child keeps the left edge from
    // the previous call.
    EXPECT_EQ(rect_of(child).left, origin.x + 5);
    EXPECT_EQ(CNTDialog::move_window_in_screen_coordinates(nullptr, 0, 0, 1, 1, TRUE), -1);
    parent.DestroyWindow();
}

// Odd sizes are used so that truncation differs from rounding up: 101 * 1.5 = 151.5 gives 151 and
// 11 * 1.5 = 16.5 gives 16. The second factor scales heights alone, so 51 becomes 102 and 7
// becomes 14.
TEST_F(dialogs_test, the_scale_truncates_and_one_factor_sets_both) {
    CNTDialog d(232, nullptr);
    d.set_dialog_scale(1.5f);
    EXPECT_EQ(d.scale_x(), 1.5f);
    EXPECT_EQ(d.scale_y(), 1.5f);
    ASSERT_TRUE(d.Create(232, nullptr));
    d.MoveWindow(0, 0, 101, 51);
    HWND text = d.GetDlgItem(MESSAGE_BOX_TEXT_CONTROL)->m_hWnd;
    port::afx::CWnd::FromHandle(text)->MoveWindow(3, 5, 11, 7);
    // Setting the scale comes before apply_dialog_font, which is the call after which the dialog
    // and its controls are measured at their new sizes.
    d.set_dialog_scale(1.5f, 2.0f);
    d.apply_dialog_font();
    RECT w = rect_of(d.m_hWnd);
    EXPECT_EQ(w.right - w.left, 151);  // 151.5 truncated
    EXPECT_EQ(w.bottom - w.top, 102);
    RECT t = rect_of(text);
    EXPECT_EQ(t.right - t.left, 16);   // 16.5
    EXPECT_EQ(t.bottom - t.top, 14);
    d.DestroyWindow();
}

// A handler that records what reaches it.
class recording_handler : public forwarding_dialog_class {
public:
    // The three handlers return different numbers, 7, 8 and 9, so the result of SendMessage shows
    // which one was reached and that its answer was passed back.
    int handle_multibutton_click_event(int32_t s, int32_t t, int32_t third, int32_t id, int32_t state) override {
        seen = {s, t, third, id, state};
        return 7;
    }
    // y comes before x here, the reverse of their order in the message's LPARAM, where x is the
    // low word and y the high word.
    int handle_multibutton_move_event(int32_t s, int32_t t, int32_t third, int32_t id, int32_t y, int32_t x) override {
        seen = {s, t, third, id, y, x};
        return 8;
    }
    int handle_command_event(int32_t s, int32_t t, int32_t third, int32_t command) override {
        seen = {s, t, third, command};
        return 9;
    }
    std::vector<int32_t> seen;
};

TEST_F(dialogs_test, the_forwarding_dialog_hands_events_to_its_handler_with_its_context) {
    norva_ref_ptr<forwarding_dialog_class> bar(new forwarding_dialog_class);
    ASSERT_TRUE(bar->Create(232, nullptr));
    // These three numbers lead the arguments of each forwarded event, ahead of what the message
    // itself carries.
    bar->set_context(1, 3001, 5);
    // Without a handler every event answers 0.
    EXPECT_EQ(bar->SendMessage(WM_USER + 500, 2004, 1), 0);
    norva_ref_ptr<recording_handler> handler(new recording_handler);
    bar->set_handler(handler.get());
    // One reference belongs to the local pointer and one to the bar, which therefore keeps its
    // handler alive.
    EXPECT_EQ(handler->ref_count(), 2);
    // MAKELPARAM(40, 25) must arrive as y 25, x 40. The row with -3 packs it as the word 65533 and
    // expects -3 back, so the coordinates have to be read as signed 16-bit values, as happens when
    // the pointer is left of the window.
    struct row {
        UINT message;
        WPARAM w;
        LPARAM l;
        LRESULT result;
        std::vector<int32_t> seen;
    } rows[] = {
        {WM_USER + 500, 2004, 1, 7, {1, 3001, 5, 2004, 1}},
        {WM_USER + 501, 2004, MAKELPARAM(40, 25), 8, {1, 3001, 5, 2004, 25, 40}},
        {WM_USER + 501, 2005, MAKELPARAM(static_cast<WORD>(-3), 9), 8, {1, 3001, 5, 2005, 9, -3}},
        {WM_COMMAND, 3000, 0, 9, {1, 3001, 5, 3000}},
        {WM_COMMAND, 3100, 0, 9, {1, 3001, 5, 3100}},
    };
    for (const row& r : rows) {
        // Emptied for each row, so that a message that reaches no handler cannot pass on the
        // values of the row before.
        handler->seen.clear();
        EXPECT_EQ(bar->SendMessage(r.message, r.w, r.l), r.result) << r.message << " " << r.w;
        EXPECT_EQ(handler->seen, r.seen) << r.message << " " << r.w;
    }
    handler->seen.clear();
    // Command 3100 was forwarded above but 3101 is not, which fixes the upper end of the forwarded
    // range.
    bar->SendMessage(WM_COMMAND, 3101, 0);
    EXPECT_TRUE(handler->seen.empty());
    // Taking the handler away must release the bar's reference, leaving just the local one.
    bar->set_handler(nullptr);
    EXPECT_EQ(handler->ref_count(), 1);
}

TEST_F(dialogs_test, the_message_box_answers_by_button_and_hides_an_empty_one) {
    struct row {
        const char* first;
        const char* second;
        int click;
        int result;
    } rows[] = {
        {"Yes", "No", IDOK, 1},
        {"Yes", "No", IDCANCEL, 0},
        {"OK", "", IDOK, 1},
        {"", "Close", IDCANCEL, 0},
    };
    for (const row& r : rows) {
        bool hidden_checked = false;
        // The callback has to be registered before show, because show returns only after the box
        // is answered, and the click that answers it is made in here.
        display_.on_dialog(MESSAGE_BOX_TEMPLATE, [&](HWND dlg) {
            char caption[64] = "", text[64] = "";
            GetWindowText(dlg, caption, sizeof caption);
            GetDlgItemText(dlg, MESSAGE_BOX_TEXT_CONTROL, text, sizeof text);
            EXPECT_STREQ(caption, "Title");
            EXPECT_STREQ(text, "The message");
            // Looks at the button that is not clicked: in the row "OK", "" the click is IDOK, so
            // the other is IDCANCEL, its text is empty and it must be hidden.
            const int other = r.click == IDOK ? IDCANCEL : IDOK;
            const bool other_empty = *(other == IDOK ? r.first : r.second) == '\0';
            EXPECT_EQ(IsWindowVisible(GetDlgItem(dlg, other)) == FALSE, other_empty);
            if (other_empty) {
                // The one button left sits in the middle.
                RECT c{}, b{};
                GetClientRect(dlg, &c);
                GetWindowRect(GetDlgItem(dlg, r.click), &b);
                POINT p{b.left, b.top};
                // The button's rectangle is in screen coordinates and must be mapped to the
                // dialog's client area before it is compared with the centred position.
                ScreenToClient(dlg, &p);
                EXPECT_EQ(p.x, (c.right - (b.right - b.left)) / 2);
            }
            RECT w{};
            GetWindowRect(dlg, &w);
            EXPECT_GE(w.left, 1280);  // on screen 1
            hidden_checked = true;
            port::test::click(dlg, r.click);
        });
        messagebox_class box;
        EXPECT_EQ(box.show(1, MESSAGE_ICON_QUESTION, r.first, r.second, "The message", "Title"), r.result);
        // Proves that the callback ran; without this its checks could be skipped unnoticed.
        EXPECT_TRUE(hidden_checked);
    }
}

// A timer procedure is a plain function and cannot capture, so the count is a global that the test
// resets before use.
int g_ticks = 0;

void tick(HWND, UINT, UINT_PTR, DWORD) {
    // Compares for equality, so the dialogs are closed once, on the third tick, and further ticks
    // only count.
    if (++g_ticks == 3) close_all_modal_dialogs();
}

// While the box is open it is registered with the message router as one receiver, and it must be
// gone again once show returns. The timer can fire only if the box's modal loop keeps dispatching
// messages; without that the box would never be closed. Closing from outside gives 0, the same
// answer as the second button.
TEST_F(dialogs_test, closing_all_modal_dialogs_ends_the_box_with_0_while_a_timer_fires) {
    g_ticks = 0;
    display_.on_dialog(MESSAGE_BOX_TEMPLATE, [&](HWND dlg) {
        EXPECT_EQ(get_message_router()->receiver_count(), 1);
        SetTimer(dlg, 1, 5, tick);
    });
    messagebox_class box;
    EXPECT_EQ(box.show(0, MESSAGE_ICON_WARNING, "Save", "Discard", "Changes", "Save"), 0);
    EXPECT_GE(g_ticks, 3);
    EXPECT_EQ(get_message_router()->receiver_count(), 0);
}

TEST_F(dialogs_test, a_box_without_button_texts_still_has_ok_and_the_error_box_has_one_button) {
    // Only OK shows, and the control asked for reads the text expected.
    auto expect_ok_only = [&](int control, const char* expected) {
        // Captures by value because the callback runs later, inside show, when the parameters
        // control and expected no longer exist.
        display_.on_dialog(MESSAGE_BOX_TEMPLATE, [=](HWND dlg) {
            EXPECT_FALSE(IsWindowVisible(GetDlgItem(dlg, IDCANCEL)));
            char text[32] = "";
            GetDlgItemText(dlg, control, text, sizeof text);
            EXPECT_STREQ(text, expected);
            port::test::click(dlg, IDOK);
        });
    };
    expect_ok_only(IDOK, "OK");
    messagebox_class box;
    // Both texts are empty, yet OK stays visible with its own text and answers 1; hiding both
    // would leave the user no button to press.
    EXPECT_EQ(box.show(0, MESSAGE_ICON_NONE, "", "", "Nothing to press", "Title"), 1);
    // The error box: one button, and the system's error icon drawn as its own pixels.
    port::test::image shot;
    LRESULT shown_icon = 0;
    display_.on_dialog(MESSAGE_BOX_TEMPLATE, [&](HWND dlg) {
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(dlg, IDCANCEL)));
        HWND icon = GetDlgItem(dlg, MESSAGE_BOX_ICON_CONTROL);
        shown_icon = SendMessage(icon, STM_GETICON, 0, 0);
        // Forces any pending paint to happen now, so that the grab does not catch an icon control
        // that is not drawn yet. The grab in turn must come before the click that closes the box.
        UpdateWindow(icon);
        shot = display_.grab_client(icon);
        port::test::click(dlg, IDOK);
    });
    error_message_box_class error;
    EXPECT_EQ(error.show("Error", "Close", "It failed"), 1);
    const HICON hand = LoadIcon(HMODULE(), IDI_HAND);
    EXPECT_EQ(shown_icon, static_cast<LRESULT>(hand.id()));
    // The icon's transparent parts show the dialog's background, so the expected picture is
    // composed over the button face colour.
    port::test::image expected = port::test::icon_image(hand, GetSysColor(COLOR_BTNFACE));
    // The control may be larger than the icon but not smaller: the copy below reads the shot at
    // each pixel of the expected size.
    ASSERT_GE(shot.width(), expected.width());
    ASSERT_GE(shot.height(), expected.height());
    // Cuts the top left corner of the shot to the icon's size, so that both pictures have equal
    // dimensions for the comparison.
    port::test::image drawn(expected.width(), expected.height());
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x) drawn.set(x, y, shot.at(x, y));
    EXPECT_EQ(port::test::compare(expected, drawn), "");
    // Writes the picture to a folder for viewing by eye only when the environment variable names
    // one; the test's result does not depend on it.
    if (const char* folder = std::getenv("RQ_TEST_PICTURES")) shot.write_png(std::string(folder) + "/station_box_icon.png");
}

// step_progress reports the value before the step, so with first 0 and step 10 the calls give 0,
// 10 and 20. Cancelling hides the window and sets the flag but does not stop the stepping: the
// third call still succeeds and reports 20, so the caller has to look at the flag itself.
TEST_F(dialogs_test, progress_steps_from_first_and_cancel_hides_and_marks) {
    progress_dialog_class_nt progress;
    ASSERT_EQ(progress.start_progress(0, 30, 10, 1, "Saving"), 0);
    EXPECT_TRUE(progress.IsWindowVisible());
    EXPECT_GE(rect_of(progress.m_hWnd).left, 1280);
    int32_t before = -1, cancelled = -1;
    EXPECT_EQ(progress.step_progress(&before, &cancelled), 0);
    EXPECT_EQ(before, 0);
    EXPECT_EQ(cancelled, 0);
    EXPECT_EQ(progress.step_progress(&before, &cancelled), 0);
    EXPECT_EQ(before, 10);
    port::test::click(progress.m_hWnd, IDCANCEL);
    EXPECT_EQ(progress.step_progress(&before, &cancelled), 0);
    EXPECT_EQ(before, 20);
    EXPECT_EQ(cancelled, 1);
    EXPECT_FALSE(progress.IsWindowVisible());
    // Starting again on the same object must clear the flag left by the cancelled run.
    ASSERT_EQ(progress.start_progress(5, 6, 1, 0, "Again"), 0);
    EXPECT_EQ(progress.cancelled(), 0);
    progress.end_progress();
    EXPECT_FALSE(progress.IsWindowVisible());
    progress.DestroyWindow();
}

TEST_F(dialogs_test, the_pointer_in_the_main_window_client_area) {
    POINT p{-1, -1};
    // There is no main window yet, so the call answers 0; here non-zero means success.
    EXPECT_EQ(get_cursor_pos_in_main_window(&p), 0);
    port::afx::CWinApp app("rq7410");
    CNTDialog main(232, nullptr);
    ASSERT_TRUE(main.Create(232, nullptr));
    main.MoveWindow(100, 50, 300, 200);
    app.m_pMainWnd = &main;
    // The point is given in screen coordinates and lies inside the window, which spans 100 to 400
    // across and 50 to 250 down. The answer is relative to the client area, hence the subtraction
    // of its origin.
    display_.input().move(150, 120);
    POINT origin{0, 0};
    ClientToScreen(main.m_hWnd, &origin);
    EXPECT_NE(get_cursor_pos_in_main_window(&p), 0);
    EXPECT_EQ(p.x, 150 - origin.x);
    EXPECT_EQ(p.y, 120 - origin.y);
    EXPECT_EQ(get_cursor_pos_in_main_window(nullptr), 0);
    // Cleared before the window goes, so that the application object does not keep a pointer to
    // it.
    app.m_pMainWnd = nullptr;
    main.DestroyWindow();
}

// Here 0 means that help was found. The lookup goes by control id, so the same request fails
// before a text is set for 1043 and succeeds afterwards; a null request fails without being read.
TEST_F(dialogs_test, context_help_from_an_empty_table_fails) {
    HELPINFO info{};
    info.iCtrlId = 1043;
    EXPECT_NE(handle_context_help(&info), 0);
    EXPECT_NE(handle_context_help(nullptr), 0);
    set_context_help_text(1043, "Dictate");
    EXPECT_EQ(handle_context_help(&info), 0);
}

}  // namespace
}  // namespace seam_test
