// Menus: the handles and their items, the pop-up menu loop (mouse,
// keys, columns, placement), a frame's menu bar, and accelerators.
#include <gmock/gmock.h>

#include "port/controls/menu.h"
#include "port/res/builtin.h"
#include "tests/port/controls/controls_fixture.h"
#include "tests/port/support/port_log_capture.h"

namespace controls_test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// Checks menus from the bare handles up to what a user does with them: items and their states, the
// pop-up loop, a frame's bar and accelerator keys. Each test gets a frame window as owner on the
// first of two monitors, which stand side by side so that placement near their common edge can be
// tried. TrackPopupMenu returns only when its menu has closed, so the input is queued as a batch
// before the call. What the owner was told is then read from a message spy. Most cases are rows of
// a table: a name, a call or script, and the expected answer.
port::test::display_options two_monitors() {
    port::test::display_options o = display_options();
    o.monitors = {{0, 0, 1280, 1024}, {1280, 0, 1280, 1024}};
    return o;
}

// Handles nothing itself, so whatever the frame does with its menu bar comes from DefWindowProc.
LRESULT frame_proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }

// Owns the frame and the menus made through popup(). A sub-menu belongs to the menu it is appended
// to and is not listed separately.
class menus : public controls_fixture {
protected:
    menus() : controls_fixture(two_monitors()) {
        port::register_control_classes();
        WNDCLASS wc{};
        // The class outlives a single test in the same process, so it is registered only when it
        // is not there yet.
        if (!GetClassInfo(HINSTANCE(), "rqframe", &wc)) {
            wc.lpfnWndProc = frame_proc;
            wc.lpszClassName = "rqframe";
            RegisterClass(&wc);
        }
        owner_ = CreateWindowEx(0, "rqframe", "Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 500, 400, HWND(), 0,
                                HINSTANCE(), nullptr);
        SetActiveWindow(owner_);
    }
    ~menus() override {
        // One test destroys the frame itself, so the handle is checked first.
        if (IsWindow(owner_)) DestroyWindow(owner_);
        // A count of -1 means that the handle is already dead. Such a menu is passed over, as
        // destroying it again would be refused.
        for (HMENU m : made_)
            if (GetMenuItemCount(m) >= 0) DestroyMenu(m);
    }
    // Notes the new menu for the destructor. A menu handed over to a window or to another menu is
    // made with CreatePopupMenu directly, since its new owner destroys it.
    HMENU popup() { return made_.emplace_back(CreatePopupMenu()); }
    // The test's menu: Open, a separator, a greyed item, a checked one and a
    // sub-menu of two.
    HMENU sample() {
        // Not made with popup(): appending it with MF_POPUP hands it to m, which takes it along
        // when it is destroyed.
        HMENU sub = CreatePopupMenu();
        AppendMenu(sub, MF_STRING, 201, "&Axial");
        AppendMenu(sub, MF_STRING, 202, "&Sagittal");
        HMENU m = popup();
        // The tab parts the label from the shortcut's text, and & marks the mnemonic. Both remain
        // part of the stored string.
        AppendMenu(m, MF_STRING, 100, "&Open\tCtrl+O");
        AppendMenu(m, MF_SEPARATOR, 0, nullptr);
        AppendMenu(m, MF_STRING | MF_GRAYED, 102, "&Print");
        AppendMenu(m, MF_STRING | MF_CHECKED, 103, "&Invert");
        AppendMenu(m, MF_POPUP, sub, "&Plane");
        return m;
    }
    // The middle of an item of a menu shown with its top-left corner at at.
    static POINT middle(HMENU m, int item, POINT at = {0, 0}) {
        // Before a menu is shown its item rectangles count from the menu's own corner, so at is
        // added to get a screen point. After it has been shown they are screen coordinates
        // already, and at must stay zero.
        RECT r{};
        GetMenuItemRect(HWND(), m, static_cast<UINT>(item), &r);
        return POINT{at.x + (r.left + r.right) / 2, at.y + (r.top + r.bottom) / 2};
    }
    // The commands the owner was posted.
    static std::vector<WPARAM> commands(const port::test::message_spy& spy) {
        std::vector<WPARAM> out;
        // Keeps the order of arrival, so a command that came twice shows up as two entries.
        for (const auto& r : spy.records())
            if (r.message == WM_COMMAND) out.push_back(r.w);
        return out;
    }

