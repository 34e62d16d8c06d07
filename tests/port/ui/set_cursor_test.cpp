// The default answer to WM_SETCURSOR: the parent is asked first, then the
// class cursor is set in the client area of the window under the pointer.
#include <gtest/gtest.h>

#include <string>

#include "port/res/res.h"
#include "port/ui/cursor.h"
#include "tests/port/ui/ui_fixture.h"

namespace ui_test {
namespace {

// Sends WM_SETCURSOR straight to windows with different class cursors and checks the answer, the
// cursor left behind and whether the parent was asked. Windows come from make(), which ties a
// cursor to a class name. The current cursor outlives a test, so it is saved in before_ at
// construction and put back by the destructor.
class set_cursor_step : public ui_fixture {
protected:
    ~set_cursor_step() override {
        if (IsWindow(parent_)) DestroyWindow(parent_);
        SetCursor(before_);
    }
    HWND make(const char* cls, HCURSOR cursor, DWORD style, HWND parent) {
        WNDCLASS wc{}, known{};
        wc.lpfnWndProc = CALLBACK_test_proc;
        wc.hCursor = cursor;
        wc.lpszClassName = cls;
        // An already registered class is kept as it is, so a different cursor passed later under
        // the same name would have no effect.
        if (!GetClassInfo(HINSTANCE(), cls, &known)) RegisterClass(&wc);
        return CreateWindowEx(0, cls, "", style, 0, 0, 50, 50, parent, 0, HINSTANCE(), nullptr);
    }
    HCURSOR before_ = GetCursor();
    HWND parent_;
};

TEST_F(set_cursor_step, the_class_cursor_is_set_for_the_client_area_after_the_parent_declines) {
    HCURSOR arrow = LoadCursor(nullptr, IDC_ARROW), cross = LoadCursor(nullptr, IDC_CROSS);
    ASSERT_TRUE(arrow && cross);
    parent_ = make("rq cursor parent", arrow, WS_POPUP | WS_VISIBLE, HWND());
    HWND child = make("rq cursor child", cross, WS_CHILD | WS_VISIBLE, parent_);
    HWND bare = make("rq cursor bare", HCURSOR(), WS_CHILD | WS_VISIBLE, parent_);
    std::string asked;
    on(parent_, [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_SETCURSOR) asked += "parent ";
        return std::nullopt;
    });
    struct row {
        HWND hwnd;
        int hit;
        LRESULT result;
        HCURSOR shown;
    };
    // Off the client area, or with no class cursor, the answer is FALSE and the cursor stays
    // untouched.
    const row rows[] = {
        {child, HTCLIENT, TRUE, cross},  {child, HTCAPTION, FALSE, nullptr}, {bare, HTCLIENT, FALSE, nullptr},
        {parent_, HTCLIENT, TRUE, arrow},
    };
    for (const row& r : rows) {
        // Starting from no cursor makes a null result mean that nothing was set.
        SetCursor(nullptr);
        asked.clear();
        // wParam is the window under the pointer; lParam holds the hit code in its low word and
        // the mouse message in its high word.
        LRESULT got = SendMessage(r.hwnd, WM_SETCURSOR, static_cast<WPARAM>(r.hwnd.id()), MAKELPARAM(r.hit, WM_MOUSEMOVE));
        EXPECT_EQ(got, r.result) << r.hwnd.id() << " hit " << r.hit;
        EXPECT_EQ(GetCursor(), r.shown);
        EXPECT_EQ(asked, "parent ");
    }

    // A parent answering TRUE keeps the child's class cursor away.
    on(parent_, [](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_SETCURSOR) return TRUE;
        return std::nullopt;
    });
    SetCursor(nullptr);
    EXPECT_EQ(SendMessage(child, WM_SETCURSOR, static_cast<WPARAM>(child.id()), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)), TRUE);
    EXPECT_EQ(GetCursor(), HCURSOR());
}

}  // namespace
}  // namespace ui_test
