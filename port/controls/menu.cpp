// Menus: the objects behind HMENU and their items, how a pop-up menu and a
// menu bar are laid out and drawn, and GetMenuItemRect. The loop that runs
// them is menu_loop.cpp's.
#include "port/controls/menu_internal.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "port/core/handles.h"
#include "port/core/last_error.h"
#include "port/core/port_log.h"
#include "port/ui/screens.h"

namespace port {
namespace controls {

using namespace win;

namespace {

constexpr int frame_width = 3;      // a pop-up menu's raised edge and a pixel inside
constexpr int check_min_width = 16;  // the check column without bitmaps
constexpr int arrow_width = 16;      // the column of a sub-menu's arrow
constexpr int accel_gap = 16;        // between an item's text and its accelerator
constexpr int column_gap = 6;        // MF_MENUBARBREAK's line and the room around it
constexpr int bar_padding = 7;       // each side of a menu bar item's text

// Either flag starts a column in layout_popup; only MF_MENUBARBREAK also gets the line and its
// gap.
bool is_break(const menu_item& it) { return (it.flags & (MF_MENUBARBREAK | MF_MENUBREAK)) != 0; }

// The text before and after the first tab.
std::string label_of(const std::string& text) { return text.substr(0, text.find('\t')); }
// Only the first tab splits: "Open\tCtrl+O" gives "Ctrl+O" here and "Open" in label_of. Without a
// tab the whole text is the label and this is empty, which adds no accelerator width.
std::string accel_of(const std::string& text) {
    size_t tab = text.find('\t');
    return tab == std::string::npos ? std::string() : text.substr(tab + 1);
}

// DT_CALCRECT only measures. The other format bits must agree with draw_label's, or the columns
// would not fit the text drawn in them.
int text_width(HDC dc, const std::string& text) {
    if (text.empty()) return 0;
    RECT r{0, 0, 0, 0};
    DrawText(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | DT_SINGLELINE);
    return r.right - r.left;
}

// 0 for a null bitmap or one GetObject cannot read, so the std::max calls of layout_popup fall
// back to their minimum.
int bitmap_width(HBITMAP b) {
    BITMAP bm{};
    return b && GetObject(b, sizeof bm, &bm) ? bm.bmWidth : 0;
}

int bitmap_height(HBITMAP b) {
    BITMAP bm{};
    return b && GetObject(b, sizeof bm, &bm) ? bm.bmHeight : 0;
}

// A memory DC with the menu font, for measuring.
struct measuring_dc {
    HDC dc;
    HGDIOBJ old;
    // The same font as draw_popup and draw_bar select, since widths measured in another would not
    // match what is drawn.
    measuring_dc() : dc(CreateCompatibleDC(HDC())) { old = SelectObject(dc, menu_font()); }
    ~measuring_dc() {
        SelectObject(dc, old);
        DeleteDC(dc);
    }
};

// Builds either mark from filled strips around the middle of the box, so it needs no bitmap and
// takes whatever colour the item's text has.
void draw_check_glyph(HDC dc, RECT box, bool radio, COLORREF colour) {
    int cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
    HBRUSH b = CreateSolidBrush(colour);
    if (radio) {
        // A round bullet, 6 across.
        static const int half[6] = {1, 2, 3, 3, 2, 1};
        for (int j = 0; j < 6; ++j) {
            // One row of the bullet, from cy - 3 down to cy + 2; half is the reach to each side,
            // so the rows are 2, 4, 6, 6, 4 and 2 pixels wide.
            RECT row{cx - half[j], cy - 3 + j, cx + half[j], cy - 2 + j};
            FillRect(dc, &row, b);
        }
    } else {
        // A tick, two pixels thick: down two, then up four.
        for (int i = 0; i < 7; ++i) {
            // The tops of the seven columns are cy - 1, cy, cy + 1 and then cy, cy - 1, cy - 2, cy
            // - 3: both branches meet around the low point at i = 2.
            int y = i <= 2 ? cy - 1 + i : cy + 3 - i;
            RECT col{cx - 3 + i, y, cx - 2 + i, y + 2};
            FillRect(dc, &col, b);
        }
    }
    DeleteObject(b);
}

void draw_bitmap(HDC dc, HBITMAP bitmap, RECT box) {
    BITMAP bm{};
    if (!GetObject(bitmap, sizeof bm, &bm)) return;
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(mem, bitmap);
    // Centred in the box, so a picture larger than the box gets an x or y before its edge. A 20
    // pixel picture in a 16 pixel box starts at box.left - 2.
    int x = box.left + (box.right - box.left - bm.bmWidth) / 2, y = box.top + (box.bottom - box.top - bm.bmHeight) / 2;
    // Items are laid out tall enough for their pictures; a picture wider
    // than the check column is still cut to its item, so it never covers
    // the items beside it.
    const int left = std::max<int>(x, box.left), top = std::max<int>(y, box.top);
    const int right = std::min<int>(x + bm.bmWidth, box.right), bottom = std::min<int>(y + bm.bmHeight, box.bottom);
    // The source offset skips what was cut at the left and top. In the 20 in 16 example left - x
    // is 2, so source columns 2 to 17 are copied and two are lost on each side. An empty overlap
    // copies nothing.
    if (right > left && bottom > top) BitBlt(dc, left, top, right - left, bottom - top, mem, left - x, top - y, SRCCOPY);
    SelectObject(mem, old);
    DeleteDC(mem);
}

// A right-pointing triangle, 4 pixels long.
void draw_arrow(HDC dc, RECT box, COLORREF colour) {
    // Two pixels left of the middle, so that the four columns of the triangle lie centred.
    int cx = (box.left + box.right) / 2 - 2, cy = (box.top + box.bottom) / 2;
    HBRUSH b = CreateSolidBrush(colour);
    for (int i = 0; i < 4; ++i) {
        // The columns are 7, 5, 3 and 1 pixels high, all centred on row cy.
        RECT col{cx + i, cy - 3 + i, cx + i + 1, cy + 4 - i};
        FillRect(dc, &col, b);
    }
    DeleteObject(b);
}

// An item's text: greyed items embossed unless highlighted.
void draw_label(HDC dc, const std::string& text, RECT r, UINT align, bool greyed, bool selected) {
    if (text.empty()) return;
    UINT format = align | DT_VCENTER | DT_SINGLELINE;
    // The highlight copy, one pixel right and down, has to be drawn first so that the grey text
    // lies over it. On a selected item it is left out.
    if (greyed && !selected) {
        RECT shadow = r;
        OffsetRect(&shadow, 1, 1);
        SetTextColor(dc, GetSysColor(COLOR_3DHIGHLIGHT));
        DrawText(dc, text.c_str(), static_cast<int>(text.size()), &shadow, format);
    }
    // Greyed is tested before selected, so a greyed item stays grey even under the highlight.
    SetTextColor(dc, GetSysColor(greyed ? COLOR_GRAYTEXT : selected ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT));
    DrawText(dc, text.c_str(), static_cast<int>(text.size()), &r, format);
}

}  // namespace

// A stock object: callers select it and put the old font back, but never delete it.
HFONT menu_font() { return HFONT(GetStockObject(DEFAULT_GUI_FONT)); }

namespace {

// Menus destroyed so far: a menu looked up before the count last changed
// may be gone.
std::atomic<uint64_t> g_menus_destroyed{0};

// The menu this thread looked up last: calls on one menu come in runs.
// The handle table keeps it alive until it is destroyed.
struct last_menu {
    // A lookup answers from here only while both the id and the destroy count still match; obj is
    // a bare pointer and must not be used without that test.
    uint32_t id;
    uint64_t destroyed;
    menu_obj* obj;
};
// One for each thread, so it needs no lock. Id 0 marks it empty, and lookup turns a null menu away
// before comparing ids.
thread_local last_menu t_last{0, 0, nullptr};

// Null when the handle is no live menu (quiet: the last error as it was).
menu_obj* lookup(HMENU menu, bool quiet) {
    // Table ids have 32 bits. Without the range test the cast below would cut 0x100000005 down to
    // 5 and could find some other menu.
    if (!menu || menu > 0xFFFFFFFFu) return nullptr;
    uint32_t id = static_cast<uint32_t>(menu);
    // Read before the table is asked. If a menu is destroyed in between, the older count is what
    // gets cached, so the next lookup misses and asks the table again.
    uint64_t destroyed = g_menus_destroyed.load(std::memory_order_acquire);
    if (t_last.id == id && t_last.destroyed == destroyed) return t_last.obj;
    DWORD saved = GetLastError();
    auto m = handle_get<menu_obj>(id, handle_kind::menu);
    if (!m) {
        if (quiet) SetLastError(saved);
        return nullptr;
    }
    // The shared pointer ends with this call, so the caller gets a pointer that does not own the
    // menu and is good only until the menu is destroyed.
    t_last = last_menu{id, destroyed, m.get()};
    return m.get();
}

}  // namespace

// The one place here that takes a menu out of the table. Removing it any other way would leave
// cached pointers that still look valid.
void forget_menu(HMENU menu) {
    handle_remove(static_cast<uint32_t>(menu), handle_kind::menu);
    // Raised after the removal, so a thread that sees the new count no longer finds the menu in
    // the table. It drops the cached entry of every thread, whichever menu went.
    g_menus_destroyed.fetch_add(1, std::memory_order_release);
    // The new count already makes this entry miss; clearing it also drops the dangling pointer.
    if (t_last.id == static_cast<uint32_t>(menu)) t_last = last_menu{0, 0, nullptr};
}

// The lookup for calls made by the program: a failure is logged under the caller's name and sets
// 1401. The pointer does not keep the menu alive; code that may destroy the menu while using it
// needs menu_of or live_menu.
menu_obj* menu_ptr(HMENU menu, const char* name) {
    menu_obj* m = lookup(menu, false);
    if (!m) {
        log_line(log_level::error, name, "no such menu %#lx", static_cast<unsigned long>(menu));
        SetLastError(ERROR_INVALID_MENU_HANDLE);
    }
    return m;
}

// For handles that may rightly be stale, such as the sub-menu ids kept in items: no log line, and
// the last error stays as it was.
menu_obj* live_ptr(HMENU menu) { return lookup(menu, true); }

std::shared_ptr<menu_obj> menu_of(HMENU menu, const char* name) {
    std::shared_ptr<menu_obj> m = live_menu(menu);
    // Called only for its log line and last error, since live_menu fails without either.
    if (!m) menu_ptr(menu, name);
    return m;
}

// Passes by the thread's cache, which holds only a bare pointer. The shared pointer keeps the
// object usable even after forget_menu has removed its handle.
std::shared_ptr<menu_obj> live_menu(HMENU menu) {
    if (!menu || menu > 0xFFFFFFFFu) return nullptr;
    DWORD saved = GetLastError();
    auto m = handle_get<menu_obj>(static_cast<uint32_t>(menu), handle_kind::menu);
    SetLastError(saved);
    return m;
}

bool selectable(const menu_item& it) { return !(it.flags & MF_SEPARATOR); }
// An item that opens a sub-menu counts as pickable too unless it is greyed.
bool pickable(const menu_item& it) { return selectable(it) && !(it.flags & (MF_GRAYED | MF_DISABLED)); }

// Works in two passes over each column, first its width and then its rectangles. The coordinates
// start at the pop-up's own top left corner and include the frame; GetMenuItemRect adds the place
// on the screen. Nothing is stored in the menu, so a change to its items needs a new layout.
menu_layout layout_popup(const menu_obj& m) {
    menu_layout out;
    int item_h = GetSystemMetrics(SM_CYMENU), sep_h = item_h / 2;
    measuring_dc md;
    // One width for the whole menu, so the labels of a column line up. A 20 pixel picture makes it
    // 24, two pixels free on each side.
    int check_w = check_min_width;
    for (const menu_item& it : m.items)
        check_w = std::max({check_w, bitmap_width(it.checked) + 4, bitmap_width(it.unchecked) + 4});
    out.check_width = check_w;
    // Columns: the items from one break to the next.
    std::vector<size_t> starts;
    // Item 0 always opens a column, flagged or not, so starts is empty only for an empty menu,
    // which comes out as the bare frame of 6 by 6.
    for (size_t i = 0; i < m.items.size(); ++i)
        if (i == 0 || is_break(m.items[i])) starts.push_back(i);
    out.items.resize(m.items.size());
    int x = frame_width, height = 0;
    for (size_t c = 0; c < starts.size(); ++c) {
        size_t first = starts[c], end = c + 1 < starts.size() ? starts[c + 1] : m.items.size();
        // A break on the very first item has no column before it and so draws no line.
        if (c > 0 && (m.items[first].flags & MF_MENUBARBREAK)) {
            // With a gap of 6 the line starts at x + 2 and is two pixels wide, leaving two pixels
            // free on either side.
            out.lines.push_back(x + column_gap / 2 - 1);
            x += column_gap;
        }
        int label_w = 0, accel_w = 0;
        for (size_t i = first; i < end; ++i) {
            if (m.items[i].flags & MF_SEPARATOR) continue;
            label_w = std::max(label_w, text_width(md.dc, label_of(m.items[i].text)));
            accel_w = std::max(accel_w, text_width(md.dc, accel_of(m.items[i].text)));
        }
        // The gap is counted only when some item of this column has an accelerator. A label of 60
        // and an accelerator of 40 give 16 + 60 + 16 + 40 + 16 = 148; without the accelerator it
        // is 92.
        int width = check_w + label_w + (accel_w ? accel_gap + accel_w : 0) + arrow_width;
        int y = frame_width;
        for (size_t i = first; i < end; ++i) {
            const menu_item& it = m.items[i];
            // An item is as tall as its pictures and a pixel above and
            // below, so a status picture shows whole beside its text.
            int h = (it.flags & MF_SEPARATOR)
                        ? sep_h
                        : std::max({item_h, bitmap_height(it.checked) + 2, bitmap_height(it.unchecked) + 2});
            // Each item spans the whole column, so item_at finds it beside its text as well.
            out.items[i] = RECT{x, y, x + width, y + h};
            y += h;
        }
        // The tallest column sets the height; shorter ones leave empty room below, where item_at
        // finds no item.
        height = std::max(height, y - frame_width);
        x += width;
    }
    out.width = x + frame_width;
    out.height = height + 2 * frame_width;
    return out;
}

// A single row in the coordinates of bar: break flags, pictures and accelerators have no effect
// here.
menu_layout layout_bar(const menu_obj& m, const RECT& bar) {
    menu_layout out;
    measuring_dc md;
    out.items.resize(m.items.size());
    int x = bar.left;
    for (size_t i = 0; i < m.items.size(); ++i) {
        // A text of 40 pixels gives an item of 54. A separator is only a gap of 7, which draw_bar
        // leaves blank.
        int w = (m.items[i].flags & MF_SEPARATOR) ? bar_padding : text_width(md.dc, label_of(m.items[i].text)) + 2 * bar_padding;
        // Cut at the bar's right end. An item that starts past the end gets a right edge left of
        // its left edge, an empty rectangle that PtInRect never hits.
        out.items[i] = RECT{x, bar.top, std::min<LONG>(x + w, bar.right), bar.bottom};
        x += w;
    }
    out.width = x - bar.left;
    out.height = bar.bottom - bar.top;
    return out;
}

// l must come from layout_popup for the same items, as both are read by one index. A selected of
// -1 highlights nothing. The background is filled first and each highlight goes in before the
// item's own text and marks.
void draw_popup(HDC dc, const menu_obj& m, const menu_layout& l, int selected) {
    RECT all{0, 0, l.width, l.height};
    FillRect(dc, &all, GetSysColorBrush(COLOR_MENU));
    RECT edge = all;
    DrawEdge(dc, &edge, EDGE_RAISED, BF_RECT);
    HGDIOBJ old = SelectObject(dc, menu_font());
    // Otherwise each text would fill its own background, over the highlight and over the embossed
    // copy beneath greyed text.
    SetBkMode(dc, TRANSPARENT);
    for (int x : l.lines) {
        RECT line{x, frame_width, x + 2, l.height - frame_width};
        DrawEdge(dc, &line, EDGE_ETCHED, BF_LEFT);
    }
    for (size_t i = 0; i < m.items.size(); ++i) {
        const menu_item& it = m.items[i];
        RECT r = l.items[i];
        if (it.flags & MF_SEPARATOR) {
            RECT line{r.left + 1, (r.top + r.bottom) / 2 - 1, r.right - 1, (r.top + r.bottom) / 2 + 1};
            DrawEdge(dc, &line, EDGE_ETCHED, BF_TOP);
            continue;
        }
        bool sel = static_cast<int>(i) == selected;
        bool greyed = (it.flags & (MF_GRAYED | MF_DISABLED)) != 0;
        if (sel) FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
        COLORREF ink = GetSysColor(greyed ? COLOR_GRAYTEXT : sel ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT);
        RECT check{r.left, r.top, r.left + l.check_width, r.bottom};
        bool checked = (it.flags & MF_CHECKED) != 0;
        // The picture for the current state replaces the check mark. With none set, a checked item
        // gets the tick or bullet and an unchecked one an empty column.
        HBITMAP picture = checked ? it.checked : it.unchecked;
        if (picture)
            draw_bitmap(dc, picture, check);
        else if (checked)
            draw_check_glyph(dc, check, it.radio, ink);
        // Label and accelerator share this rectangle, one at its left and one at its right;
        // layout_popup made it wide enough for the widest of both plus the gap.
        RECT text{check.right, r.top, r.right - arrow_width, r.bottom};
        draw_label(dc, label_of(it.text), text, DT_LEFT, greyed, sel);
        draw_label(dc, accel_of(it.text), text, DT_RIGHT, greyed, sel);
        if (it.flags & MF_POPUP) draw_arrow(dc, RECT{r.right - arrow_width, r.top, r.right, r.bottom}, ink);
    }
    SelectObject(dc, old);
}

// Fills only the selected item, so the bar's background must be painted before this runs.
void draw_bar(HDC dc, const menu_obj& m, const menu_layout& l, int selected) {
    HGDIOBJ old = SelectObject(dc, menu_font());
    SetBkMode(dc, TRANSPARENT);
    for (size_t i = 0; i < m.items.size(); ++i) {
        const menu_item& it = m.items[i];
        if (it.flags & MF_SEPARATOR) continue;
        bool sel = static_cast<int>(i) == selected;
        RECT r = l.items[i];
        if (sel) FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
        draw_label(dc, label_of(it.text), r, DT_CENTER, (it.flags & (MF_GRAYED | MF_DISABLED)) != 0, sel);
    }
    SelectObject(dc, old);
}

// Answers separators too, which selectable tells apart. The -1 for no item is also what the
// drawing functions take as no selection.
int item_at(const menu_layout& l, POINT p) {
    for (size_t i = 0; i < l.items.size(); ++i)
        if (PtInRect(&l.items[i], p)) return static_cast<int>(i);
    return -1;
}

// A position counts in m alone. A command is looked for among m's own items first and only then in
// the sub-menus, so m's item wins over one with the same command in a sub-menu placed above it.
// out->menu names the menu that really holds the item.
bool find_item(menu_obj* m, UINT item, UINT flags, item_ref* out) {
    if (flags & MF_BYPOSITION) {
        if (item >= m->items.size()) return false;
        *out = item_ref{m, item};
        return true;
    }
    for (size_t i = 0; i < m->items.size(); ++i) {
        const menu_item& it = m->items[i];
        // The id of a sub-menu's item is a handle that might equal a command, and separators all
        // carry id 0, which would answer for command 0.
        if (!(it.flags & (MF_POPUP | MF_SEPARATOR)) && it.id == item) {
            *out = item_ref{m, i};
            return true;
        }
    }
    for (const menu_item& it : m->items) {
        if (!(it.flags & MF_POPUP)) continue;
        // An item can outlive its sub-menu; such a stale id is passed over quietly.
        menu_obj* sub = live_ptr(it.id);
        if (sub && find_item(sub, item, flags, out)) return true;
    }
    return false;
}

}  // namespace controls

namespace win {

using controls::item_ref;
using controls::menu_item;
using controls::menu_obj;

namespace {

// menu holds other at some depth (or is it).
bool holds(HMENU menu, HMENU other) {
    if (menu == other) return true;
    auto m = controls::live_menu(menu);
    if (!m) return false;
    for (const menu_item& it : m->items)
        if ((it.flags & MF_POPUP) && holds(it.id, other)) return true;
    return false;
}

// The shared pointer m keeps the items readable after forget_menu has dropped the table's
// reference. As the handle goes before the walk down, a sub-menu reached a second time is no
// longer found and is left alone.
void destroy_tree(HMENU menu) {
    auto m = controls::live_menu(menu);
    if (!m) return;
    controls::forget_menu(menu);
    for (const menu_item& it : m->items)
        if (it.flags & MF_POPUP) destroy_tree(it.id);
}

HMENU make_menu(bool bar) {
    static const char name[] = "port::CreateMenu";
    // The frame draws and runs menu bars through the calls this installs.
    controls::register_classes();
    auto m = std::make_shared<menu_obj>();
    m->bar = bar;
    // The table's reference is what keeps the menu alive until forget_menu. Id 0 means failure and
    // reaches the caller as a null HMENU.
    uint32_t id = handle_insert(handle_kind::menu, std::move(m));
    if (!id) log_line(log_level::error, name, "no handle left for a menu");
    return id;
}

// The item a call names; false (1456, logged) when there is none.
bool named_item(menu_obj* m, HMENU menu, UINT item, UINT flags, item_ref* out,
                const char* name) {
    if (controls::find_item(m, item, flags, out)) return true;
    log_line(log_level::error, name, "menu %#lx has no item %s %u", static_cast<unsigned long>(menu),
             (flags & MF_BYPOSITION) ? "at position" : "with command", item);
    SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
    return false;
}

// An item to insert from the caller's words; false (logged) when they
// cannot make one.
bool make_item(HMENU menu, UINT flags, UINT_PTR id, const char* text, menu_item* out, const char* name) {
    if (flags & (MF_OWNERDRAW | MF_BITMAP)) {
        log_line(log_level::error, name, "menu %#lx: items the program draws are not kept (flags %#x)",
                 static_cast<unsigned long>(menu), flags);
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // Keeps only what describes the item. MF_BYPOSITION merely says how the call names its place
    // and must not turn up later in GetMenuState.
    out->flags = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP | MF_MENUBARBREAK | MF_MENUBREAK |
                          MF_SEPARATOR);
    out->id = id;
    if (flags & MF_SEPARATOR) {
        // A separator marked MF_POPUP as well would have its id taken for a sub-menu's handle by
        // the code that walks the items.
        out->flags &= ~static_cast<UINT>(MF_POPUP);
        out->id = 0;
        return true;
    }
    if (!text) {
        log_line(log_level::error, name, "menu %#lx: a string item without its text", static_cast<unsigned long>(menu));
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    out->text = text;
    if (flags & MF_POPUP) {
        if (!controls::menu_ptr(id, name)) return false;
        if (holds(id, menu)) {
            log_line(log_level::error, name, "menu %#lx cannot hold menu %#lx, which holds it",
                     static_cast<unsigned long>(menu), static_cast<unsigned long>(id));
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
    }
    return true;
}

// Shared by AppendMenu and InsertMenu. Found by command, the place may lie in a sub-menu, and the
// new item then goes into that sub-menu's list, not into menu's.
BOOL insert_at(HMENU menu, UINT position, UINT flags, UINT_PTR id, const char* text, bool append, const char* name) {
    menu_obj* m = controls::menu_ptr(menu, name);
    if (!m) return FALSE;
    std::vector<menu_item>* items = &m->items;
    size_t at = items->size();
    // Only with MF_BYPOSITION do -1 and the count mean the end: in a menu of 3, position 3 appends
    // and 4 fails with 1456. By command the same numbers are looked up as commands.
    if (!append && !((flags & MF_BYPOSITION) && (position == static_cast<UINT>(-1) || position == at))) {
        item_ref where;
        if (!named_item(m, menu, position, flags, &where, name)) return FALSE;
        items = &where.menu->items;
        at = where.index;
    }
    // Made in its place; taken out again when the words cannot make one.
    auto it = items->emplace(items->begin() + static_cast<std::ptrdiff_t>(at));
    if (make_item(menu, flags, id, text, &*it, name)) return TRUE;
    // make_item may have filled in flags and id before it failed, so the item cannot stay. It
    // leaves the list itself alone, so the iterator still holds.
    items->erase(it);
    return FALSE;
}

BOOL take_out(HMENU menu, UINT position, UINT flags, bool destroy, const char* name) {
    menu_obj* m = controls::menu_ptr(menu, name);
    if (!m) return FALSE;
    item_ref where;
    if (!named_item(m, menu, position, flags, &where, name)) return FALSE;
    // Copied before the erase, after which where.index names the next item or none.
    UINT flags_of = where.item().flags;
    UINT_PTR sub = where.item().id;
    where.menu->items.erase(where.menu->items.begin() + static_cast<std::ptrdiff_t>(where.index));
    // The item is already out when its sub-menu goes. RemoveMenu skips this, so the sub-menu's
    // handle stays good for the caller to reuse or destroy.
    if (destroy && (flags_of & MF_POPUP)) destroy_tree(sub);
    return TRUE;
}

}  // namespace

HMENU CreateMenu() { return make_menu(true); }
HMENU CreatePopupMenu() { return make_menu(false); }

BOOL DestroyMenu(HMENU menu) {
    if (!controls::menu_ptr(menu, "port::DestroyMenu")) return FALSE;
    // Only this menu and those below it go. An item elsewhere that names this menu stays in its
    // list with a handle that is no longer found.
    destroy_tree(menu);
    return TRUE;
}

BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR id, const char* text) {
    return insert_at(menu, 0, flags, id, text, true, "port::AppendMenu");
}

BOOL InsertMenu(HMENU menu, UINT position, UINT flags, UINT_PTR id, const char* text) {
    return insert_at(menu, position, flags, id, text, false, "port::InsertMenu");
}

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) {
    return take_out(menu, position, flags, true, "port::DeleteMenu");
}

BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) {
    return take_out(menu, position, flags, false, "port::RemoveMenu");
}

int GetMenuItemCount(HMENU menu) {
    menu_obj* m = controls::menu_ptr(menu, "port::GetMenuItemCount");
    return m ? static_cast<int>(m->items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position) {
    menu_obj* m = controls::menu_ptr(menu, "port::GetMenuItemID");
    if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size()) return static_cast<UINT>(-1);
    const menu_item& it = m->items[static_cast<size_t>(position)];
    return (it.flags & MF_POPUP) ? static_cast<UINT>(-1) : static_cast<UINT>(it.id);
}

HMENU GetSubMenu(HMENU menu, int position) {
    menu_obj* m = controls::menu_ptr(menu, "port::GetSubMenu");
    if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size()) return 0;
    const menu_item& it = m->items[static_cast<size_t>(position)];
    return (it.flags & MF_POPUP) ? it.id : 0;
}