    // The frame that menus are shown for and that their messages go to; made active in the
    // constructor.
    HWND owner_;
    // Menus to destroy at the end; may hold handles that are dead by then.
    std::vector<HMENU> made_;
};

TEST_F(menus, items_are_kept_found_by_position_or_command_and_bad_calls_refused) {
    HMENU m = sample();
    HMENU sub = GetSubMenu(m, 4);
    ASSERT_TRUE(sub);
    EXPECT_EQ(GetMenuItemCount(m), 5);
    EXPECT_EQ(GetMenuItemID(m, 0), 100u);
    EXPECT_EQ(GetMenuItemID(m, 1), 0u) << "a separator";
    // A sub-menu has no command of its own. The -1 keeps it apart from the separator's 0.
    EXPECT_EQ(GetMenuItemID(m, 4), static_cast<UINT>(-1)) << "a sub-menu";
    EXPECT_EQ(GetMenuState(m, 103, MF_BYCOMMAND) & MF_CHECKED, static_cast<UINT>(MF_CHECKED));
    // A search by command goes down into sub-menus: 202 is not in m itself. MF_STRING is 0, so the
    // item has no state bits set.
    EXPECT_EQ(GetMenuState(m, 202, MF_BYCOMMAND), static_cast<UINT>(MF_STRING)) << "found in the sub-menu";
    char text[32] = "";
    // Counts the characters without the final null: 5 for "&Open", 1 for the tab and 6 for
    // "Ctrl+O".
    EXPECT_EQ(GetMenuString(m, 0, text, sizeof text, MF_BYPOSITION), 12);
    EXPECT_STREQ(text, "&Open\tCtrl+O");
    // answer is what the call returns, which for checking and enabling is the state before it.
    // state is what the item must show afterwards, looked up by command.
    struct row {
        const char* name;
        std::function<LRESULT()> call;
        LRESULT answer;
        UINT state_of;  // the command whose state follows
        UINT state;
    };
    // The rows share one menu and run in order. The second expects the check that the first one
    // set, and both inserts change the positions checked after the loop.
    const row rows[] = {
        {"check answers the state before", [&] { return CheckMenuItem(m, 100, MF_CHECKED); }, MF_UNCHECKED, 100, MF_CHECKED},
        {"and again", [&] { return CheckMenuItem(m, 100, MF_BYCOMMAND | MF_CHECKED); }, MF_CHECKED, 100, MF_CHECKED},
        {"enable answers the state before", [&] { return EnableMenuItem(m, 2, MF_BYPOSITION | MF_ENABLED); }, MF_GRAYED, 102, 0},
        {"grey in the sub-menu", [&] { return EnableMenuItem(m, 201, MF_GRAYED); }, MF_ENABLED, 201, MF_GRAYED},
        {"insert before a command", [&] { return InsertMenu(m, 103, MF_BYCOMMAND | MF_STRING, 104, "Zoom"); }, TRUE, 104, 0},
        {"insert at the end", [&] { return InsertMenu(m, static_cast<UINT>(-1), MF_BYPOSITION, 105, "Pan"); }, TRUE, 105, 0},
    };
    for (const row& r : rows) {
        EXPECT_EQ(r.call(), r.answer) << r.name;
        // Other bits are masked off, so a row tells only about the check mark and the grey state.
        EXPECT_EQ(GetMenuState(m, r.state_of, MF_BYCOMMAND) & (MF_CHECKED | MF_GRAYED), r.state) << r.name;
    }
    // The order is now 100, separator, 102, 104, 103, sub-menu, 105. 104 went in before 103 at
    // position 3, and 105 at the end is position 6.
    EXPECT_EQ(GetMenuItemID(m, 3), 104u);
    EXPECT_EQ(GetMenuItemID(m, 6), 105u);

    // The radio check moves.
    HMENU radio = popup();
    for (UINT id = 34000; id < 34004; ++id) AppendMenu(radio, MF_STRING, id, "Layout");
    // The choice goes down, up and down again, so that a mark left behind on either side would be
    // found. It ends on 34003, which is checked again after the bad calls.
    for (UINT chosen : {34002u, 34000u, 34003u}) {
        ASSERT_TRUE(CheckMenuRadioItem(radio, 34000, 34003, chosen, MF_BYCOMMAND));
        for (UINT id = 34000; id < 34004; ++id) {
            UINT state = GetMenuState(radio, id, MF_BYCOMMAND);
            // Every item in the range is compared, so exactly one may be checked.
            EXPECT_EQ((state & MF_CHECKED) != 0, id == chosen) << id;
            if (id == chosen) EXPECT_TRUE(state & MFT_RADIOCHECK);
        }
    }

    // Bad calls: refused, a line each, nothing changed.
    port_log_capture log;
    // Each call must fail in three ways at once: the returned value, the last error and one line
    // in the log.
    struct bad {
        const char* name;
        std::function<LRESULT()> call;
        LRESULT answer;
        DWORD error;
    };
    HMENU gone = CreatePopupMenu();
    DestroyMenu(gone);
    // The lambdas put off the calls until the loop, where the error and the log are watched.
    // CheckMenuItem answers its -1 as an unsigned DWORD; the cast through int keeps it -1 in the
    // wider LRESULT.
    const bad bads[] = {
        {"a stale menu", [&] { return AppendMenu(gone, MF_STRING, 1, "x"); }, FALSE, ERROR_INVALID_MENU_HANDLE},
        {"a stale count", [&] { return GetMenuItemCount(gone); }, -1, ERROR_INVALID_MENU_HANDLE},
        {"no such position", [&] { return DeleteMenu(m, 40, MF_BYPOSITION); }, FALSE, ERROR_MENU_ITEM_NOT_FOUND},
        {"no such command", [&] { return RemoveMenu(m, 999, MF_BYCOMMAND); }, FALSE, ERROR_MENU_ITEM_NOT_FOUND},
        {"no item to check", [&] { return static_cast<LRESULT>(static_cast<int>(CheckMenuItem(m, 999, MF_CHECKED))); }, -1,
         ERROR_MENU_ITEM_NOT_FOUND},
        {"a null text", [&] { return AppendMenu(m, MF_STRING, 7, nullptr); }, FALSE, ERROR_INVALID_PARAMETER},
        {"an item the program draws", [&] { return AppendMenu(m, MF_OWNERDRAW, 7, "x"); }, FALSE, ERROR_INVALID_PARAMETER},
        {"a menu inside itself", [&] { return AppendMenu(sub, MF_POPUP, m, "loop"); }, FALSE, ERROR_INVALID_PARAMETER},
        {"a stale sub-menu", [&] { return AppendMenu(m, MF_POPUP, gone, "gone"); }, FALSE, ERROR_INVALID_MENU_HANDLE},
        {"a radio item outside its range", [&] { return CheckMenuRadioItem(radio, 34000, 34001, 34003, MF_BYCOMMAND); }, FALSE,
         ERROR_INVALID_PARAMETER},
    };
    for (const bad& b : bads) {
        // Clears the error of the row before, so that a call that sets none cannot pass with an
        // old one.
        SetLastError(0);
        // Counted anew for each row, because the log keeps the lines of the earlier ones.
        int lines = log.count("port::");
        EXPECT_EQ(b.call(), b.answer) << b.name;
        EXPECT_EQ(GetLastError(), b.error) << b.name;
        EXPECT_EQ(log.count("port::"), lines + 1) << b.name;
    }
    // Five items from sample() and the two inserted ones: no refused call added or removed any.
    EXPECT_EQ(GetMenuItemCount(m), 7);
    EXPECT_EQ(GetMenuItemCount(sub), 2);
    EXPECT_TRUE(GetMenuState(radio, 34003, MF_BYCOMMAND) & MF_CHECKED);

    // RemoveMenu hands a sub-menu back; DeleteMenu destroys it.
    ASSERT_TRUE(RemoveMenu(m, 4, MF_BYPOSITION));
    EXPECT_EQ(GetMenuItemCount(sub), 2);
    ASSERT_TRUE(AppendMenu(m, MF_POPUP, sub, "&Plane"));
    ASSERT_TRUE(DeleteMenu(m, 6, MF_BYPOSITION));
    EXPECT_EQ(GetMenuItemCount(sub), -1);
}

