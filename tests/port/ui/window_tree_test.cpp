// The window tree: message order of create, show, move, size and destroy,
// destroying from handlers, z-order, geometry, texts, long values and bad
// handles.
#include <gmock/gmock.h>

#include <atomic>
#include <future>
#include <thread>

#include "port/ui/ui_internal.h"
#include "tests/port/ui/ui_fixture.h"

namespace ui_test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Checks the window tree by recording messages with a spy and by asking for handles, order,
// rectangles and error codes after each call. Where a test has a list of steps, they act in turn
// on the same windows, so a step starts from the state the previous one left, and the spy is
// cleared before each. Recorded messages are turned into short strings, which makes a whole
// sequence comparable at once. Some tests bring in a second thread and hand over with promises, an
// atomic flag or a join.
class window_tree : public ui_fixture {};

// The spy keeps only these messages, so the expected sequences leave out any others. A message
// added here also needs a case in message_name, or it is spelled as a question mark.
const std::vector<UINT> order_messages = {WM_NCCREATE,          WM_CREATE,           WM_SIZE,    WM_MOVE,
                                          WM_SHOWWINDOW,        WM_WINDOWPOSCHANGING, WM_DESTROY, WM_NCDESTROY,
                                          WM_WINDOWPOSCHANGED};

const char* message_name(UINT m) {
    switch (m) {
    case WM_NCCREATE: return "NCCREATE";
    case WM_CREATE: return "CREATE";
    case WM_SIZE: return "SIZE";
    case WM_MOVE: return "MOVE";
    case WM_SHOWWINDOW: return "SHOWWINDOW";
    case WM_WINDOWPOSCHANGING: return "POSCHANGING";
    case WM_WINDOWPOSCHANGED: return "POSCHANGED";
    case WM_DESTROY: return "DESTROY";
    case WM_NCDESTROY: return "NCDESTROY";
    default: return "?";
    }
}

// A parent with two children and a grandchild, whose windows the spy names.
struct family {
    HWND p, c1, c2, g;
    // Looks at the four members first and then in extra. The handles are compared when the records
    // are spelled, so a member must be assigned by then, though not yet when its messages arrive.
    std::string name(HWND h, const std::map<uint32_t, std::string>& extra) const {
        if (h == p) return "P";
        if (h == c1) return "C1";
        if (h == c2) return "C2";
        if (h == g) return "G";
        auto it = extra.find(h.id());
        return it == extra.end() ? "?" : it->second;
    }
};

std::vector<std::string> spelled(const port::test::message_spy& spy, const family& f,
                                 const std::map<uint32_t, std::string>& extra = {}) {
    std::vector<std::string> out;
    for (const auto& r : spy.records()) {
        std::string what = f.name(r.hwnd, extra) + " " + message_name(r.message);
        // The wParam of WM_SHOWWINDOW tells showing from hiding.
        if (r.message == WM_SHOWWINDOW) what += r.w ? "(1)" : "(0)";
        // Both messages pack two numbers into lParam: width and height for WM_SIZE, x and y for
        // WM_MOVE, low half first.
        if (r.message == WM_SIZE || r.message == WM_MOVE)
            what += "(" + std::to_string(GET_X_LPARAM(r.l)) + "," + std::to_string(GET_Y_LPARAM(r.l)) + ")";
        out.push_back(what);
    }
    return out;
}

