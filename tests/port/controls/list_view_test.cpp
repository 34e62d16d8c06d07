// The list view in its report form: what it keeps (columns, rows, states)
// and what its parent hears from the user.
#include <gmock/gmock.h>

#include "port/controls/image_list.h"
#include "port/controls/list_view.h"
#include "tests/port/controls/std_controls_fixture.h"

namespace controls_test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// Drives the list view through window messages, as a program would, and checks the answers, the
// notifications to the parent and a few painted pixels. The static helpers wrap the messages that
// carry a structure; make_list builds a report list with them, and row_point turns a row into a
// screen point for the pointer. Each test makes its own list through the fixture. The tests that
// listen set the dialog's hook after the list is filled, so filling it is not recorded. Clicks and
// keys then go in through the display's input or click_at, and the list's state is read back by
// message.
class list_view : public std_controls_fixture {
protected:
    static LRESULT send(HWND h, UINT m, WPARAM w = 0, LPARAM l = 0) { return SendMessage(h, m, w, l); }
    // Only the text, width and format bits are in the mask, so the two zeros at the end of the
    // structure (text capacity and sub-item) are not read. Answers the new column's index.
    static int add_column(HWND h, int at, const char* text, int width) {
        LVCOLUMN c{LVCF_TEXT | LVCF_WIDTH | LVCF_FMT, LVCFMT_LEFT, width, const_cast<char*>(text), 0, 0};
        return static_cast<int>(send(h, LVM_INSERTCOLUMN, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&c)));
    }
    // Needs at least one text: texts[0] is read unconditionally as the item's own, and the rest
    // become sub-items 1, 2 and so on.
    static int add_row(HWND h, int at, std::vector<const char*> texts) {
        LVITEM it{};
        it.mask = LVIF_TEXT;
        it.iItem = at;
        it.pszText = const_cast<char*>(texts[0]);
        // The answered row, not the one asked for, is used for the sub-items. In a sorted list the
        // two can differ, and the sub-items would land on another item.
        int row = static_cast<int>(send(h, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&it)));
        for (size_t k = 1; k < texts.size(); ++k) {
            LVITEM sub{};
            sub.iSubItem = static_cast<int>(k);
            sub.pszText = const_cast<char*>(texts[k]);
            send(h, LVM_SETITEMTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&sub));
        }
        return row;
    }
    // The buffer starts empty, so a row that does not exist reads as "". It holds 63 characters
    // and the final null, so a test must keep its texts shorter than that to compare them whole.
    static std::string text_at(HWND h, int row, int sub) {
        char buffer[64] = "";
        LVITEM it{};
        it.iSubItem = sub;
        it.pszText = buffer;
        it.cchTextMax = sizeof buffer;
        send(h, LVM_GETITEMTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&it));
        return buffer;
    }
    // Only the bits in mask change; a bit in state that is not in mask is ignored. The row is
    // widened through intptr_t so that -1, which means every item, arrives as -1 and not as a
    // large positive row.
    static void set_state(HWND h, int row, UINT state, UINT mask) {
        LVITEM it{};
        it.state = state;
        it.stateMask = mask;
        send(h, LVM_SETITEMSTATE, static_cast<WPARAM>(static_cast<intptr_t>(row)), reinterpret_cast<LPARAM>(&it));
    }
    // Searches after from, so from itself is never the answer. With -1 the search starts at the
    // first item, and -1 comes back when nothing matches.
    static int next(HWND h, int from, UINT flags) {
        return static_cast<int>(send(h, LVM_GETNEXTITEM, static_cast<WPARAM>(static_cast<intptr_t>(from)), flags));
    }
    // A single-selection report list of rows "r0".."r<n-1>" in two columns.
    HWND make_list(int rows, int height_du = 60) {
        HWND h = make({WC_LISTVIEW, LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_TABSTOP, "", 160, height_du});
        add_column(h, 0, "Name", 60);
        add_column(h, 1, "Sex", 30);
        for (int i = 0; i < rows; ++i) {
            // The string lives for one turn of the loop, so the list must keep its own copy of the
            // text. The tests read the texts back long after it is gone.
            std::string t = "r" + std::to_string(i);
            add_row(h, i, {t.c_str(), "M"});
        }
        return h;
    }
    POINT row_point(HWND h, int row) {
        // LVM_GETITEMRECT reads which rectangle is wanted from r.left before it fills r. The zero
        // here is LVIR_BOUNDS, the whole row.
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
    // The list has columns 0 and 1 only, so a width for column 7 must be refused.
    EXPECT_FALSE(send(h, LVM_SETCOLUMNWIDTH, 7, MAKELPARAM(45, 0)));
    // A row inserted in the middle moves the later ones down.
    EXPECT_EQ(add_row(h, 1, {"new", "F"}), 1);
    EXPECT_EQ(text_at(h, 1, 0), "new");
    EXPECT_EQ(text_at(h, 1, 1), "F");
    // The rows are now r0, new, r1, r2: the old row 1 has become row 2 and kept its text.
    EXPECT_EQ(text_at(h, 2, 0), "r1");
    // Four rows have the indexes 0 to 3; index 9 leaves text_at's buffer empty.
    EXPECT_EQ(text_at(h, 9, 0), "");
    // A longer text is wider in the list's font.
    const auto w = [&](const char* t) { return static_cast<int>(send(h, LVM_GETSTRINGWIDTH, 0, reinterpret_cast<LPARAM>(t))); };
    EXPECT_GT(w("a much longer name"), w("short"));
    EXPECT_EQ(w(""), 0);
    // Single selection: one selected row, one focused row.
    set_state(h, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    // Nothing clears row 0 by hand. In a single-selection list, selecting row 2 must take the
    // selection from row 0, and the focus moves with it since only one row can have it.
    set_state(h, 2, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    EXPECT_EQ(next(h, -1, LVNI_SELECTED), 2);
    EXPECT_EQ(next(h, 2, LVNI_SELECTED), -1);
    // Both flags must hold for the same row, which row 2 satisfies.
    EXPECT_EQ(next(h, -1, LVNI_FOCUSED | LVNI_SELECTED), 2);
    // LVNI_ALL asks for no state, so the answer is simply the row above 2.
    EXPECT_EQ(next(h, 2, LVNI_ALL | LVNI_ABOVE), 1);
    EXPECT_EQ(send(h, LVM_GETSELECTEDCOUNT), 1);
    // Row -1 addresses every item, and the mask names the selection alone. The focus therefore
    // stays on row 2, as the state read below shows.
    set_state(h, -1, 0, LVIS_SELECTED);
    EXPECT_EQ(send(h, LVM_GETSELECTEDCOUNT), 0);
    EXPECT_EQ(send(h, LVM_GETITEMSTATE, 2, LVIS_FOCUSED | LVIS_SELECTED), static_cast<LRESULT>(LVIS_FOCUSED));
    EXPECT_TRUE(send(h, LVM_DELETEALLITEMS));
    EXPECT_EQ(send(h, LVM_GETITEMCOUNT), 0);
}

TEST_F(list_view, scrolls_a_row_into_view) {
    HWND h = make_list(40, 40);
    const int page = static_cast<int>(send(h, LVM_GETCOUNTPERPAGE));
    // The page must hold at least one row but not all 40. Otherwise nothing would need to scroll,
    // and the sums below would prove nothing.
    ASSERT_GT(page, 0);
    ASSERT_LT(page, 40);
    EXPECT_TRUE(send(h, LVM_ENSUREVISIBLE, 30, FALSE));
    // Scrolling down stops as soon as row 30 is the last whole row. With a page of 3 the top row
    // is 30 - 3 + 1 = 28, showing 28, 29 and 30.
    EXPECT_EQ(send(h, LVM_GETTOPINDEX), 30 - page + 1);
    EXPECT_TRUE(send(h, LVM_ENSUREVISIBLE, 2, FALSE));
    // Scrolling up stops as soon as the row appears, so row 2 becomes the top row and not the
    // bottom one.
    EXPECT_EQ(send(h, LVM_GETTOPINDEX), 2);
    // The rows run from 0 to 39, so 40 is one past the end.
    EXPECT_FALSE(send(h, LVM_ENSUREVISIBLE, 40, FALSE));
}

TEST_F(list_view, tells_its_parent_of_clicks_double_clicks_keys_and_changes) {
    HWND h = make_list(3);
    // A selected row is recorded as its index, a deselected one as -index - 10. Row 1 gives 1 or
    // -11. The 10 keeps row 0 apart, since plain negation would make both of its events 0.
    std::vector<std::pair<int, int>> heard;  // (code, row)
    dialog_hook() = [&](HWND, UINT m, WPARAM, LPARAM l) -> INT_PTR {
        if (m != WM_NOTIFY) return FALSE;
        // NMHDR is the first member of the larger notification structures, so the code can be read
        // before it is known which of them l points to.
        auto* hdr = reinterpret_cast<NMHDR*>(l);
        if (hdr->code == LVN_ITEMCHANGED) {
            auto* nm = reinterpret_cast<NMLISTVIEW*>(l);
            // Compares the old and new states and goes on only when the selection bit flipped. A
            // change that moves only the focus is left out, which keeps the expected lists to one
            // entry a row.
            if ((nm->uNewState ^ nm->uOldState) & LVIS_SELECTED)
                heard.emplace_back(static_cast<int>(hdr->code), (nm->uNewState & LVIS_SELECTED) ? nm->iItem : -nm->iItem - 10);
        } else {
            // Every other notification is recorded too, so an unexpected one would break the
            // expected lists. Its row is read as from an NMITEMACTIVATE, also for NM_RETURN.
            heard.emplace_back(static_cast<int>(hdr->code), reinterpret_cast<NMITEMACTIVATE*>(l)->iItem);
        }
        return FALSE;
    };
    // The codes are unsigned numbers near the top of their range. They are cast to int here and in
    // the hook alike, so that the pairs compare equal.
    const int changed = static_cast<int>(LVN_ITEMCHANGED), click = static_cast<int>(NM_CLICK),
              dbl = static_cast<int>(NM_DBLCLK), ret = static_cast<int>(NM_RETURN);
    POINT p1 = row_point(h, 1);
    // The wait separates this click from the pair that follows, so that the three are not taken
    // for one run of clicks.
    display_.input().move(p1.x, p1.y).click(port::test::button::left).wait(600ms);
    // Nothing was selected before, so there is a single change, and it arrives before the click.
    EXPECT_THAT(heard, ElementsAre(std::make_pair(changed, 1), std::make_pair(click, 1)));
    heard.clear();
    POINT p2 = row_point(h, 2);
    display_.input().move(p2.x, p2.y).click(port::test::button::left).click(port::test::button::left).wait(600ms);
    // Row 1 loses the selection (-11) before row 2 gets it. The second press is reported as a
    // double click in place of another click, and it changes nothing because row 2 is already
    // selected.
    EXPECT_THAT(heard, ElementsAre(std::make_pair(changed, -11), std::make_pair(changed, 2), std::make_pair(click, 2),
                                   std::make_pair(dbl, 2)));
    heard.clear();
    // Up moves the selection; Enter is the list's, not the dialog's.
    display_.input().key(VK_UP).key(VK_RETURN);
    // The selection goes from row 2 (-12) to row 1, and Enter then names row 1.
    EXPECT_THAT(heard, ElementsAre(std::make_pair(changed, -12), std::make_pair(changed, 1), std::make_pair(ret, 1)));
    heard.clear();
    display_.input().key(VK_HOME).key(VK_UP);
    // Home moves from row 1 to row 0. Up at the first row has nowhere to go and must send nothing,
    // so only Home's two changes are heard.
    EXPECT_THAT(heard, ElementsAre(std::make_pair(changed, -11), std::make_pair(changed, 0)));
    EXPECT_EQ(next(h, -1, LVNI_SELECTED), 0);
}

// Compares instead of subtracting, because the difference of two LPARAMs may not fit an int. The
// third argument is the number sent along with LVM_SORTITEMS: 0 sorts upwards, anything else turns
// the sign round.
int by_param(LPARAM a, LPARAM b, LPARAM descending) {
    const int c = a < b ? -1 : a > b ? 1 : 0;
    return descending ? -c : c;
}

TEST_F(list_view, sorts_by_the_callback_over_lparams_finds_by_lparam_and_keeps_a_sorted_list_sorted) {
    HWND h = make({WC_LISTVIEW, LVS_REPORT | WS_TABSTOP, "", 160, 60});
    add_column(h, 0, "Name", 60);
    const LPARAM data[] = {30, 10, 50, 20, 40};
    for (int i = 0; i < 5; ++i) {
        LVITEM it{};
        // lParam is stored only because LVIF_PARAM is in the mask. Both the sort and the search
        // below depend on it.
        it.mask = LVIF_TEXT | LVIF_PARAM;
        it.iItem = i;
        std::string t = "p" + std::to_string(data[i]);
        it.pszText = const_cast<char*>(t.c_str());
        it.lParam = data[i];
        send(h, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&it));
    }
    EXPECT_TRUE(send(h, LVM_SORTITEMS, 0, reinterpret_cast<LPARAM>(&by_param)));
    std::vector<std::string> order;
    for (int i = 0; i < 5; ++i) order.push_back(text_at(h, i, 0));
    EXPECT_THAT(order, ElementsAre("p10", "p20", "p30", "p40", "p50"));
    // The 1 reaches by_param as its descending argument, so the order becomes 50, 40, 30, 20, 10.
    send(h, LVM_SORTITEMS, 1, reinterpret_cast<LPARAM>(&by_param));
    EXPECT_EQ(text_at(h, 0, 0), "p50");
    LVFINDINFO find{};
    find.flags = LVFI_PARAM;
    find.lParam = 20;
    // In the descending order 20 stands at index 3. Starting from -1 takes in the first item as
    // well.
    EXPECT_EQ(send(h, LVM_FINDITEM, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)), 3);
    // The start itself is left out: from 3 only the item with 10 is still searched.
    EXPECT_EQ(send(h, LVM_FINDITEM, 3, reinterpret_cast<LPARAM>(&find)), -1) << "searches after the start";
    find.lParam = 99;
    EXPECT_EQ(send(h, LVM_FINDITEM, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)), -1);
    // LVS_SORTASCENDING places each new item by its text.
    DestroyWindow(dlg_);
    HWND sorted = make({WC_LISTVIEW, LVS_REPORT | LVS_SORTASCENDING, "", 160, 60});
    add_column(sorted, 0, "Name", 60);
    // Each item asks for row 0. Without the style that would leave bravo on top, then charlie,
    // Alpha and delta, so the check on row 0 shows that the text decides.
    for (const char* t : {"delta", "Alpha", "charlie", "bravo"}) add_row(sorted, 0, {t});
    EXPECT_EQ(text_at(sorted, 0, 0), "Alpha");
    EXPECT_EQ(text_at(sorted, 3, 0), "delta");
}