int GetMenuString(HMENU menu, UINT item, char* out, int max, UINT flags) {
    static const char name[] = "port::GetMenuString";
    menu_obj* m = controls::menu_ptr(menu, name);
    item_ref where;
    if (!m || !named_item(m, menu, item, flags, &where, name)) return 0;
    const std::string& text = where.item().text;
    // The length leaves out the closing zero, so a buffer for the whole text needs one byte more.
    if (!out) return static_cast<int>(text.size());
    if (max <= 0) return 0;
    // One byte is kept for the zero: with max 5 a text of 10 bytes gives its first 4 and returns
    // 4. With max 1 only the zero is written.
    size_t n = std::min(text.size(), static_cast<size_t>(max - 1));
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
    return static_cast<int>(n);
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
    static const char name[] = "port::GetMenuState";
    menu_obj* m = controls::menu_ptr(menu, name);
    item_ref where;
    if (!m || !named_item(m, menu, item, flags, &where, name)) return static_cast<UINT>(-1);
    const menu_item& it = where.item();
    UINT state = it.flags;
    // The radio form is kept apart from the flags and joined to them only in this answer.
    if (it.radio) state |= MFT_RADIOCHECK;
    if (it.flags & MF_POPUP) {
        // A sub-menu's item answers its count of items in the high byte.
        menu_obj* sub = controls::live_ptr(it.id);
        // Three items give 0x300, so with MF_POPUP the state is 0x310. The count is capped at 255
        // to stay within its byte; for such an item the bits from 0x100 up are a number, not
        // flags.
        state |= static_cast<UINT>(sub ? std::min<size_t>(sub->items.size(), 0xFF) : 0) << 8;
    }
    return state;
}

DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags) {
    static const char name[] = "port::CheckMenuItem";
    menu_obj* m = controls::menu_ptr(menu, name);
    item_ref where;
    if (!m || !named_item(m, menu, item, flags, &where, name)) return static_cast<DWORD>(-1);
    menu_item& it = where.item();
    DWORD before = it.flags & MF_CHECKED;
    // Only the check bit changes. The radio form stays, so an item once set by CheckMenuRadioItem
    // shows a bullet again when checked here.
    it.flags = (it.flags & ~static_cast<UINT>(MF_CHECKED)) | (flags & MF_CHECKED);
    return before;
}

BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags) {
    static const char name[] = "port::CheckMenuRadioItem";
    menu_obj* m = controls::menu_ptr(menu, name);
    if (!m) return FALSE;
    item_ref chosen;
    // The range is tested first, so a check outside it is never looked up and nothing has changed
    // when the call fails.
    if (first > last || check < first || check > last || !named_item(m, menu, check, flags, &chosen, name)) {
        // Asked again to tell the two failures apart: named_item has already logged and set its
        // own error.
        if (first > last || check < first || check > last) {
            log_line(log_level::error, name, "item %u is not in %u..%u", check, first, last);
            SetLastError(ERROR_INVALID_PARAMETER);
        }
        return FALSE;
    }
    // The others of the range in the chosen item's own menu.
    std::vector<menu_item>& items = chosen.menu->items;
    for (size_t i = 0; i < items.size(); ++i) {
        menu_item& it = items[i];
        if (it.flags & (MF_POPUP | MF_SEPARATOR)) continue;
        // first and last are in the same terms as check: with commands 5 to 8 and check 6, items
        // 5, 7 and 8 are cleared wherever they stand in this menu.
        UINT key = (flags & MF_BYPOSITION) ? static_cast<UINT>(i) : static_cast<UINT>(it.id);
        if (key < first || key > last) continue;
        // Compared by place, not by key, so a second item with the same command is cleared rather
        // than checked too.
        bool on = i == chosen.index;
        it.flags = on ? (it.flags | MF_CHECKED) : (it.flags & ~static_cast<UINT>(MF_CHECKED));
        // Items cleared here keep a radio form they had, and the chosen one gains it.
        it.radio = on || it.radio;
    }
    return TRUE;
}

