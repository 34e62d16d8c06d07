// The "msctls_statusbar32" class: parts with their texts along a bar that
// keeps itself at its parent's bottom (or top), as high as its font needs.
#include <algorithm>
#include <cstring>

#include "port/controls/bar_controls.h"
#include "port/controls/controls_internal.h"
#include "port/core/port_log.h"

namespace port {
namespace controls {

using namespace win;

namespace {

// Horizontal border, vertical border, space between parts.
constexpr int borders[3] = {0, 2, 2};
// Part numbers arrive in one byte, 0 to 255, so more parts could not be addressed.
constexpr int max_parts = 256;
// Between a part's edge and its text: the edge and a pixel.
constexpr int text_inset = 2;

struct part {
    // Right edge in client coordinates; a negative value means the part runs to the bar's right
    // end.
    int right = -1;
    std::string text;
    UINT type = 0;  // SBT_NOBORDERS, SBT_POPOUT
};

struct statusbar_state {
    // There is at least one part from the start, and SB_SETPARTS refuses a count of zero, so the
    // list is never empty.
    std::vector<part> parts = std::vector<part>(1);
    int min_height = 0;
    // Set while align moves the window, to stop the WM_SIZE sent by that move from aligning again.
    bool aligning = false;
};

DWORD style_of(HWND h) { return static_cast<DWORD>(GetWindowLongPtr(h, GWL_STYLE)); }

// Each part starts 2 pixels after the one before. In a bar 300 wide, right edges 100, 200, -1 give
// 0-100, 102-200 and 202-300. When the bar shrinks to 150, the second becomes 102-150 and the
// third an empty 152-152, as the right side is never left of the left one. The index must be below
// the number of parts.
RECT part_rect(HWND h, const statusbar_state* s, size_t i) {
    RECT c;
    GetClientRect(h, &c);
    LONG left = i == 0 ? borders[0] : std::min<LONG>(c.right, s->parts[i - 1].right < 0 ? c.right : s->parts[i - 1].right) + borders[2];
    LONG right = s->parts[i].right < 0 ? c.right - borders[0] : std::min<LONG>(s->parts[i].right, c.right);
    return RECT{left, borders[1], std::max(left, right), c.bottom};
}

int natural_height(HWND h, const statusbar_state* s) {
    // A font 16 high gives 16 + 4 + 4 = 24, unless the minimum height is larger.
    return std::max(s->min_height, font_height(h) + 2 * borders[1] + 2 * text_inset);
}

// Along the parent's bottom (or top), its width, unless the styles keep it.
void align(HWND h, statusbar_state* s) {
    DWORD style = style_of(h);
    if (s->aligning || (style & CCS_NORESIZE)) return;
    HWND parent = GetParent(h);
    RECT me, pc;
    if (!GetWindowRect(h, &me)) return;
    // MoveWindow takes a child's place in its parent's coordinates, while GetWindowRect answers in
    // screen ones.
    MapWindowPoints(HWND(), parent, reinterpret_cast<POINT*>(&me), 2);
    int height = natural_height(h, s);
    // With CCS_NOPARENTALIGN the bar keeps its place and width, and only its height follows the
    // font.
    RECT to{me.left, me.top, me.right, me.top + height};
    if (!(style & CCS_NOPARENTALIGN) && parent && GetClientRect(parent, &pc)) {
        // CCS_BOTTOM contains the bit of CCS_TOP, so the whole mask is compared; a bare test for
        // CCS_TOP would match both. No placement style means bottom: height 24 in a 400 by 300
        // parent gives top 276, bottom 300.
        bool top = (style & CCS_BOTTOM) == CCS_TOP;
        to = RECT{0, top ? 0 : pc.bottom - height, pc.right, top ? height : pc.bottom};
    }
    if (EqualRect(&to, &me)) return;
    s->aligning = true;
    MoveWindow(h, to.left, to.top, to.right - to.left, to.bottom - to.top, TRUE);
    // The move runs message handlers that may destroy the window, so the state is fetched again
    // before it is touched.
    if ((s = state_of<statusbar_state>(h))) s->aligning = false;
}

void paint(HWND h, statusbar_state* s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    if (!dc) return;
    // Nothing erases the bar beforehand, so the background of the update area is filled here.
    FillRect(dc, &ps.rcPaint, GetSysColorBrush(COLOR_3DFACE));
    HGDIOBJ old = SelectObject(dc, control_font(h));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    for (size_t i = 0; i < s->parts.size(); ++i) {
        RECT r = part_rect(h, s, i), touched;
        // A new text repaints its own part only.
        if (!IntersectRect(&touched, &r, &ps.rcPaint)) continue;
        const part& p = s->parts[i];
        RECT inside{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, within;
        // False only when the update area lies wholly inside the part's edge, as after a new text
        // with the same type; the edge on screen is then still good.
        bool edge_touched = !IntersectRect(&within, &inside, &ps.rcPaint) || !EqualRect(&within, &ps.rcPaint);
        if (!(p.type & SBT_NOBORDERS) && edge_touched) {
            RECT e = r;
            DrawEdge(dc, &e, (p.type & SBT_POPOUT) ? BDR_RAISEDOUTER : BDR_SUNKENOUTER, BF_RECT);
        }
        RECT t{r.left + text_inset, r.top + 1, r.right - text_inset, r.bottom - 1};
        // A part 4 pixels wide or less has no room between the insets and shows no text.
        if (t.right > t.left)
            DrawText(dc, p.text.c_str(), static_cast<int>(p.text.size()), &t,
                     DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    SelectObject(dc, old);
    EndPaint(h, &ps);
}

LRESULT text_word(const part& p) {
    // Length in the low word, type in the high one: "hello" with SBT_POPOUT gives 0x02000005.
    return static_cast<LRESULT>(static_cast<DWORD>(MAKELPARAM(static_cast<int>(p.text.size()), static_cast<int>(p.type))));
}

LRESULT proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    static const char name[] = "port::statusbar";
    LRESULT life = 0;
    // state_life sees each message first and may answer it alone, so the state is read only after
    // it.
    if (state_life<statusbar_state>(h, m, w, l, &life)) return life;
    statusbar_state* s = state_of<statusbar_state>(h);
    if (!s) return DefWindowProc(h, m, w, l);
    // SB_SETTEXT packs the part in the low byte and the type above it: 0x201 is part 1 with
    // SBT_POPOUT.
    size_t index = static_cast<size_t>(w & 0xFF);
    switch (m) {
    case WM_CREATE:
        align(h, s);
        return 0;
    case WM_SIZE:
        // The parent hands its own WM_SIZE on; the bar follows.
        align(h, s);
        // The whole bar is repainted, since a part that runs to the right end changes with the
        // width.
        if ((s = state_of<statusbar_state>(h))) InvalidateRect(h, nullptr, FALSE);
        return 0;
    case WM_SETFONT: {
        LRESULT r = DefWindowProc(h, m, w, l);
        // Aligning waits until the default procedure has handled the font, because the height is
        // measured from it.
        if ((s = state_of<statusbar_state>(h))) align(h, s);
        return r;
    }
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT:
        paint(h, s);
        return 0;
    case SB_SETTEXT: {
        if (index >= s->parts.size() || !l) {
            log_line(log_level::error, name, "no text for part %zu of %zu", index, s->parts.size());
            return FALSE;
        }
        part& p = s->parts[index];
        UINT type = static_cast<UINT>(w) & (SBT_NOBORDERS | SBT_POPOUT);
        p.text = reinterpret_cast<const char*>(l);
        RECT r = part_rect(h, s, index);
        // The same edge: only the inside is painted again.
        if (type == p.type) InflateRect(&r, -1, -1);
        p.type = type;
        InvalidateRect(h, &r, FALSE);
        return TRUE;
    }
    case SB_GETTEXT:
        if (index >= s->parts.size()) return 0;
        // The message carries no buffer size: the caller must have room for the text and its final
        // zero, and can ask SB_GETTEXTLENGTH first.
        if (l) std::memcpy(reinterpret_cast<char*>(l), s->parts[index].text.c_str(), s->parts[index].text.size() + 1);
        return text_word(s->parts[index]);
    case SB_GETTEXTLENGTH:
        return index < s->parts.size() ? text_word(s->parts[index]) : 0;
    case SB_SETPARTS: {
        int count = static_cast<int>(w);
        const int* rights = reinterpret_cast<const int*>(l);
        if (count <= 0 || count > max_parts || !rights) {
            log_line(log_level::error, name, "%d parts refused", count);
            return FALSE;
        }
        // Parts that remain keep their text and type, added ones start empty, and those past the
        // new count are lost.
        s->parts.resize(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) s->parts[static_cast<size_t>(i)].right = rights[i];
        InvalidateRect(h, nullptr, FALSE);
        return TRUE;
    }
    case SB_GETPARTS: {
        auto* out = reinterpret_cast<int*>(l);
        // Copies at most w edges, but the answer is the full count, so a null pointer can be used
        // just to ask for it.
        for (size_t i = 0; out && i < std::min(s->parts.size(), static_cast<size_t>(w)); ++i) out[i] = s->parts[i].right;
        return static_cast<LRESULT>(s->parts.size());
    }
    case SB_GETBORDERS:
        if (!l) return FALSE;
        std::copy(std::begin(borders), std::end(borders), reinterpret_cast<int*>(l));
        return TRUE;
    case SB_SETMINHEIGHT:
        s->min_height = static_cast<int>(w);
        // Takes effect at once, unless CCS_NORESIZE is set; then the value is only stored.
        align(h, s);
        return 0;
    case SB_GETRECT:
        if (!l || index >= s->parts.size()) return FALSE;
        *reinterpret_cast<RECT*>(l) = part_rect(h, s, index);
        return TRUE;
    default:
        return DefWindowProc(h, m, w, l);
    }
}

}  // namespace

WNDPROC statusbar_proc() { return proc; }

}  // namespace controls
}  // namespace port