TEST_F(window_tree, message_order_of_create_show_move_size_and_destroy) {
    // Starts with null handles, so members whose window is not made yet match no record.
    family f{};
    // Set up before the first window exists, because a handler or spy bound to one window could
    // not see its creation messages.
    port::test::message_spy spy(HWND(), order_messages);
    // Hidden at creation, so the sequence ends with the size and the place. The visible child
    // below adds the show message and the position pair.
    f.p = make_window(WS_POPUP, 10, 20, 300, 200);
    EXPECT_THAT(spelled(spy, f, {{f.p.id(), "P"}}),
                ElementsAre("P NCCREATE", "P CREATE", "P SIZE(300,200)", "P MOVE(10,20)"));
    spy.clear();
    f.c1 = make_window(WS_CHILD | WS_VISIBLE, 1, 2, 30, 40, f.p, 1);
    EXPECT_THAT(spelled(spy, f),
                ElementsAre("C1 NCCREATE", "C1 CREATE", "C1 SIZE(30,40)", "C1 MOVE(1,2)", "C1 SHOWWINDOW(1)",
                            "C1 POSCHANGING", "C1 POSCHANGED"));
    f.c2 = make_window(WS_CHILD | WS_VISIBLE, 50, 2, 30, 40, f.p, 2);
    f.g = make_window(WS_CHILD | WS_VISIBLE, 0, 0, 5, 5, f.c1, 3);

    struct step {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> expected;
    };
    // In the destroy step the visible parent is hidden first, which gives the position pair.
    // WM_DESTROY then runs from the top down, P, C1, G, C2, while WM_NCDESTROY reaches each window
    // after its children: G before C1, and P last.
    const step steps[] = {
        {"show", [&] { ShowWindow(f.p, SW_SHOW); }, {"P SHOWWINDOW(1)", "P POSCHANGING", "P POSCHANGED"}},
        {"show again sends nothing", [&] { ShowWindow(f.p, SW_SHOWNA); }, {}},
        {"move", [&] { SetWindowPos(f.c2, HWND(), 60, 7, 0, 0, SWP_NOSIZE | SWP_NOZORDER); },
         {"C2 POSCHANGING", "C2 POSCHANGED", "C2 MOVE(60,7)"}},
        {"size", [&] { SetWindowPos(f.c2, HWND(), 0, 0, 31, 41, SWP_NOMOVE | SWP_NOZORDER); },
         {"C2 POSCHANGING", "C2 POSCHANGED", "C2 SIZE(31,41)"}},
        {"move and size", [&] { MoveWindow(f.c2, 1, 1, 2, 2, TRUE); },
         {"C2 POSCHANGING", "C2 POSCHANGED", "C2 MOVE(1,1)", "C2 SIZE(2,2)"}},
        {"hide", [&] { ShowWindow(f.c2, SW_HIDE); }, {"C2 SHOWWINDOW(0)", "C2 POSCHANGING", "C2 POSCHANGED"}},
        {"destroy",
         [&] { DestroyWindow(f.p); },
         {"P POSCHANGING", "P POSCHANGED", "P DESTROY", "C1 DESTROY", "G DESTROY", "C2 DESTROY", "G NCDESTROY",
          "C1 NCDESTROY", "C2 NCDESTROY", "P NCDESTROY"}},
    };
    for (const step& s : steps) {
        SCOPED_TRACE(s.what);
        spy.clear();
        s.act();
        EXPECT_THAT(spelled(spy, f), ElementsAreArray(s.expected));
    }
    // Only the parent was destroyed by call; the others must have gone with it.
    for (HWND h : {f.p, f.c1, f.c2, f.g}) EXPECT_FALSE(IsWindow(h));
}

TEST_F(window_tree, parents_hear_of_children_made_destroyed_and_pressed_unless_a_child_says_no) {
    // Filled as the windows are made. Records are spelled after a step is over, so a window
    // created in that step already has its name, even though its messages came before the entry.
    std::map<uint32_t, std::string> names;
    port::test::message_spy spy(HWND(), {WM_CREATE, WM_DESTROY, WM_PARENTNOTIFY});
    auto spell = [&] {
        std::vector<std::string> out;
        for (const auto& r : spy.records()) {
            std::string what = names[r.hwnd.id()];
            if (r.message == WM_CREATE) what += " CREATE";
            if (r.message == WM_DESTROY) what += " DESTROY";
            if (r.message == WM_PARENTNOTIFY) {
                // The low word of wParam names the event. For a press, lParam holds a point; for
                // creation and destruction the high word of wParam holds the child's id and lParam
                // its handle.
                UINT event = LOWORD(r.w);
                if (event == WM_LBUTTONDOWN)
                    what += " NOTIFY(press " + std::to_string(GET_X_LPARAM(r.l)) + "," +
                            std::to_string(GET_Y_LPARAM(r.l)) + ")";
                else
                    what += std::string(event == WM_CREATE ? " NOTIFY(create " : " NOTIFY(destroy ") +
                            std::to_string(HIWORD(r.w)) + " " + names[static_cast<uint32_t>(r.l)] + ")";
            }
            out.push_back(what);
        }
        return out;
    };
    HWND p = make_window(WS_POPUP | WS_VISIBLE, 100, 100, 300, 200);
    names[p.id()] = "P";
    // Assigned inside the steps through the reference captures, so the steps only work in the
    // order listed.
    HWND c, g, quiet;
    // Enters the name and returns the handle, so it can wrap a creating call.
    auto made = [&](HWND h, const char* name) {
        names[h.id()] = name;
        return h;
    };
    struct step {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> heard;
    };
    // An ancestor hears of its own direct child on the path, so a new G is reported to C as 8 G
    // and to P as 7 C. The press at screen (120,118) is (20,18) in P, whose origin is (100,100),
    // and (10,8) in C, which sits at (10,10) inside P.
    const step steps[] = {
        {"a child made", [&] { c = made(make_window(WS_CHILD | WS_VISIBLE, 10, 10, 100, 80, p, 7), "C"); },
         {"C CREATE", "P NOTIFY(create 7 C)"}},
        {"a grandchild made: each ancestor hears of its own child",
         [&] { g = made(make_window(WS_CHILD | WS_VISIBLE, 5, 5, 20, 20, c, 8), "G"); },
         {"G CREATE", "C NOTIFY(create 8 G)", "P NOTIFY(create 7 C)"}},
        {"a press on the grandchild: each hears it in its own client coordinates",
         [&] { display_.input().move(120, 118).click(port::test::button::left); },
         {"C NOTIFY(press 10,8)", "P NOTIFY(press 20,18)"}},
        {"a child with WS_EX_NOPARENTNOTIFY made",
         [&] {
             // On the screen this child covers (250,110) to (300,160), so the press at (260,120)
             // in the next step lands in it and must reach nobody as a notice.
             quiet = made(CreateWindowEx(WS_EX_NOPARENTNOTIFY, test_class, "", WS_CHILD | WS_VISIBLE, 150, 10, 50, 50,
                                         p, HMENU(9), HINSTANCE(), nullptr),
                          "Q");
         },
         {"Q CREATE"}},
        {"pressed", [&] { display_.input().move(260, 120).click(port::test::button::left); }, {}},
        {"destroyed", [&] { DestroyWindow(quiet); }, {"Q DESTROY"}},
        {"the grandchild destroyed: heard before it goes",
         [&] { DestroyWindow(g); },
         {"C NOTIFY(destroy 8 G)", "P NOTIFY(destroy 7 C)", "G DESTROY"}},
        {"the parent destroyed: its children go unannounced", [&] { DestroyWindow(p); },
         {"P DESTROY", "C DESTROY"}},
    };
    for (const step& s : steps) {
        SCOPED_TRACE(s.what);
        spy.clear();
        s.act();
        EXPECT_THAT(spell(), ElementsAreArray(s.heard));
    }
}