BOOL EnableMenuItem(HMENU menu, UINT item, UINT flags) {
    static const char name[] = "port::EnableMenuItem";
    menu_obj* m = controls::menu_ptr(menu, name);
    item_ref where;
    if (!m || !named_item(m, menu, item, flags, &where, name)) return -1;
    menu_item& it = where.item();
    BOOL before = static_cast<BOOL>(it.flags & (MF_GRAYED | MF_DISABLED));
    // MF_ENABLED is 0, so clearing both bits and adding none is what enables the item.
    it.flags = (it.flags & ~static_cast<UINT>(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
    return before;
}

BOOL SetMenuItemBitmaps(HMENU menu, UINT position, UINT flags, HBITMAP unchecked, HBITMAP checked) {
    static const char name[] = "port::SetMenuItemBitmaps";
    menu_obj* m = controls::menu_ptr(menu, name);
    item_ref where;
    if (!m || !named_item(m, menu, position, flags, &where, name)) return FALSE;
    menu_item& it = where.item();
    // Only the handles are kept, so the bitmaps must live as long as the item uses them. The next
    // layout reads their sizes, which may change the menu's width and height.
    it.unchecked = unchecked;
    it.checked = checked;
    return TRUE;
}

BOOL GetMenuItemRect(HWND hwnd, HMENU menu, UINT position, RECT* out) {
    static const char name[] = "port::GetMenuItemRect";
    menu_obj* m = controls::menu_ptr(menu, name);
    if (!m) return FALSE;
    item_ref where;
    // By position the item is always one of m's own, which also proves position a valid index into
    // the layouts below.
    if (!out || !named_item(m, menu, position, MF_BYPOSITION, &where, name)) return FALSE;
    RECT bar, window;
    // Taken only when menu is the one this window carries as its bar; otherwise it is laid out as
    // a pop-up.
    if (hwnd && window_menu(hwnd) == menu && menu_bar_rect(hwnd, &bar) && GetWindowRect(hwnd, &window)) {
        *out = controls::layout_bar(*m, bar).items[position];
        // The bar's rectangle is measured from the window's corner, so the window's place turns it
        // into screen coordinates.
        OffsetRect(out, window.left, window.top);
        return TRUE;
    }
    *out = controls::layout_popup(*m).items[position];
    OffsetRect(out, m->shown.x, m->shown.y);
    return TRUE;
}

HMENU GetMenu(HWND hwnd) { return window_menu(hwnd); }

BOOL SetMenu(HWND hwnd, HMENU menu) {
    static const char name[] = "port::SetMenu";
    // A null menu skips the check and is passed on, leaving the window without a menu.
    if (menu && !controls::menu_ptr(menu, name)) return FALSE;
    controls::register_classes();
    return set_window_menu(hwnd, menu) ? TRUE : FALSE;
}

BOOL DrawMenuBar(HWND hwnd) {
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // The bar lies in the window's frame, hence RDW_FRAME. No rectangle and no region mean the
    // whole window, and RDW_UPDATENOW has it painted before the call returns.
    return RedrawWindow(hwnd, nullptr, HRGN(), RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW);
}

}  // namespace win
}  // namespace port