TEST_F(list_view, ctrl_and_shift_clicks_select_several_and_check_boxes_toggle_with_a_click_or_space) {
    HWND h = make({WC_LISTVIEW, LVS_REPORT | LVS_SHOWSELALWAYS | WS_TABSTOP, "", 160, 80});
    add_column(h, 0, "Name", 100);
    // The temporary string lives until the whole add_row call ends, so its pointer is still valid
    // while the list reads it.
    for (int i = 0; i < 5; ++i) add_row(h, i, {("r" + std::to_string(i)).c_str()});
    auto selected = [&] {
        std::vector<int> out;
        // Each found row is the start of the next search, and since the start is left out the loop
        // moves on and ends at -1.
        for (int i = next(h, -1, LVNI_SELECTED); i >= 0; i = next(h, i, LVNI_SELECTED)) out.push_back(i);
        return out;
    };
    auto click_row = [&](int row, WPARAM keys) {
        POINT p = row_point(h, row);
        // row_point answers screen coordinates while click_at takes the list's own, so the point
        // is turned back first.
        ScreenToClient(h, &p);
        click_at(h, p.x + 30, p.y, keys);
    };
    click_row(1, 0);
    // The plain click on row 1 set the anchor, so Shift selects from there through row 3.
    click_row(3, MK_SHIFT);
    EXPECT_THAT(selected(), ElementsAre(1, 2, 3));
    // Ctrl flips row 2 alone and leaves rows 1 and 3 selected.
    click_row(2, MK_CONTROL);
    EXPECT_THAT(selected(), ElementsAre(1, 3));
    // A plain click replaces the whole selection. It also leaves the focus on row 4, which Space
    // relies on further down.
    click_row(4, 0);
    EXPECT_THAT(selected(), ElementsAre(4));
    // Check boxes: state image 1, then 2 after a click on the box or Space.
    send(h, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES, LVS_EX_CHECKBOXES);
    EXPECT_EQ(send(h, LVM_GETITEMSTATE, 0, LVIS_STATEIMAGEMASK), static_cast<LRESULT>(INDEXTOSTATEIMAGEMASK(1)));
    std::vector<int> changed;
    dialog_hook() = [&](HWND, UINT m, WPARAM, LPARAM l) -> INT_PTR {
        auto* nm = reinterpret_cast<NMLISTVIEW*>(l);
        // The message is tested first: l points to a notification only for WM_NOTIFY, and nm must
        // not be read for anything else. Only changes of the state image, that is of the check
        // mark, are kept.
        if (m == WM_NOTIFY && nm->hdr.code == LVN_ITEMCHANGED && ((nm->uNewState ^ nm->uOldState) & LVIS_STATEIMAGEMASK))
            changed.push_back(nm->iItem);
        return FALSE;
    };
    RECT r{};
    send(h, LVM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&r));
    // Eight pixels from the row's left edge lies on the check box, not on the text.
    click_at(h, r.left + 2 + 6, (r.top + r.bottom) / 2);
    EXPECT_EQ(send(h, LVM_GETITEMSTATE, 2, LVIS_STATEIMAGEMASK), static_cast<LRESULT>(INDEXTOSTATEIMAGEMASK(2)));
    EXPECT_THAT(selected(), ElementsAre(4)) << "the box's click leaves the selection";
    display_.input().key(VK_SPACE);
    EXPECT_EQ(send(h, LVM_GETITEMSTATE, 4, LVIS_STATEIMAGEMASK), static_cast<LRESULT>(INDEXTOSTATEIMAGEMASK(2)));
    // One change for the click on row 2 and one for Space on row 4, in that order.
    EXPECT_THAT(changed, ElementsAre(2, 4));
}

