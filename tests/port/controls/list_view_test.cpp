// The list view in its report form: what it keeps (columns, rows, states)
// and what its parent hears from the user.
#include <gmock/gmock.h>

#include "port/controls/list_view.h"
#include "tests/port/controls/std_controls_fixture.h"

namespace controls_test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

class list_view : public std_controls_fixture {
protected:
    static LRESULT send(HWND h, UINT m, WPARAM w = 0, LPARAM l = 0) { return SendMessage(h, m, w, l); }
    static int add_column(HWND h, int at, const char* text, int width) {
        LVCOLUMN c{LVCF_TEXT | LVCF_WIDTH | LVCF_FMT, LVCFMT_LEFT, width, const_cast<char*>(text), 0, 0};
        return static_cast<int>(send(h, LVM_INSERTCOLUMN, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&c)));
    }
    static int add_row(HWND h, int at, std::vector<const char*> texts) {
        LVITEM it{};
        it.mask = LVIF_TEXT;
        it.iItem = at;
        it.pszText = const_cast<char*>(texts[0]);
        int row = static_cast<int>(send(h, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&it)));
        for (size_t k = 1; k < texts.size(); ++k) {
            LVITEM sub{};
            sub.iSubItem = static_cast<int>(k);
            sub.pszText = const_cast<char*>(texts[k]);
            send(h, LVM_SETITEMTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&sub));
        }
        return row;
    }
    static std::string text_at(HWND h, int row, int sub) {
        char buffer[64] = "";
        LVITEM it{};
        it.iSubItem = sub;
        it.pszText = buffer;
        it.cchTextMax = sizeof buffer;
        send(h, LVM_GETITEMTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&it));
        return buffer;
    }
    static void set_state(HWND h, int row, UINT state, UINT mask) {
        LVITEM it{};
        it.state = state;
        it.stateMask = mask;
        send(h, LVM_SETITEMSTATE, static_cast<WPARAM>(static_cast<intptr_t>(row)), reinterpret_cast<LPARAM>(&it));
    }
    static int next(HWND h, int from, UINT flags) {
        return static_cast<int>(send(h, LVM_GETNEXTITEM, static_cast<WPARAM>(static_cast<intptr_t>(from)), flags));
    }
    // A single-selection report list of rows "r0".."r<n-1>" in two columns.
    HWND make_list(int rows, int height_du = 60) {
        HWND h = make({WC_LISTVIEW, LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_TABSTOP, "", 160, height_du});
        add_column(h, 0, "Name", 60);
        add_column(h, 1, "Sex", 30);
        for (int i = 0; i < rows; ++i) {
            std::string t = "r" + std::to_string(i);
            add_row(h, i, {t.c_str(), "M"});
        }
        return h;
    }
    POINT row_point(HWND h, int row) {
        RECT r{};
        send(h, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
        return screen_point(h, r.left + 10, (r.top + r.bottom) / 2);
    }
};