// Answers WM_GETMINMAXINFO with 150 x 100 to 400 x 300, and notes the
// messages of creation.
std::vector<UINT> g_creation;
// Notes go to a global list, since a plain window procedure can capture nothing. Only the two
// track sizes are overwritten; the other fields keep what the caller put in.
LRESULT CALLBACK_limited_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_GETMINMAXINFO || m == WM_NCCREATE || m == WM_CREATE) g_creation.push_back(m);
    if (m == WM_GETMINMAXINFO) {
        auto* mm = reinterpret_cast<MINMAXINFO*>(l);
        mm->ptMinTrackSize = POINT{150, 100};
        mm->ptMaxTrackSize = POINT{400, 300};
        return 0;
    }
    return DefWindowProc(h, m, w, l);
}

TEST_F(window_tree, a_window_of_a_sizing_kind_asks_its_sizes_first_and_is_made_within_them) {
    WNDCLASS wc{};
    // The class outlives the test in the process, so it is registered only when a lookup does not
    // find it.
    if (!GetClassInfo(HINSTANCE(), "rq limited window", &wc)) {
        wc.lpfnWndProc = CALLBACK_limited_proc;
        wc.lpszClassName = "rq limited window";
        RegisterClass(&wc);
    }
    HWND parent = make_window(WS_POPUP, 0, 0, 500, 400);
    struct row {
        const char* what;
        DWORD style;
        SIZE asked, made;
        bool asks;
    };
    // Each dimension is held within the limits by itself: the sizing child asks for 50 by 350 and
    // becomes 150 wide, raised to the minimum, and 300 high, cut to the maximum. Windows without a
    // sizing frame are not asked and keep their size even outside the limits.
    const row rows[] = {
        {"overlapped, small", WS_OVERLAPPEDWINDOW, {50, 50}, {150, 100}, true},
        {"sizing pop-up, large", WS_POPUP | WS_THICKFRAME, {500, 500}, {400, 300}, true},
        {"sizing child", WS_CHILD | WS_THICKFRAME, {50, 350}, {150, 300}, true},
        {"plain pop-up", WS_POPUP | WS_CAPTION, {50, 50}, {50, 50}, false},
        {"plain child", WS_CHILD, {500, 500}, {500, 500}, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // The list is shared by the rows, so each starts it empty before its window is created.
        g_creation.clear();
        HWND h = CreateWindowEx(0, "rq limited window", "", r.style, 10, 10, r.asked.cx, r.asked.cy,
                                (r.style & WS_CHILD) ? parent : HWND(), HMENU(), HINSTANCE(), nullptr);
        ASSERT_TRUE(h);
        RECT got;
        GetWindowRect(h, &got);
        EXPECT_EQ(got.right - got.left, r.made.cx);
        EXPECT_EQ(got.bottom - got.top, r.made.cy);
        // The question about sizes must come before WM_NCCREATE, as the window is made with the
        // answer.
        if (r.asks)
            EXPECT_THAT(g_creation, ElementsAre(WM_GETMINMAXINFO, WM_NCCREATE, WM_CREATE));
        else
            EXPECT_THAT(g_creation, ElementsAre(WM_NCCREATE, WM_CREATE));
        DestroyWindow(h);
    }
    DestroyWindow(parent);
}

TEST_F(window_tree, owned_windows_go_with_their_owner_before_it) {
    HWND owner = make_window(WS_POPUP, 0, 0, 10, 10);
    // For a pop-up the parent argument names an owner and makes no child of it; GetParent then
    // returns that owner.
    HWND owned = make_window(WS_POPUP, 0, 0, 10, 10, owner);
    EXPECT_EQ(GetWindow(owned, GW_OWNER), owner);
    EXPECT_EQ(GetParent(owned), owner);
    port::test::message_spy spy(HWND(), {WM_DESTROY, WM_NCDESTROY});
    DestroyWindow(owner);
    auto r = spy.records();
    // The owned window is through with both messages before the owner gets its first one. Children
    // differ: there the parent's WM_DESTROY comes first. The count is asserted because the lines
    // below index the list.
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].hwnd, owned);
    EXPECT_EQ(r[1].hwnd, owned);
    EXPECT_EQ(r[2].hwnd, owner);
    EXPECT_EQ(r[3].hwnd, owner);
    EXPECT_FALSE(IsWindow(owned));
}