TEST_F(menus, the_pointer_and_the_keys_pick_items_and_the_owner_hears_of_it) {
    HMENU m = sample();
    HMENU sub = GetSubMenu(m, 4);
    const POINT at{300, 200};
    // Where the items will be (the menu has not shown yet).
    const POINT open = middle(m, 0, at), greyed = middle(m, 2, at), checked = middle(m, 3, at), plane = middle(m, 4, at);
    // script queues the user's input, and answer is the picked command, or 0 when the menu closes
    // without one.
    struct row {
        const char* name;
        UINT flags;
        std::function<void(port::test::input_script&)> script;
        UINT answer;  // with TPM_RETURNCMD, else what is posted
    };
    auto click = [](POINT p) {
        // The point is captured by value, since the returned lambda is called long after click has
        // ended. keys does the same with its list.
        return [p](port::test::input_script& in) { in.move(p.x, p.y).click(port::test::button::left); };
    };
    auto keys = [](std::vector<UINT> vks) {
        return [vks](port::test::input_script& in) {
            for (UINT vk : vks) in.key(vk);
        };
    };
    // Some paths: three times Down goes to 100, past the separator to the greyed 102, then to 103.
    // Right opens the sub-menu with its first item chosen, so one Down gives 202. Opened by the
    // pointer no item is chosen yet, so one Down gives 201. Scripts that should pick nothing
    // inside the menu end with Esc; otherwise the loop would go on waiting.
    const row rows[] = {
        {"a click on the first item", 0, click(open), 100},
        {"with TPM_RETURNCMD", TPM_RETURNCMD, click(open), 100},
        {"a click on the checked item", TPM_RETURNCMD, click(checked), 103},
        {"Esc", TPM_RETURNCMD, keys({VK_ESCAPE}), 0},
        {"a click outside", TPM_RETURNCMD, click(POINT{at.x - 50, at.y - 50}), 0},
        {"a greyed item never picks", TPM_RETURNCMD,
         [&](port::test::input_script& in) {
             // Neither the click nor Enter on the greyed item may close the menu; Esc does, and
             // the answer is 0.
             click(greyed)(in);
             in.key(VK_RETURN).key(VK_ESCAPE);
         },
         0},
        {"Down passes the separator", TPM_RETURNCMD, keys({VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN}), 103},
        {"Up goes round to the last; Enter opens it", TPM_RETURNCMD, keys({VK_UP, VK_LEFT, VK_RETURN, VK_RETURN}), 201},
        {"a mnemonic", TPM_RETURNCMD, [](port::test::input_script& in) { in.text("i"); }, 103},
        {"Right opens the sub-menu", TPM_RETURNCMD, keys({VK_UP, VK_RIGHT, VK_DOWN, VK_RETURN}), 202},
        {"Left closes it again", TPM_RETURNCMD, keys({VK_UP, VK_RIGHT, VK_LEFT, VK_UP, VK_RETURN}), 103},
        {"the pointer opens it", TPM_RETURNCMD,
         [&](port::test::input_script& in) {
             // The second move, one pixel on, keeps the pointer over the item that opens the
             // sub-menu.
             in.move(plane.x, plane.y).move(plane.x + 1, plane.y).key(VK_DOWN).key(VK_RETURN);
         },
         201},
        {"the right button without TPM_RIGHTBUTTON", TPM_RETURNCMD,
         [&](port::test::input_script& in) { in.move(open.x, open.y).click(port::test::button::right).key(VK_ESCAPE); },
         0},
        {"the right button with it", TPM_RETURNCMD | TPM_RIGHTBUTTON,
         [&](port::test::input_script& in) { in.move(open.x, open.y).click(port::test::button::right); },
         100},
    };
    for (const row& r : rows) {
        port::test::message_spy spy(owner_, {WM_COMMAND, WM_INITMENUPOPUP, WM_LBUTTONDOWN});
        auto in = display_.input();
        // From here on the input is only queued. The menu's own loop takes it once TrackPopupMenu
        // runs.
        in.batch();
        r.script(in);
        BOOL answer = TrackPopupMenu(m, TPM_LEFTALIGN | r.flags, at.x, at.y, 0, owner_, nullptr);
        // The command is posted, not sent, so the messages must be pumped before the spy is asked
        // for it.
        port::test::input_script::pump();
        if (r.flags & TPM_RETURNCMD) {
            EXPECT_EQ(static_cast<UINT>(answer), r.answer) << r.name;
            // With TPM_RETURNCMD the command is the return value, and the owner must not get it a
            // second time.
            EXPECT_TRUE(commands(spy).empty()) << r.name;
        } else {
            EXPECT_TRUE(answer) << r.name;
            // The high word 0 marks a command from a menu; accelerators put 1 there.
            EXPECT_THAT(commands(spy), ElementsAre(MAKEWPARAM(static_cast<int>(r.answer), 0))) << r.name;
        }
        auto records = spy.records();
        ASSERT_FALSE(records.empty()) << r.name;
        // The owner hears of the menu before anything else, which is its chance to bring the items
        // up to date.
        EXPECT_EQ(records[0].message, static_cast<UINT>(WM_INITMENUPOPUP)) << r.name;
        EXPECT_EQ(static_cast<HMENU>(records[0].w), m) << r.name;
        for (const auto& rec : records) EXPECT_NE(rec.message, static_cast<UINT>(WM_LBUTTONDOWN)) << "a click outside is not passed on";
        // The menu takes the mouse while it is open and must give it back however it was closed.
        EXPECT_EQ(GetCapture(), HWND()) << r.name;
    }
    // The sub-menu was told of before it showed.
    port::test::message_spy spy(owner_, {WM_INITMENUPOPUP});
    // Up chooses the last item and Right opens its sub-menu. The first Esc closes the sub-menu
    // only, the second the menu.
    display_.input().batch().key(VK_UP).key(VK_RIGHT).key(VK_ESCAPE).key(VK_ESCAPE);
    EXPECT_EQ(TrackPopupMenu(m, TPM_RETURNCMD | TPM_NONOTIFY, at.x, at.y, 0, owner_, nullptr), 0);
    EXPECT_TRUE(spy.records().empty()) << "TPM_NONOTIFY tells nothing";
    display_.input().batch().key(VK_UP).key(VK_RIGHT).key(VK_ESCAPE).key(VK_ESCAPE);
    TrackPopupMenu(m, TPM_RETURNCMD, at.x, at.y, 0, owner_, nullptr);
    auto told = spy.records();
    // One message for the menu itself and one for its sub-menu.
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(static_cast<HMENU>(told[1].w), sub);
    EXPECT_EQ(LOWORD(static_cast<uintptr_t>(told[1].l)), 4) << "its place in the menu it comes from";
}

