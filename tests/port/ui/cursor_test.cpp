// The cursor shown: SetCursor and GetCursor, the display count, and what the
// backend is told.
#include <gtest/gtest.h>

#include <vector>

#include "port/core/last_error.h"
#include "port/res/res.h"
#include "port/ui/cursor.h"

namespace {

using namespace port::win;

// The listener is a plain function pointer and can carry no state, so the handles it hears go to
// this one list. All the tests share it, which is why SetUp empties it.
std::vector<HCURSOR>& told() {
    static std::vector<HCURSOR> seen;
    return seen;
}
void listen(HCURSOR shown) { told().push_back(shown); }

class cursor_test : public ::testing::Test {
protected:
    // The cursor is cleared before the listener goes in, so the reset is not recorded and each
    // test starts with no cursor and an empty list. TearDown takes the listener out first for the
    // same reason.
    void SetUp() override {
        before_ = SetCursor(nullptr);
        told().clear();
        previous_listener_ = port::set_cursor_listener(listen);
    }
    void TearDown() override {
        port::set_cursor_listener(previous_listener_);
        SetCursor(before_);
    }
    HCURSOR before_;
    port::cursor_listener previous_listener_ = nullptr;
};

TEST_F(cursor_test, set_cursor_returns_the_one_before_and_tells_the_backend) {
    HCURSOR arrow = LoadCursor(nullptr, IDC_ARROW);
    HCURSOR wait = LoadCursor(nullptr, IDC_WAIT);
    ASSERT_TRUE(arrow && wait);
    EXPECT_EQ(SetCursor(arrow), HCURSOR());
    EXPECT_EQ(GetCursor(), arrow);
    EXPECT_EQ(SetCursor(wait), arrow);
    EXPECT_EQ(SetCursor(wait), wait);  // the same again: the backend is not told twice
    EXPECT_EQ(GetCursor(), wait);
    EXPECT_EQ(told(), (std::vector<HCURSOR>{arrow, wait}));
}

TEST_F(cursor_test, a_handle_that_is_not_a_cursor_changes_nothing) {
    HCURSOR arrow = LoadCursor(nullptr, IDC_ARROW);
    SetCursor(arrow);
    HBITMAP bitmap = CreateBitmap(1, 1, 1, 1, nullptr);
    const HCURSOR bad[] = {HCURSOR(0x7FFFFFFFu), HCURSOR(bitmap.id())};  // stale, wrong kind
    for (HCURSOR h : bad) {
        // Cleared for each handle, or the error left by the first would satisfy the check on the
        // second.
        SetLastError(0);
        EXPECT_EQ(SetCursor(h), HCURSOR());
        EXPECT_EQ(GetLastError(), ERROR_INVALID_CURSOR_HANDLE);
        EXPECT_EQ(GetCursor(), arrow);
    }
    DeleteObject(bitmap);
}

TEST_F(cursor_test, show_cursor_hides_below_zero_and_keeps_the_cursor) {
    HCURSOR cross = LoadCursor(nullptr, IDC_CROSS);
    SetCursor(cross);
    told().clear();
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_EQ(GetCursor(), cross);
    EXPECT_EQ(ShowCursor(FALSE), -2);
    EXPECT_EQ(ShowCursor(TRUE), -1);
    EXPECT_EQ(ShowCursor(TRUE), 0);
    // The count runs -1, -2, -1, 0, and only the steps from 0 to -1 and back reach the backend: a
    // null handle to hide, then the cross again.
    EXPECT_EQ(told(), (std::vector<HCURSOR>{HCURSOR(), cross}));
}

}  // namespace