TEST_F(list_view, a_header_click_names_its_column_and_a_drag_starts_past_four_pixels) {
    HWND h = make_list(3);
    std::vector<std::pair<UINT, int>> heard;  // code, column or item
    dialog_hook() = [&](HWND, UINT m, WPARAM, LPARAM l) -> INT_PTR {
        auto* nm = reinterpret_cast<NMLISTVIEW*>(l);
        if (m != WM_NOTIFY) return FALSE;
        if (nm->hdr.code == LVN_COLUMNCLICK) heard.emplace_back(nm->hdr.code, nm->iSubItem);
        if (nm->hdr.code == LVN_BEGINDRAG) heard.emplace_back(nm->hdr.code, nm->iItem);
        return FALSE;
    };
    // The first column is 60 pixels wide, so x = 70 is 10 pixels into the second. Its index counts
    // from 0, hence the 1 below.
    click_at(h, 70, 3);  // the second column's header
    EXPECT_THAT(heard, ElementsAre(std::pair<UINT, int>{LVN_COLUMNCLICK, 1}));
    heard.clear();
    const POINT p = row_point(h, 1);
    display_.input().move(p.x, p.y).press(port::test::button::left).move(p.x + 3, p.y - 3).release(port::test::button::left);
    EXPECT_TRUE(heard.empty()) << "3 pixels stay inside the drag box";
    // Without the pause, the next press on the same point could count as the second half of a
    // double click and not as the start of a drag.
    display_.input().wait(std::chrono::milliseconds(1000));  // no double click
    display_.input().move(p.x, p.y).press(port::test::button::left).move(p.x + 5, p.y).release(port::test::button::left);
    // Five pixels along one axis are enough. The drag is told once and names the row where the
    // button went down.
    EXPECT_THAT(heard, ElementsAre(std::pair<UINT, int>{LVN_BEGINDRAG, 1}));
}