TEST_F(list_view, keeps_columns_rows_sub_items_and_states) {
    HWND h = make_list(3);
    EXPECT_EQ(send(h, LVM_GETITEMCOUNT), 3);
    EXPECT_EQ(send(h, LVM_GETCOLUMNWIDTH, 0), 60);
    EXPECT_TRUE(send(h, LVM_SETCOLUMNWIDTH, 1, MAKELPARAM(45, 0)));
    EXPECT_EQ(send(h, LVM_GETCOLUMNWIDTH, 1), 45);
    EXPECT_FALSE(send(h, LVM_SETCOLUMNWIDTH, 7, MAKELPARAM(45, 0)));
    // A row inserted in the middle moves the later ones down.
    EXPECT_EQ(add_row(h, 1, {"new", "F"}), 1);
    EXPECT_EQ(text_at(h, 1, 0), "new");
    EXPECT_EQ(text_at(h, 1, 1), "F");
    EXPECT_EQ(text_at(h, 2, 0), "r1");
    EXPECT_EQ(text_at(h, 9, 0), "");
    // A longer text is wider in the list's font.
    const auto w = [&](const char* t) { return static_cast<int>(send(h, LVM_GETSTRINGWIDTH, 0, reinterpret_cast<LPARAM>(t))); };
    EXPECT_GT(w("a much longer name"), w("short"));
    EXPECT_EQ(w(""), 0);
    // Single selection: one selected row, one focused row.
    set_state(h, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    set_state(h, 2, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    EXPECT_EQ(next(h, -1, LVNI_SELECTED), 2);
    EXPECT_EQ(next(h, 2, LVNI_SELECTED), -1);
    EXPECT_EQ(next(h, -1, LVNI_FOCUSED | LVNI_SELECTED), 2);
    EXPECT_EQ(next(h, 2, LVNI_ALL | LVNI_ABOVE), 1);
    EXPECT_EQ(send(h, LVM_GETSELECTEDCOUNT), 1);
    set_state(h, -1, 0, LVIS_SELECTED);
    EXPECT_EQ(send(h, LVM_GETSELECTEDCOUNT), 0);
    EXPECT_EQ(send(h, LVM_GETITEMSTATE, 2, LVIS_FOCUSED | LVIS_SELECTED), static_cast<LRESULT>(LVIS_FOCUSED));
    EXPECT_TRUE(send(h, LVM_DELETEALLITEMS));
    EXPECT_EQ(send(h, LVM_GETITEMCOUNT), 0);
}

TEST_F(list_view, scrolls_a_row_into_view) {
    HWND h = make_list(40, 40);
    const int page = static_cast<int>(send(h, LVM_GETCOUNTPERPAGE));
    ASSERT_GT(page, 0);
    ASSERT_LT(page, 40);
    EXPECT_TRUE(send(h, LVM_ENSUREVISIBLE, 30, FALSE));
    EXPECT_EQ(send(h, LVM_GETTOPINDEX), 30 - page + 1);
    EXPECT_TRUE(send(h, LVM_ENSUREVISIBLE, 2, FALSE));
    EXPECT_EQ(send(h, LVM_GETTOPINDEX), 2);
    EXPECT_FALSE(send(h, LVM_ENSUREVISIBLE, 40, FALSE));
}

TEST_F(list_view, tells_its_parent_of_clicks_double_clicks_keys_and_changes) {
    HWND h = make_list(3);
    std::vector<std::pair<int, int>> heard;  // (code, row)
    dialog_hook() = [&](HWND, UINT m, WPARAM, LPARAM l) -> INT_PTR {
        if (m != WM_NOTIFY) return FALSE;
        auto* hdr = reinterpret_cast<NMHDR*>(l);
        if (hdr->code == LVN_ITEMCHANGED) {
            auto* nm = reinterpret_cast<NMLISTVIEW*>(l);
            if ((nm->uNewState ^ nm->uOldState) & LVIS_SELECTED)
                heard.emplace_back(static_cast<int>(hdr->code), (nm->uNewState & LVIS_SELECTED) ? nm->iItem : -nm->iItem - 10);
        } else {
            heard.emplace_back(static_cast<int>(hdr->code), reinterpret_cast<NMITEMACTIVATE*>(l)->iItem);
        }
        return FALSE;
    };
    const int changed = static_cast<int>(LVN_ITEMCHANGED), click = static_cast<int>(NM_CLICK),
              dbl = static_cast<int>(NM_DBLCLK), ret = static_cast<int>(NM_RETURN);
    POINT p1 = row_point(h, 1);
    display_.input().move(p1.x, p1.y).click(port::test::button::left).wait(600ms);
    EXPECT_THAT(heard, ElementsAre(std::make_pair(changed, 1), std::make_pair(click, 1)));
    heard.clear();
    POINT p2 = row_point(h, 2);
    display_.input().move(p2.x, p2.y).click(port::test::button::left).click(port::test::button::left).wait(600ms);
    EXPECT_THAT(heard, ElementsAre(std::make_pair(changed, -11), std::make_pair(changed, 2), std::make_pair(click, 2),
                                   std::make_pair(dbl, 2)));
    heard.clear();
    // Up moves the selection; Enter is the list's, not the dialog's.
    display_.input().key(VK_UP).key(VK_RETURN);
    EXPECT_THAT(heard, ElementsAre(std::make_pair(changed, -12), std::make_pair(changed, 1), std::make_pair(ret, 1)));
    heard.clear();
    display_.input().key(VK_HOME).key(VK_UP);
    EXPECT_THAT(heard, ElementsAre(std::make_pair(changed, -11), std::make_pair(changed, 0)));
    EXPECT_EQ(next(h, -1, LVNI_SELECTED), 0);
}

}  // namespace
}  // namespace controls_test