// A canvas that owns itself: its procedure deletes the object at
// WM_NCDESTROY; nothing may touch it afterwards (AddressSanitizer watches).
struct canvas {
    int painted = 0;
    // Points to a flag in the test, which can still be read when the object itself is gone.
    bool* deleted;
    static LRESULT proc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
        // Null until the test stores the object, so the creation messages pass on to
        // DefWindowProc.
        auto* self = reinterpret_cast<canvas*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
        // DestroyWindow sends WM_NCDESTROY as a nested call into this same procedure, which
        // deletes self. The counter is therefore raised before it, and only the handle and a
        // constant are used after it.
        if (m == WM_USER + 1 && self) {
            ++self->painted;
            DestroyWindow(hwnd);  // destroyed in its own handler; the record stays until it returns
            EXPECT_FALSE(IsWindow(hwnd));
            return 7;
        }
        if (m == WM_NCDESTROY && self) {
            *self->deleted = true;
            delete self;
            // Returns at once, since no member may be read after the delete.
            return 0;
        }
        return DefWindowProc(hwnd, m, w, l);
    }
};

TEST_F(window_tree, a_self_owned_canvas_deletes_itself_at_ncdestroy_and_is_not_touched_after) {
    WNDCLASS wc{};
    wc.lpfnWndProc = canvas::proc;
    wc.lpszClassName = "rq self owned canvas";
    RegisterClass(&wc);
    HWND parent = make_window(WS_POPUP, 0, 0, 100, 100);
    bool deleted = false;
    HWND h = CreateWindowEx(0, "rq self owned canvas", "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, parent, 9, HINSTANCE(),
                            nullptr);
    ASSERT_TRUE(h);
    // From here on the window owns the object; WM_NCDESTROY frees it, and the test must not.
    SetWindowLongPtr(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new canvas{0, &deleted}));
    EXPECT_EQ(GetDlgItem(parent, 9), h);
    // The result 7 still reaches the sender although the window was destroyed while handling the
    // message.
    EXPECT_EQ(SendMessage(h, WM_USER + 1, 0, 0), 7);
    EXPECT_TRUE(deleted);
    EXPECT_FALSE(IsWindow(h));
    // The handle is stale now, so the procedure is not called again: the send gives 0 and sets an
    // error code.
    EXPECT_EQ(SendMessage(h, WM_USER + 1, 0, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_FALSE(GetWindow(parent, GW_CHILD));
    DestroyWindow(parent);
}

TEST_F(window_tree, re_entrant_destroys_are_clean) {
    HWND p = make_window(WS_POPUP, 0, 0, 100, 100);
    HWND a = make_window(WS_CHILD, 0, 0, 10, 10, p);
    HWND b = make_window(WS_CHILD, 0, 0, 10, 10, p);
    // Counts WM_NCDESTROY over all three windows, to show that nested destroys finish each window
    // exactly once.
    int ncdestroys = 0;
    // The parent destroys a child in its WM_DESTROY; the other child
    // destroys the parent again in its own.
    on(p, [&](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_DESTROY) {
            // Nested inside the destruction of the parent. The child's own handler then calls
            // DestroyWindow on the parent again, which must neither recurse without end nor finish
            // the parent twice.
            EXPECT_TRUE(DestroyWindow(a));
        }
        if (m == WM_NCDESTROY) ++ncdestroys;
        return std::nullopt;
    });
    // The handlers return nothing even at WM_NCDESTROY, so the fixture's procedure goes on to drop
    // their table entries.
    for (HWND c : {a, b})
        on(c, [&](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (m == WM_DESTROY) DestroyWindow(p);
            if (m == WM_NCDESTROY) ++ncdestroys;
            return std::nullopt;
        });
    EXPECT_TRUE(DestroyWindow(p));
    EXPECT_EQ(ncdestroys, 3);
    for (HWND h : {p, a, b}) EXPECT_FALSE(IsWindow(h));

    // WM_CLOSE and SC_CLOSE destroy through DefWindowProc.
    HWND c = make_window(WS_POPUP, 0, 0, 1, 1);
    SendMessage(c, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_FALSE(IsWindow(c));
}

TEST_F(window_tree, z_order_of_siblings_the_topmost_band_and_owned_above_owner) {
    HWND p = make_window(WS_POPUP, 0, 0, 100, 100);
    HWND a = make_window(WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, p, 1);
    HWND b = make_window(WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, p, 2);
    HWND c = make_window(WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, p, 3);
    // Walks from the topmost child down to the lowest, so the ids are listed from top to bottom.
    auto children = [&] {
        std::vector<int> ids;
        for (HWND h = GetWindow(p, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) ids.push_back(GetDlgCtrlID(h));
        return ids;
    };
    EXPECT_THAT(children(), ElementsAre(1, 2, 3));  // new children go below their siblings
    SetWindowPos(c, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_THAT(children(), ElementsAre(3, 1, 2));
    // The second argument names the window to go directly below, so 3 moves from above 1 to just
    // under it: 3, 1, 2 becomes 1, 3, 2.
    SetWindowPos(c, a, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_THAT(children(), ElementsAre(1, 3, 2));
    SetWindowPos(a, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_THAT(children(), ElementsAre(3, 2, 1));
    // All three children share one rectangle, so the point alone decides nothing and the topmost,
    // c, must be returned.
    EXPECT_EQ(ChildWindowFromPoint(p, POINT{5, 5}), c);
    EXPECT_EQ(GetWindow(b, GW_HWNDPREV), c);

    HWND owner = make_window(WS_POPUP, 0, 0, 10, 10);
    HWND owned = make_window(WS_POPUP, 0, 0, 10, 10, owner);
    HWND top = make_window(WS_POPUP, 0, 0, 10, 10);
    SetWindowPos(top, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    // HWND_TOP raises the owner only within the ordinary windows, below the topmost band, and
    // takes the owned window along above it. The order is then top, owned, owner.
    SetWindowPos(owner, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(GetWindow(owner, GW_HWNDFIRST), top);
    EXPECT_EQ(GetWindow(top, GW_HWNDNEXT), owned);
    EXPECT_EQ(GetWindow(owned, GW_HWNDNEXT), owner);
    // Owned stays above its owner even when sent to the bottom.
    SetWindowPos(owned, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(GetWindow(owned, GW_HWNDNEXT), owner);
    EXPECT_TRUE(GetWindowLongPtr(top, GWL_EXSTYLE) & WS_EX_TOPMOST);
    // Children and owned windows need no call of their own, since they go with p and owner.
    for (HWND h : {p, owner, top}) DestroyWindow(h);
}

// Every GUI thread reorders the one list of top-level windows, its own and
// the other threads'; another thread meanwhile changes the owner and the
// topmost style of its windows. The order then honours what was set last.
TEST_F(window_tree, two_gui_threads_reorder_the_top_level_windows_while_one_changes_owners_and_styles) {
    HWND mine = make_window(WS_POPUP, 0, 0, 10, 10);
    HWND owner, owned, top, owned_next;
    // The promises mark three points: the other thread's windows exist, its changes are over, and
    // this thread has done its checks so that those windows may go.
    std::promise<void> made, changed, finish;
    std::shared_future<void> may_finish = finish.get_future().share();
    std::thread other([&] {
        owner = make_window(WS_POPUP, 0, 0, 10, 10);
        owned = make_window(WS_POPUP, 0, 0, 10, 10);
        top = make_window(WS_POPUP, 0, 0, 10, 10);
        made.set_value();
        for (int i = 0; i < 2000; ++i) {
            // The last round sets owner and topmost style whatever its number, so the end state
            // stays the same if the count of rounds is changed.
            bool last = i == 1999;
            SetWindowLongPtr(owned, GWLP_HWNDPARENT, (i % 2 || last) ? static_cast<LONG_PTR>(owner.id()) : 0);
            SetWindowLongPtr(top, GWL_EXSTYLE, (i % 2 || last) ? static_cast<LONG_PTR>(WS_EX_TOPMOST) : 0);
            SetWindowPos(owner, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        }
        changed.set_value();
        may_finish.wait();
        // Asked here, after the wait, by the thread that owns the window and before the windows
        // are destroyed.
        owned_next = GetWindow(owned, GW_HWNDNEXT);
        // Destroys on the creating thread, as another thread may not, and takes the owned window
        // before its owner, which would otherwise take it along.
        for (HWND h : {owned, owner, top}) DestroyWindow(h);
    });
    made.get_future().wait();
    auto changes = changed.get_future();
    // Polls without blocking, so this thread keeps reordering for as long as the other one makes
    // its changes.
    while (changes.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        SetWindowPos(mine, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // One more raise once the other thread has stopped changing. It settles the order as top,
    // mine, owned, owner; without it the last raise in the loop might have come before the
    // owner's.
    SetWindowPos(mine, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

    // Each thread asks about its own windows.
    EXPECT_EQ(GetWindow(mine, GW_HWNDFIRST), top);  // the topmost band first
    EXPECT_EQ(GetWindow(mine, GW_HWNDPREV), top);
    EXPECT_EQ(GetWindow(mine, GW_HWNDNEXT), owned);
    finish.set_value();
    other.join();
    EXPECT_EQ(owned_next, owner);  // owned right above its owner
    DestroyWindow(mine);
}

TEST_F(window_tree, rectangles_point_mapping_and_hit_windows) {
    HWND p = make_window(WS_POPUP | WS_VISIBLE, 100, 50, 200, 100);
    HWND c = make_window(WS_CHILD | WS_VISIBLE, 10, 20, 50, 40, p, 1);
    // Offsets add up along the parents: (100,50), (10,20) and (5,5) put this window at (115,75) on
    // the screen.
    HWND g = make_window(WS_CHILD | WS_VISIBLE, 5, 5, 10, 10, c, 2);
    HWND hidden = make_window(WS_CHILD, 100, 0, 50, 50, p, 3);
    RECT r;
    ASSERT_TRUE(GetWindowRect(g, &r));
    EXPECT_EQ(r.left, 115);
    EXPECT_EQ(r.top, 75);
    EXPECT_EQ(r.right, 125);
    EXPECT_EQ(r.bottom, 85);
    ASSERT_TRUE(GetClientRect(c, &r));
    EXPECT_EQ(r.right, 50);
    EXPECT_EQ(r.bottom, 40);
    POINT pt{1, 2};
    ClientToScreen(g, &pt);
    EXPECT_EQ(pt.x, 116);
    EXPECT_EQ(pt.y, 77);
    // Takes the screen point (116,77) from the call above; minus the child's origin (110,70) it
    // gives (6,7).
    ScreenToClient(c, &pt);
    EXPECT_EQ(pt.x, 6);
    EXPECT_EQ(pt.y, 7);
    POINT pts[2] = {{0, 0}, {1, 1}};
    // The grandchild's origin lies at (15,25) in the pop-up, so its point (1,1) becomes (16,26).
    MapWindowPoints(g, p, pts, 2);
    EXPECT_EQ(pts[1].x, 16);
    EXPECT_EQ(pts[1].y, 26);

    struct hit {
        POINT screen;
        HWND expected;
    };
    // The point (205,55) is inside the hidden child, which is passed over, so the parent is hit.
    // The point (99,50) lies one pixel left of the parent and hits nothing.
    const hit hits[] = {{{116, 76}, g}, {{111, 71}, c}, {{101, 51}, p}, {{205, 55}, p}, {{99, 50}, HWND()}};
    for (const hit& h : hits) {
        SCOPED_TRACE(std::to_string(h.screen.x) + "," + std::to_string(h.screen.y));
        EXPECT_EQ(WindowFromPoint(h.screen), h.expected);
    }
    EnableWindow(g, FALSE);
    EXPECT_EQ(WindowFromPoint(POINT{116, 76}), c);  // disabled windows are passed over
    EXPECT_EQ(ChildWindowFromPoint(p, POINT{105, 5}), hidden);  // but not by ChildWindowFromPoint
    // Outside the parent's client area the answer is null, not the parent.
    EXPECT_EQ(ChildWindowFromPoint(p, POINT{300, 5}), HWND());
    EXPECT_FALSE(IsWindowVisible(hidden));
    EXPECT_TRUE(IsWindowVisible(g));
    DestroyWindow(p);
}

TEST_F(window_tree, texts_fonts_icons_and_long_values) {
    // The last character takes two bytes in UTF-8, so the length is 7 bytes for 6 characters.
    HWND h = make_window(WS_POPUP, 0, 0, 10, 10, HWND(), 0, "Bild \xc3\xa4");
    char text[16];
    EXPECT_EQ(GetWindowTextLength(h), 7);
    EXPECT_EQ(GetWindowText(h, text, sizeof text), 7);
    EXPECT_STREQ(text, "Bild \xc3\xa4");
    // A buffer of 7 leaves 6 bytes beside the terminator. That would take in only half of the last
    // character, so the copy stops after 5.
    EXPECT_EQ(GetWindowText(h, text, 7), 5);  // never cut inside a character
    EXPECT_STREQ(text, "Bild ");
    SetWindowText(h, "UPDATE");
    GetWindowText(h, text, sizeof text);
    EXPECT_STREQ(text, "UPDATE");

    // The font and icon values are mere numbers, stored and handed back; no such objects exist.
    SendMessage(h, WM_SETFONT, 0x1234, FALSE);
    EXPECT_EQ(SendMessage(h, WM_GETFONT, 0, 0), 0x1234);
    // WM_SETICON returns the icon it replaces. Big and small have separate places, so setting the
    // small one finds 0, and the second big one returns 0x55.
    EXPECT_EQ(SendMessage(h, WM_SETICON, ICON_BIG, 0x55), 0);
    EXPECT_EQ(SendMessage(h, WM_SETICON, ICON_SMALL, 0x66), 0);
    EXPECT_EQ(SendMessage(h, WM_SETICON, ICON_BIG, 0x77), 0x55);
    EXPECT_EQ(SendMessage(h, WM_GETICON, ICON_BIG, 0), 0x77);
    EXPECT_EQ(SendMessage(h, WM_GETICON, ICON_SMALL, 0), 0x66);

    SetWindowLongPtr(h, GWLP_USERDATA, 42);
    EXPECT_EQ(GetWindowLongPtr(h, GWLP_USERDATA), 42);
    std::vector<UINT> seen;
    on(h, [&](HWND, UINT m, WPARAM w, LPARAM l) -> std::optional<LRESULT> {
        // WM_STYLECHANGING comes before the style is stored, so what the handler adds to styleNew
        // becomes part of it. The stored style is then WS_CHILD with WS_DISABLED, though only
        // WS_CHILD was asked for.
        if (m == WM_STYLECHANGING) reinterpret_cast<STYLESTRUCT*>(l)->styleNew |= WS_DISABLED;
        if (m == WM_STYLECHANGING || m == WM_STYLECHANGED) seen.push_back(m);
        return std::nullopt;
    });
    // The return value is the style before the change.
    EXPECT_EQ(static_cast<DWORD>(SetWindowLongPtr(h, GWL_STYLE, WS_CHILD)), static_cast<DWORD>(WS_POPUP));
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtr(h, GWL_STYLE)), static_cast<DWORD>(WS_CHILD | WS_DISABLED));
    EXPECT_THAT(seen, ElementsAre(WM_STYLECHANGING, WM_STYLECHANGED));
    EXPECT_EQ(GetWindowLongPtr(h, 12345), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    DestroyWindow(h);
}

// Subclassing: each newer procedure calls the one it replaced.
std::vector<std::string> g_chain;
// Each holds the procedure that a swap in the test returned. They are globals because a plain
// procedure has no captures, and they must be set before a message runs through the chain.
WNDPROC g_older = nullptr;
WNDPROC g_original = nullptr;
LRESULT older_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    // Only WM_USER is noted, but every message is passed on, so the window keeps working as
    // before.
    if (m == WM_USER) g_chain.push_back("older");
    return CallWindowProc(g_original, h, m, w, l);
}
LRESULT newest_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_USER) g_chain.push_back("newest");
    return CallWindowProc(g_older, h, m, w, l);
}

TEST_F(window_tree, a_proc_subclassed_twice_calls_newest_older_original) {
    HWND h = make_window(WS_POPUP, 0, 0, 10, 10);
    // The fixture's procedure is the innermost link. Its answer 3 has to come back unchanged
    // through both newer procedures.
    on(h, [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m != WM_USER) return std::nullopt;
        g_chain.push_back("original");
        return 3;
    });
    g_chain.clear();
    g_original = reinterpret_cast<WNDPROC>(SetWindowLongPtr(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(older_proc)));
    g_older = reinterpret_cast<WNDPROC>(SetWindowLongPtr(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(newest_proc)));
    // The second swap must return the first replacement itself, so that calling it reaches the
    // middle of the chain.
    EXPECT_EQ(g_older, older_proc);
    EXPECT_EQ(SendMessage(h, WM_USER, 0, 0), 3);
    EXPECT_THAT(g_chain, ElementsAre("newest", "older", "original"));
    DestroyWindow(h);
}

TEST_F(window_tree, bad_handles_classes_and_threads_fail_with_the_platform_codes) {
    HWND h = make_window(WS_POPUP, 0, 0, 10, 10);
    HWND stale = h;
    DestroyWindow(h);
    HRGN region = CreateRectRgn(0, 0, 1, 1);
    // A live handle of another kind, made by giving a region's id to a window handle. It is
    // refused with a different code from a stale or null window.
    HWND wrong_kind(region.id());
    struct bad {
        const char* what;
        HWND hwnd;
        DWORD error;
    };
    for (const bad& b : {bad{"stale", stale, ERROR_INVALID_WINDOW_HANDLE}, bad{"null", HWND(), ERROR_INVALID_WINDOW_HANDLE},
                         bad{"wrong kind", wrong_kind, ERROR_INVALID_HANDLE}}) {
        SCOPED_TRACE(b.what);
        SetLastError(0);
        EXPECT_EQ(SendMessage(b.hwnd, WM_USER, 0, 0), 0);
        EXPECT_EQ(GetLastError(), b.error);
        // Null is left out here, because PostMessage with a null window posts to the calling
        // thread's own queue and does not fail.
        if (b.hwnd) {
            SetLastError(0);
            EXPECT_FALSE(PostMessage(b.hwnd, WM_USER, 0, 0));
            EXPECT_EQ(GetLastError(), b.error);
        }
        SetLastError(0);
        EXPECT_FALSE(DestroyWindow(b.hwnd));
        EXPECT_EQ(GetLastError(), b.error);
        EXPECT_FALSE(IsWindow(b.hwnd));
        EXPECT_FALSE(SetWindowPos(b.hwnd, HWND(), 0, 0, 1, 1, SWP_NOZORDER));
    }
    DeleteObject(region);

    SetLastError(0);
    EXPECT_FALSE(CreateWindowEx(0, "no such class", "", WS_POPUP, 0, 0, 1, 1, HWND(), 0, HINSTANCE(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
    WNDCLASS wc{};
    wc.lpszClassName = "RQ TEST WINDOW";  // names compare without case
    EXPECT_EQ(RegisterClass(&wc), 0);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
    // A child style without a parent is refused.
    EXPECT_FALSE(make_window(WS_CHILD, 0, 0, 1, 1));
    EXPECT_EQ(GetLastError(), ERROR_TLW_WITH_WSCHILD);

    HWND mine = make_window(WS_POPUP, 0, 0, 10, 10);
    DWORD error = 0;
    BOOL destroyed = TRUE;
    std::thread([&] {
        destroyed = DestroyWindow(mine);
        // The last error belongs to each thread, so it has to be read inside the thread that made
        // the failing call. The join straight after it lets the plain variables be read without a
        // lock.
        error = GetLastError();
    }).join();
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(error, ERROR_ACCESS_DENIED);
    // The refused call must have left the window alive.
    EXPECT_TRUE(IsWindow(mine));
    DestroyWindow(mine);
}

// Other threads watch a window while its own thread renames and destroys it:
// they see it live, then gone, and name it by class alone. A few rounds, so
// that the ThreadSanitizer stage meets the window's end while it is watched.
TEST_F(window_tree, other_threads_see_a_window_change_and_go) {
    for (int round = 0; round < 4; ++round) {
        HWND h = make_window(WS_POPUP, 0, 0, 10, 10, HWND(), 0, "first");
        // Raised at the end of the watcher's first pass. The main thread waits for it before it
        // renames and destroys, so at least one description is made while the window is live, and
        // named ends above 0.
        std::atomic<bool> watching{false};
        std::atomic<int> named{0};
        std::thread watcher([&] {
            for (bool live = true; live;) {
                // The state is taken before the description, so the pass that finds the window
                // gone still describes it once; the loop ends after that.
                live = IsWindow(h);
                const std::string text = port::ui::describe_window(h.id());
                // Adds 1 when the description names the window's thread, and 0 otherwise.
                named += text.find("of thread") != std::string::npos;
                // A foreign thread must not get the window's text, which its own thread may be
                // changing at that moment.
                EXPECT_EQ(text.find("first"), std::string::npos) << text;
                watching = true;
            }
        });
        while (!watching) std::this_thread::yield();
        // Starts with "second" and alternates, so the text keeps changing under the watcher until
        // the window is destroyed.
        for (int i = 0; i < 50; ++i) SetWindowText(h, i % 2 ? "first" : "second");
        DestroyWindow(h);
        watcher.join();
        EXPECT_GT(named.load(), 0);
    }
    // Its own thread names it with its text.
    HWND mine = make_window(WS_POPUP, 0, 0, 10, 10, HWND(), 0, "mine");
    EXPECT_NE(port::ui::describe_window(mine.id()).find("text \"mine\""), std::string::npos);
    DestroyWindow(mine);
}

}  // namespace
}  // namespace ui_test