TEST_F(list_view, answers_the_image_list_before_and_draws_small_pictures_with_overlays) {
    HWND h = make_list(2);
    HIMAGELIST small = ImageList_Create(8, 8, ILC_COLOR24 | ILC_MASK, 2, 1);
    HIMAGELIST other = ImageList_Create(8, 8, ILC_COLOR24 | ILC_MASK, 2, 1);
    HDC screen = GetDC(HWND());
    HBITMAP pictures = CreateCompatibleBitmap(screen, 16, 8);
    ReleaseDC(HWND(), screen);
    HDC dc = CreateCompatibleDC(HDC());
    HGDIOBJ old = SelectObject(dc, pictures);
    // The strip holds two 8 x 8 pictures side by side. The dot at x 12 to 14 is at 4 to 6 inside
    // the second picture, which is where the pixel check looks for it.
    RECT left{0, 0, 8, 8}, right{8, 0, 16, 8}, dot{12, 4, 14, 6};
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0)), cyan = CreateSolidBrush(RGB(0, 255, 255)),
           blue = CreateSolidBrush(RGB(0, 0, 255));
    FillRect(dc, &left, red);
    FillRect(dc, &right, cyan);
    FillRect(dc, &dot, blue);  // image 1: a blue dot, the rest masked
    // A bitmap must not be selected into a device context while it is added to an image list, so
    // it is taken out first.
    SelectObject(dc, old);
    DeleteDC(dc);
    // Answers the index of the first picture added. The 16-pixel strip becomes pictures 0 and 1,
    // with cyan turned transparent.
    ASSERT_EQ(ImageList_AddMasked(small, pictures, RGB(0, 255, 255)), 0);
    ImageList_SetOverlayImage(small, 1, 1);
    // Each call answers the list that was set before: none at first, then small, then other. The
    // third call puts small back for the drawing.
    EXPECT_EQ(send(h, LVM_SETIMAGELIST, LVSIL_SMALL, static_cast<LPARAM>(small.id())), 0);
    EXPECT_EQ(send(h, LVM_SETIMAGELIST, LVSIL_SMALL, static_cast<LPARAM>(other.id())), static_cast<LRESULT>(small.id()));
    EXPECT_EQ(send(h, LVM_SETIMAGELIST, LVSIL_SMALL, static_cast<LPARAM>(small.id())), static_cast<LRESULT>(other.id()));
    // The overlay's number is kept in bits 8 to 11 of the state, so overlay 1 is 1 << 8 = 0x100.
    set_state(h, 0, 0x100, LVIS_OVERLAYMASK);  // overlay 1
    display_.settle();
    RECT r{};
    send(h, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r));
    auto grab = display_.grab_client(h);
    // The picture is centred in the row: half of its 8 pixels is 4. A row from 20 to 36 has its
    // middle at 28, and the picture starts at 24.
    const int y = (r.top + r.bottom) / 2 - 4;
    // The overlay is transparent at (1, 1), so the red of picture 0 shows through. The picture
    // starts 2 pixels from the left edge.
    EXPECT_EQ(grab.at(2 + 1, y + 1), RGB(255, 0, 0));
    EXPECT_EQ(grab.at(2 + 4, y + 4), RGB(0, 0, 255)) << "the overlay's dot";
    DestroyWindow(dlg_);  // the list never destroys its lists: they stay live
    EXPECT_EQ(ImageList_GetImageCount(small), 2);
    for (HGDIOBJ o : {HGDIOBJ(red), HGDIOBJ(cyan), HGDIOBJ(blue), HGDIOBJ(pictures)}) DeleteObject(o);
    ImageList_Destroy(small);
    ImageList_Destroy(other);
}