TEST_F(menus, columns_check_pictures_and_the_monitor_shape_a_menu) {
    // MF_MENUBARBREAK puts item k at the top of the second column.
    HMENU m = popup();
    // Items 0 to 6 fill the first column and 7 to 11 the second.
    const int k = 7;
    for (int i = 0; i < 12; ++i)
        AppendMenu(m, MF_STRING | (i == k ? MF_MENUBARBREAK : 0), static_cast<UINT_PTR>(25000 + i), "Preset");
    // Esc closes the menu at once. It is shown only to be laid out, and its item rectangles can
    // still be read afterwards.
    display_.input().batch().key(VK_ESCAPE);
    TrackPopupMenu(m, TPM_RETURNCMD, 100, 100, 0, owner_, nullptr);
    RECT first{}, top2{}, next2{};
    GetMenuItemRect(HWND(), m, 0, &first);
    GetMenuItemRect(HWND(), m, k, &top2);
    GetMenuItemRect(HWND(), m, k + 1, &next2);
    EXPECT_EQ(top2.top, first.top);
    // Strictly greater: the bar between the columns takes some room.
    EXPECT_GT(top2.left, first.right);
    EXPECT_EQ(next2.top, top2.bottom);
    EXPECT_EQ(first.bottom - first.top, GetSystemMetrics(SM_CYMENU));
    // Right goes to the same row of the next column, Left back.
    display_.input().batch().key(VK_DOWN).key(VK_DOWN).key(VK_RIGHT).key(VK_RETURN);
    // Down twice chooses item 1, and Right goes to the second row of the next column, item 7 + 1 =
    // 8, so the answer is 25008.
    EXPECT_EQ(TrackPopupMenu(m, TPM_RETURNCMD, 100, 100, 0, owner_, nullptr), 25000 + k + 1);
    display_.input().batch().key(VK_DOWN).key(VK_RIGHT).key(VK_LEFT).key(VK_RETURN);
    // Item 0, then item 7 at the top of the next column, then back to item 0.
    EXPECT_EQ(TrackPopupMenu(m, TPM_RETURNCMD, 100, 100, 0, owner_, nullptr), 25000);

    // The check column widens to the widest item picture.
    HMENU plain = popup(), pictured = popup();
    AppendMenu(plain, MF_STRING, 1, "Up");
    AppendMenu(pictured, MF_STRING, 1, "Up");
    HDC screen = GetDC(HWND());
    HBITMAP wide = CreateCompatibleBitmap(screen, 40, 16);
    ReleaseDC(HWND(), screen);
    // Only the picture for the checked state is given, and the item is not checked. The column
    // must make room for it all the same.
    SetMenuItemBitmaps(pictured, 0, MF_BYPOSITION, HBITMAP(), wide);
    RECT a{}, b{};
    GetMenuItemRect(HWND(), plain, 0, &a);
    GetMenuItemRect(HWND(), pictured, 0, &b);
    // A picture needs its width plus 4 pixels, where the plain check column takes 16. So the item
    // grows by 40 + 4 - 16 = 28.
    EXPECT_EQ((b.right - b.left) - (a.right - a.left), 40 + 4 - 16);
    EXPECT_EQ(b.bottom - b.top, GetSystemMetrics(SM_CYMENU));
    // The menu does not own its pictures, so the test deletes them itself.
    DeleteObject(wide);
    // A picture taller than an item makes its item taller, a pixel above
    // and below, and leaves the others as they were.
    HMENU tall_pictures = popup();
    AppendMenu(tall_pictures, MF_STRING, 1, "Up");
    AppendMenu(tall_pictures, MF_STRING, 2, "Down");
    screen = GetDC(HWND());
    HBITMAP square = CreateCompatibleBitmap(screen, 40, 40);
    ReleaseDC(HWND(), screen);
    SetMenuItemBitmaps(tall_pictures, 0, MF_BYPOSITION, square, square);
    RECT up{}, down{};
    GetMenuItemRect(HWND(), tall_pictures, 0, &up);
    GetMenuItemRect(HWND(), tall_pictures, 1, &down);
    // The picture's 40 pixels and one more above and below.
    EXPECT_EQ(up.bottom - up.top, 42);
    EXPECT_EQ(down.top, up.bottom);
    EXPECT_EQ(down.bottom - down.top, GetSystemMetrics(SM_CYMENU));
    DeleteObject(square);

    // 1024 / SM_CYMENU - 3 items fit a 1024-high monitor in one column; a
    // menu near an edge moves onto its point's monitor and never scrolls.
    HMENU tall = popup();
    // With items 20 pixels high this is 51 - 3 = 48 items, or 960 pixels: nearly the whole
    // monitor, but still one column.
    int fit = 1024 / GetSystemMetrics(SM_CYMENU) - 3;
    for (int i = 0; i < fit; ++i) AppendMenu(tall, MF_STRING, static_cast<UINT_PTR>(4000 + i), "Series");
    struct row {
        POINT at;
        RECT monitor;
    };
    // The first point is too low for so tall a menu, so it must move up. The second is 5 pixels
    // from the right edge of the first monitor and must not run over onto the second. The third is
    // in the far corner of the second monitor.
    const row rows[] = {{{200, 900}, {0, 0, 1280, 1024}}, {{1275, 10}, {0, 0, 1280, 1024}}, {{2550, 1000}, {1280, 0, 2560, 1024}}};
    for (const row& r : rows) {
        display_.input().batch().key(VK_ESCAPE);
        TrackPopupMenu(tall, TPM_RETURNCMD, r.at.x, r.at.y, 0, owner_, nullptr);
        RECT top{}, last{};
        GetMenuItemRect(HWND(), tall, 0, &top);
        GetMenuItemRect(HWND(), tall, static_cast<UINT>(fit - 1), &last);
        // Equal left edges for the first and the last item mean that the menu did not break into
        // columns.
        EXPECT_EQ(top.left, last.left) << "one column";
        EXPECT_GE(top.top, r.monitor.top);
        EXPECT_LE(last.bottom, r.monitor.bottom);
        EXPECT_GE(top.left, r.monitor.left);
        EXPECT_LE(top.right, r.monitor.right);
    }
    // Centred on the point.
    display_.input().batch().key(VK_ESCAPE);
    TrackPopupMenu(plain, TPM_CENTERALIGN | TPM_RETURNCMD, 600, 300, 0, owner_, nullptr);
    GetMenuItemRect(HWND(), plain, 0, &a);
    // One pixel of play, because halving an odd width rounds.
    EXPECT_NEAR((a.left + a.right) / 2, 600, 1);
}