TEST_F(list_view, the_icon_views_keep_items_and_selection_and_place_them_on_a_grid) {
    HWND h = make({WC_LISTVIEW, LVS_REPORT | LVS_SHOWSELALWAYS | WS_TABSTOP, "", 160, 60});
    add_column(h, 0, "Name", 60);
    for (int i = 0; i < 30; ++i) add_row(h, i, {("thumbnail " + std::to_string(i)).c_str()});
    set_state(h, 4, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    // Only the bits that choose the view are replaced. The list's other styles, such as
    // LVS_SHOWSELALWAYS, stay as they were.
    SetWindowLongPtr(h, GWL_STYLE, (GetWindowLongPtr(h, GWL_STYLE) & ~LVS_TYPEMASK) | LVS_ICON);
    EXPECT_EQ(send(h, LVM_GETITEMCOUNT), 30);
    EXPECT_EQ(next(h, -1, LVNI_SELECTED), 4);
    // A grid: item 1 beside item 0, the icon inside the cell above the label.
    auto rect = [&](int i, int code) {
        // The wanted part goes in through the left member and is overwritten by the answer.
        RECT r{code, 0, 0, 0};
        EXPECT_TRUE(send(h, LVM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r)));
        return r;
    };
    const RECT b0 = rect(0, LVIR_BOUNDS), b1 = rect(1, LVIR_BOUNDS), icon = rect(0, LVIR_ICON), label = rect(0, LVIR_LABEL);
    EXPECT_EQ(b1.left, b0.right);
    EXPECT_EQ(b1.top, b0.top);
    EXPECT_GE(icon.top, b0.top);
    EXPECT_LE(icon.bottom, label.top);
    EXPECT_LE(label.bottom, b0.bottom);
    // A click on an item's picture selects it alone.
    click_at(h, (icon.left + icon.right) / 2, (icon.top + icon.bottom) / 2);
    EXPECT_EQ(next(h, -1, LVNI_SELECTED), 0);
    // Item 4 was selected before the click. Finding nothing after item 0 shows that it was let go.
    EXPECT_EQ(next(h, 0, LVNI_SELECTED), -1);
    // Scrolling: the last item brought into view moves the origin, inside the view rectangle.
    RECT view{};
    EXPECT_TRUE(send(h, LVM_GETVIEWRECT, 0, reinterpret_cast<LPARAM>(&view)));
    EXPECT_TRUE(send(h, LVM_ENSUREVISIBLE, 29, FALSE));
    POINT origin{};
    EXPECT_TRUE(send(h, LVM_GETORIGIN, 0, reinterpret_cast<LPARAM>(&origin)));
    EXPECT_GT(origin.y, 0);
    RECT client;
    GetClientRect(h, &client);
    // Read after the scroll: item rectangles are in client coordinates, so the last cell must now
    // lie between 0 and the client's bottom.
    const RECT last = rect(29, LVIR_BOUNDS);
    EXPECT_LE(last.bottom, client.bottom);
    EXPECT_GE(last.top, 0);
    EXPECT_LE(origin.y + client.bottom, view.bottom);
    // Arrange: snapped to the nearest cell, or back in order.
    const int cw = b0.right - b0.left, ch = b0.bottom - b0.top;
    // Puts item 2 off the grid. With cells of 90 x 60 that is (120, 40), a third of a cell right
    // of column 1 and a third above row 1. The nearest cell is (90, 60); rounding down would give
    // row 0 instead.
    send(h, LVM_SETITEMPOSITION, 2, MAKELPARAM(cw + cw / 3, ch - ch / 3));
    send(h, LVM_ARRANGE, LVA_SNAPTOGRID);
    POINT at{};
    send(h, LVM_GETITEMPOSITION, 2, reinterpret_cast<LPARAM>(&at));
    EXPECT_EQ(at.x, cw);
    EXPECT_EQ(at.y, ch);
    send(h, LVM_ARRANGE, LVA_DEFAULT);
    send(h, LVM_GETITEMPOSITION, 2, reinterpret_cast<LPARAM>(&at));
    GetClientRect(h, &client);
    // At least one column, even if a cell is wider than the client; otherwise the divisions below
    // would be by zero.
    const int across = std::max(1, static_cast<int>(client.right) / cw);
    // With three cells across, item 2 is at (2 * cw, 0); with two it starts the second row at (0,
    // ch).
    EXPECT_EQ(at.x, 2 % across * cw);
    EXPECT_EQ(at.y, 2 / across * ch);
    // The drag image: one picture the size of the item.
    POINT corner{};
    // The message answers a new image list's id, which the caller owns and destroys below. The
    // corner it also fills in is not checked.
    HIMAGELIST drag(static_cast<uint32_t>(send(h, LVM_CREATEDRAGIMAGE, 1, reinterpret_cast<LPARAM>(&corner))));
    ASSERT_TRUE(drag);
    int dx = 0, dy = 0;
    ImageList_GetIconSize(drag, &dx, &dy);
    EXPECT_EQ(dx, cw);
    EXPECT_EQ(ImageList_GetImageCount(drag), 1);
    ImageList_Destroy(drag);
    // Back to the report: the same items, the same selection, no origin.
    SetWindowLongPtr(h, GWL_STYLE, (GetWindowLongPtr(h, GWL_STYLE) & ~LVS_TYPEMASK) | LVS_REPORT);
    EXPECT_EQ(text_at(h, 29, 0), "thumbnail 29");
    // The selection made by the click in the icon view is carried over to the report view.
    EXPECT_EQ(next(h, -1, LVNI_SELECTED), 0);
    EXPECT_FALSE(send(h, LVM_GETORIGIN, 0, reinterpret_cast<LPARAM>(&origin)));
}

TEST_F(list_view, icon_views_scroll_with_their_bars_and_arrows_move_on_the_grid) {
    HWND h = make({WC_LISTVIEW, LVS_ICON | WS_TABSTOP, "", 160, 60});
    for (int i = 0; i < 30; ++i) add_row(h, i, {("thumbnail " + std::to_string(i)).c_str()});
    UpdateWindow(h);
    auto origin = [&] {
        POINT o{};
        send(h, LVM_GETORIGIN, 0, reinterpret_cast<LPARAM>(&o));
        return o;
    };
    RECT view{}, client;
    send(h, LVM_GETVIEWRECT, 0, reinterpret_cast<LPARAM>(&view));
    GetClientRect(h, &client);
    // Rows of icons below the client: a vertical bar over the view, none across.
    EXPECT_TRUE(GetWindowLongPtr(h, GWL_STYLE) & WS_VSCROLL);
    EXPECT_FALSE(GetWindowLongPtr(h, GWL_STYLE) & WS_HSCROLL);
    SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(h, SB_VERT, &si));
    // nMax is the last position, not the size: a view 200 pixels high has nMax 199.
    EXPECT_EQ(si.nMax + 1, view.bottom);
    EXPECT_EQ(static_cast<LONG>(si.nPage), client.bottom);
    send(h, WM_VSCROLL, SB_PAGEDOWN);
    EXPECT_EQ(origin().y, client.bottom);
    send(h, WM_VSCROLL, SB_BOTTOM);
    // The last origin leaves exactly one client height in view. With a view of 400 and a client of
    // 90 it is 310.
    EXPECT_EQ(origin().y + client.bottom, view.bottom);
    GetScrollInfo(h, SB_VERT, &si);
    EXPECT_EQ(si.nPos, origin().y);
    send(h, WM_VSCROLL, SB_TOP);
    EXPECT_EQ(origin().y, 0);
    // The arrows move on the grid, not through the indexes; the edges hold.
    RECT b0{LVIR_BOUNDS, 0, 0, 0};
    send(h, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&b0));
    const int across = static_cast<int>(client.right / (b0.right - b0.left));
    // With a single column Right could not go from item 0 to item 1, and the steps below would
    // mean nothing.
    ASSERT_GE(across, 2);
    // Keys go to the window with the focus, so the list must have it before the first one.
    SetFocus(h);
    set_state(h, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    struct step {
        int key, focused;
    };
    // With three cells across the focus goes 1, 4, 3, 3, 0, 0, 3. Left at the start of a row does
    // not go round to the end of the row above, and Up in the top row stays.
    const step steps[] = {{VK_RIGHT, 1}, {VK_DOWN, 1 + across}, {VK_LEFT, across}, {VK_LEFT, across},
                          {VK_UP, 0},    {VK_UP, 0},          {VK_DOWN, across}};
    for (const step& st : steps) {
        display_.input().key(st.key);
        EXPECT_EQ(next(h, -1, LVNI_FOCUSED), st.focused) << "key " << st.key;
        EXPECT_EQ(next(h, -1, LVNI_SELECTED), st.focused) << "key " << st.key;
    }
    // The list view: columns down, a bar across.
    SetWindowLongPtr(h, GWL_STYLE, (GetWindowLongPtr(h, GWL_STYLE) & ~LVS_TYPEMASK) | LVS_LIST);
    UpdateWindow(h);
    EXPECT_TRUE(GetWindowLongPtr(h, GWL_STYLE) & WS_HSCROLL);
    EXPECT_FALSE(GetWindowLongPtr(h, GWL_STYLE) & WS_VSCROLL);
    set_state(h, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    display_.input().key(VK_DOWN);
    EXPECT_EQ(next(h, -1, LVNI_FOCUSED), 1);
    // Measured again, because the bar across now takes part of the client's height.
    GetClientRect(h, &client);
    RECT b1{LVIR_BOUNDS, 0, 0, 0};
    send(h, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&b1));
    const int down = static_cast<int>(client.bottom / (b1.bottom - b1.top));
    display_.input().key(VK_RIGHT);
    // Right keeps the place in the column and goes to the next one. With six items to a column,
    // item 1 leads to item 7.
    EXPECT_EQ(next(h, -1, LVNI_FOCUSED), 1 + down);
    // The report view keeps no icon bars.
    SetWindowLongPtr(h, GWL_STYLE, (GetWindowLongPtr(h, GWL_STYLE) & ~LVS_TYPEMASK) | LVS_REPORT);
    EXPECT_FALSE(GetWindowLongPtr(h, GWL_STYLE) & (WS_HSCROLL | WS_VSCROLL));
}

}  // namespace
}  // namespace controls_test