TEST_F(menus, a_frame_menu_bar_opens_by_click_alt_or_f10) {
    HMENU bar = CreateMenu();
    // None of the three menus is made with popup(): the bar takes the two pop-ups, and SetMenu
    // gives the bar to the window.
    HMENU file = CreatePopupMenu(), view = CreatePopupMenu();
    AppendMenu(file, MF_STRING, 100, "&Open");
    AppendMenu(file, MF_STRING, 101, "E&xit");
    AppendMenu(view, MF_STRING, 200, "&Toolbar");
    AppendMenu(view, MF_STRING, 201, "&Status bar");
    AppendMenu(bar, MF_POPUP, file, "&File");
    AppendMenu(bar, MF_POPUP, view, "&View");
    POINT before{0, 0};
    // The client's top-left corner on the screen, taken before and after SetMenu. The difference
    // is the height that the bar takes from the client.
    ClientToScreen(owner_, &before);
    ASSERT_TRUE(SetMenu(owner_, bar));
    EXPECT_EQ(GetMenu(owner_), bar);
    POINT after{0, 0};
    ClientToScreen(owner_, &after);
    EXPECT_EQ(after.y - before.y, GetSystemMetrics(SM_CYMENU)) << "the bar takes a row of the frame";
    RECT file_item{}, view_item{};
    // With the owner given, the rectangle of a bar item is in screen coordinates, so it can be
    // compared with after and used for the pointer.
    ASSERT_TRUE(GetMenuItemRect(owner_, bar, 0, &file_item));
    GetMenuItemRect(owner_, bar, 1, &view_item);
    EXPECT_EQ(file_item.bottom, after.y);
    EXPECT_EQ(view_item.left, file_item.right);
    POINT on_file{(file_item.left + file_item.right) / 2, (file_item.top + file_item.bottom) / 2};
    // The frame must report the bar as its menu, not as caption or client area, for a click there
    // to open anything.
    EXPECT_EQ(SendMessage(owner_, WM_NCHITTEST, 0, MAKELPARAM(on_file.x, on_file.y)), HTMENU);

    struct row {
        const char* name;
        std::function<void(port::test::input_script&)> script;
        UINT command;
    };
    // The File menu has not been shown, so its item is worked out from where it will drop: the
    // bottom-left corner of File on the bar.
    POINT exit_item = middle(file, 1, POINT{file_item.left, file_item.bottom});
    // F10 or Alt alone chooses File without opening it. Right then goes to View, and Down opens
    // the menu with its first item chosen, so Enter gives 200. Alt+V opens View at once with its
    // first item chosen, and Down goes on to 201. In the last row the first Esc closes the menu
    // and the second leaves the bar, so Enter finds nothing to pick.
    const row rows[] = {
        {"a click on the bar, then on an item",
         [&](port::test::input_script& in) {
             in.move(on_file.x, on_file.y).click(port::test::button::left).move(exit_item.x, exit_item.y).click(port::test::button::left);
         },
         101},
        {"F10, Right, Down, Enter", [](port::test::input_script& in) { in.key(VK_F10).key(VK_RIGHT).key(VK_DOWN).key(VK_RETURN); }, 200},
        {"Alt alone, then Down and Enter", [](port::test::input_script& in) { in.key(VK_MENU).key(VK_DOWN).key(VK_RETURN); }, 100},
        {"Alt with a mnemonic", [](port::test::input_script& in) { in.key_down(VK_MENU).key('V').key_up(VK_MENU).key(VK_DOWN).key(VK_RETURN); }, 201},
        {"Right along the bar with a menu open", [](port::test::input_script& in) { in.key(VK_F10).key(VK_DOWN).key(VK_RIGHT).key(VK_RETURN); }, 200},
        {"Esc twice closes it", [](port::test::input_script& in) { in.key(VK_F10).key(VK_DOWN).key(VK_ESCAPE).key(VK_ESCAPE).key(VK_RETURN); }, 0},
    };
    for (const row& r : rows) {
        // Each row starts from the same state, whatever the row before did to the active window
        // and the focus.
        SetActiveWindow(owner_);
        SetFocus(owner_);
        port::test::message_spy spy(owner_, {WM_COMMAND});
        auto in = display_.input();
        in.batch();
        r.script(in);
        // No call here runs a menu loop of its own, so the batch is played explicitly; the frame
        // opens its menus in answer to it.
        in.run();
        if (r.command)
            EXPECT_THAT(commands(spy), ElementsAre(MAKEWPARAM(static_cast<int>(r.command), 0))) << r.name;
        else
            EXPECT_TRUE(commands(spy).empty()) << r.name;
        EXPECT_EQ(GetCapture(), HWND()) << r.name;
    }
    // The bar goes with its window.
    DestroyWindow(owner_);
    // The bar's pop-ups go with it, at every depth: View was reached only through the bar.
    EXPECT_EQ(GetMenuItemCount(bar), -1);
    EXPECT_EQ(GetMenuItemCount(view), -1);
    // A window made with a menu that is not one is refused.
    port_log_capture log;
    // bar is a dead handle by now, so no window may be made with it.
    EXPECT_FALSE(CreateWindowEx(0, "rqframe", "", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, HWND(), bar, HINSTANCE(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_MENU_HANDLE));
}

TEST_F(menus, accelerators_match_their_keys_exactly_and_become_commands) {
    // Entries with FVIRTKEY name a key and the exact modifiers to be held. The last one names a
    // character, for which case counts.
    const ACCEL entries[] = {
        {FVIRTKEY | FSHIFT, VK_LEFT, 33808},
        {FVIRTKEY, VK_F2, 33797},
        {FVIRTKEY | FCONTROL, 'A', 32800},
        {FVIRTKEY | FALT, 'X', 32801},
        {0, 'q', 40000},
    };
    HACCEL table = CreateAcceleratorTable(entries, 5);
    ASSERT_TRUE(table);
    // held lists the modifiers pressed before the message is tried.
    struct row {
        const char* name;
        std::vector<UINT> held;
        UINT message;
        WPARAM key;
        UINT command;  // 0: not an accelerator
    };
    // A modifier too many refuses a match just as one too few does: Ctrl+Shift+Left is not
    // Shift+Left. Keys pressed with Alt come as WM_SYSKEYDOWN. The entry for q answers to WM_CHAR
    // only, so the Q key going down does not match.
    const row rows[] = {
        {"Shift+Left", {VK_SHIFT}, WM_KEYDOWN, VK_LEFT, 33808},
        {"Left alone", {}, WM_KEYDOWN, VK_LEFT, 0},
        {"Ctrl+Shift+Left", {VK_CONTROL, VK_SHIFT}, WM_KEYDOWN, VK_LEFT, 0},
        {"F2", {}, WM_KEYDOWN, VK_F2, 33797},
        {"Shift+F2", {VK_SHIFT}, WM_KEYDOWN, VK_F2, 0},
        {"Ctrl+A", {VK_CONTROL}, WM_KEYDOWN, 'A', 32800},
        {"Alt+X", {VK_MENU}, WM_SYSKEYDOWN, 'X', 32801},
        {"a key going up", {}, WM_KEYUP, VK_F2, 0},
        {"the character q", {}, WM_CHAR, 'q', 40000},
        {"q as a key", {}, WM_KEYDOWN, 'Q', 0},
        {"the character Q", {VK_SHIFT}, WM_CHAR, 'Q', 0},
    };
    SetFocus(owner_);
    for (const row& r : rows) {
        // The modifiers are really pressed on the display, since a message carries only its own
        // key and the others are read from the keyboard's state.
        for (UINT vk : r.held) display_.input().key_down(vk);
        port::test::message_spy spy(owner_, {WM_COMMAND});
        // Built by hand and not taken from the queue, so each row tries exactly one message.
        MSG m{owner_, r.message, r.key, 0, 0, POINT{0, 0}};
        EXPECT_EQ(TranslateAccelerator(owner_, table, &m), r.command ? 1 : 0) << r.name;
        // The high word 1 tells the window that the command came from an accelerator.
        if (r.command)
            EXPECT_THAT(commands(spy), ElementsAre(MAKEWPARAM(static_cast<int>(r.command), 1))) << r.name;
        else
            EXPECT_TRUE(commands(spy).empty()) << r.name;
        // Released before the next row, whose exact match would otherwise fail.
        for (UINT vk : r.held) display_.input().key_up(vk);
    }
    // A stale table or window does nothing; tables the module loaded stay.
    port_log_capture log;
    // F2 without modifiers is in the table, so only the bad window or table can be the reason for
    // a 0 below.
    MSG f2{owner_, WM_KEYDOWN, VK_F2, 0, 0, POINT{0, 0}};
    EXPECT_EQ(TranslateAccelerator(HWND(0x7777u), table, &f2), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    ASSERT_TRUE(DestroyAcceleratorTable(table));
    EXPECT_EQ(TranslateAccelerator(owner_, table, &f2), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ACCEL_HANDLE));
    EXPECT_FALSE(DestroyAcceleratorTable(table));
    EXPECT_FALSE(CreateAcceleratorTable(entries, 0));
    // One line each for the unknown window, the destroyed table, its second destruction and the
    // table without entries. The calls that succeeded add none.
    EXPECT_EQ(log.count("port::"), 4);
}

}  // namespace
}  // namespace controls_test
