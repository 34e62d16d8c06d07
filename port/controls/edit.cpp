// The "edit" class: single-line and multi-line text fields, drawn flat from
// the system colours. Multi-line text keeps its lines apart with CRLF (a
// bare LF is a character like any other) and wraps at the width unless
// ES_AUTOHSCROLL. EN_UPDATE goes out before the new text is drawn and
// EN_CHANGE after it, both sent at once, so a handler may set the text
// again from inside them.
#include <algorithm>
#include <cstring>

#include "port/controls/controls_internal.h"
#include "port/controls/std_controls.h"
#include "port/core/port_log.h"
#include "port/core/unicode.h"

namespace port {
namespace controls {

using namespace win;

namespace {

constexpr size_t default_limit = 32767;
constexpr size_t no_limit = 0x7FFFFFFE;
constexpr int margin = 2;

// Positions are byte offsets into UTF-8 text, kept on character boundaries by snap, next_pos and
// prev_pos. The selection runs between anchor and caret, in either order; equal means none.
struct edit_state {
    std::string text;
    size_t anchor = 0, caret = 0;
    // Counted in bytes and applied only to insertions by the user; text set by the program may be
    // longer.
    size_t limit = default_limit;
    int scroll_x = 0;  // pixels scrolled off on the left
    int top_line = 0;  // multi-line: the first line shown
    bool focused = false, tracking = false, modified = false;
    char16_t high_surrogate = 0;
};

// Byte offsets. At a wrap the end equals the next line's start; at a CRLF the next start is two
// further on.
struct line_t {
    size_t start, end;  // end before the line's CRLF
};

bool multi(HWND h) { return (style_of(h) & ES_MULTILINE) != 0; }
// True for the second and later bytes of a UTF-8 character: of C3 A9, only A9 masks to 80.
bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The position after the character at pos (a CRLF is one step).
size_t next_pos(const std::string& t, size_t pos) {
    if (pos >= t.size()) return t.size();
    // In "a\r\nb" the step from 1 lands on 3, so the caret never rests between CR and LF.
    if (t.compare(pos, 2, "\r\n") == 0) return pos + 2;
    ++pos;
    while (pos < t.size() && continuation(t[pos])) ++pos;
    return pos;
}
size_t prev_pos(const std::string& t, size_t pos) {
    if (pos == 0) return 0;
    if (pos >= 2 && t.compare(pos - 2, 2, "\r\n") == 0) return pos - 2;
    --pos;
    while (pos > 0 && continuation(t[pos])) --pos;
    return pos;
}
// Snaps an outside position onto a character boundary at or before it.
size_t snap(const std::string& t, size_t pos) {
    pos = std::min(pos, t.size());
    while (pos > 0 && pos < t.size() && continuation(t[pos])) --pos;
    // Between CR and LF counts as inside a character: in "a\r\nb", 2 becomes 1.
    if (pos > 0 && pos < t.size() && t[pos] == '\n' && t[pos - 1] == '\r') --pos;
    return pos;
}
// Testing one byte is enough for multi-byte characters, since their bytes never equal these four
// blanks.
bool word_char(char c) { return c != ' ' && c != '\t' && c != '\r' && c != '\n'; }

// A DC on the control with its font, for measuring.
class measure {
public:
    explicit measure(HWND h) : h_(h), dc_(GetDC(h)) {
        old_ = SelectObject(dc_, control_font(h));
        TEXTMETRIC tm{};
        GetTextMetrics(dc_, &tm);
        // At least 1, because callers divide by the height to turn pixels into rows.
        height = std::max<int>(tm.tmHeight, 1);
        ave = std::max<int>(tm.tmAveCharWidth, 1);
    }
    ~measure() {
        // The font is selected out before the DC is released; copying is deleted so that this
        // happens once per DC.
        SelectObject(dc_, old_);
        ReleaseDC(h_, dc_);
    }
    measure(const measure&) = delete;
    measure& operator=(const measure&) = delete;
    int width(const std::string& t, size_t from, size_t to) const {
        if (to <= from) return 0;
        SIZE sz{};
        GetTextExtentPoint32(dc_, t.data() + from, static_cast<int>(to - from), &sz);
        return sz.cx;
    }
    int height = 1, ave = 1;

private:
    HWND h_;
    HDC dc_;
    HGDIOBJ old_;
};

RECT text_rect(HWND h) {
    RECT c;
    GetClientRect(h, &c);
    c.left += margin;
    // Never left of the left edge, so the width used for wrapping and scrolling is not negative. A
    // client width of 100 gives 2..98.
    c.right = std::max(c.left, c.right - margin);
    c.top += 1;
    return c;
}

// The lines as shown: CRLF ends a line; without ES_AUTOHSCROLL a multi-line
// edit also breaks a line after the last space that fits the width.
std::vector<line_t> lines_of(HWND h, const edit_state* s, const measure& m) {
    const std::string& t = s->text;
    std::vector<line_t> out;
    // There is at least one line in every result, {0, 0} for empty text, which lets callers index
    // the row from line_of without a check. In a multi-line edit "ab\r\n" gives {0, 2} and {4, 4},
    // an empty last line.
    if (!multi(h)) return {{0, t.size()}};
    RECT r = text_rect(h);
    // Zero turns wrapping off, which also covers a control too narrow to have any text width.
    int wrap = (style_of(h) & ES_AUTOHSCROLL) ? 0 : static_cast<int>(r.right - r.left);
    size_t from = 0;
    for (;;) {
        size_t crlf = t.find("\r\n", from);
        size_t end = crlf == std::string::npos ? t.size() : crlf;
        size_t pos = from;
        while (wrap > 0 && m.width(t, pos, end) > wrap) {
            // One character is taken even if it is wider than the control; otherwise the loop
            // would never advance.
            size_t fit = next_pos(t, pos);
            for (size_t n = next_pos(t, fit); n <= end && m.width(t, pos, n) <= wrap; n = next_pos(t, n)) {
                fit = n;
                if (n == end) break;
            }
            size_t brk = fit;
            // Walks back to just after the last space that fits: if four characters of "ab cd"
            // fit, the break is at 3, giving {0, 3} and {3, 5}. With no such space the word is
            // split at fit. A space that opens the line is not used as a break.
            for (size_t k = fit; k > pos + 1; --k)
                if (t[k - 1] == ' ') {
                    brk = k;
                    break;
                }
            out.push_back({pos, brk});
            pos = brk;
        }
        out.push_back({pos, end});
        if (crlf == std::string::npos) break;
        from = crlf + 2;
    }
    return out;
}

// The last line starting at or before pos. A position at a wrap belongs to the later line: with
// {0, 3} and {3, 5}, position 3 is on row 1.
int line_of(const std::vector<line_t>& lines, size_t pos) {
    int i = 0;
    for (int k = 0; k < static_cast<int>(lines.size()); ++k)
        if (lines[static_cast<size_t>(k)].start <= pos) i = k;
    return i;
}

int visible_lines(HWND h, const measure& m) {
    RECT r = text_rect(h);
    // Counts whole rows only, but at least one, so paging always moves.
    return std::max<int>(1, (r.bottom - r.top) / m.height);
}

// The position nearest to x (text coordinates) on a line.
size_t pos_at_x(const std::string& t, const line_t& line, int x, const measure& m) {
    size_t best = line.start;
    int best_d = std::abs(x);
    for (size_t p = line.start; p < line.end;) {
        p = next_pos(t, p);
        // Measured from the line's start each time, not summed per character. With characters 8
        // wide, x 11 gives distances 11, 3 and 5 and picks the first boundary; on a tie the
        // earlier position stays.
        int d = std::abs(m.width(t, line.start, p) - x);
        if (d < best_d) {
            best = p;
            best_d = d;
        }
    }
    return best;
}

size_t pos_at_point(HWND h, edit_state* s, int x, int y) {
    measure m(h);
    auto lines = lines_of(h, s, m);
    RECT r = text_rect(h);
    // Points above the text need their own case, since integer division would round a small
    // negative offset to row 0. While the pointer is dragged above or below, this reaches one row
    // beyond the view, and show_caret then scrolls.
    int row = s->top_line + (y < r.top ? -1 : (y - r.top) / m.height);
    row = std::clamp(row, 0, static_cast<int>(lines.size()) - 1);
    return pos_at_x(s->text, lines[static_cast<size_t>(row)], x - r.left + s->scroll_x, m);
}

// The vertical bar of a multi-line edit follows its top line; it stays
// shown, disabled, while every line fits.
void update_bar(HWND h, const edit_state* s, int lines, int page) {
    if (!(style_of(h) & WS_VSCROLL)) return;
    // The maximum is the last line's index and the page is taken off by the bar: 10 lines with a
    // page of 4 let the thumb reach 6, the same end that EM_LINESCROLL clamps to.
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL, 0, lines - 1,
                  static_cast<UINT>(page), s->top_line, 0};
    SetScrollInfo(h, SB_VERT, &si, TRUE);
}

// Scrolls so the caret shows: a quarter of the width at a time sideways.
void show_caret(HWND h, edit_state* s) {
    measure m(h);
    auto lines = lines_of(h, s, m);
    RECT r = text_rect(h);
    int width = std::max<int>(1, r.right - r.left);
    int row = line_of(lines, s->caret);
    const line_t& line = lines[static_cast<size_t>(row)];
    int x = m.width(s->text, line.start, s->caret);
    // Leaves a quarter of the width before the caret: at width 200, x 100 with scroll_x 120 gives
    // 50.
    if (x < s->scroll_x) s->scroll_x = std::max(0, x - width / 4);
    // The mirror case: at width 200, x 250 with scroll_x 0 gives 101, so the caret is shown at
    // 149.
    if (x > s->scroll_x + width - 1) s->scroll_x = x - width + 1 + width / 4;
    // A wrapped edit drops any sideways scroll once the caret fits without it.
    if (x <= width - 1 && multi(h) && !(style_of(h) & ES_AUTOHSCROLL)) s->scroll_x = 0;
    if (multi(h)) {
        int page = visible_lines(h, m);
        if (row < s->top_line) s->top_line = row;
        if (row >= s->top_line + page) s->top_line = row - page + 1;
        update_bar(h, s, static_cast<int>(lines.size()), page);
    }
}

void redraw(HWND h) {
    // No erase is asked for, as paint fills the whole client area itself.
    InvalidateRect(h, nullptr, FALSE);
    UpdateWindow(h);
}

// The text changed: EN_UPDATE before it is drawn, EN_CHANGE after.
void changed(HWND h, bool notify) {
    if (notify) notify_parent(h, EN_UPDATE);
    // The parent's EN_UPDATE handler may have destroyed the control. No state pointer is held
    // here, since one could be stale by now.
    if (!IsWindow(h)) return;
    redraw(h);
    if (notify) notify_parent(h, EN_CHANGE);
}

std::pair<size_t, size_t> selection(const edit_state* s) {
    return {std::min(s->anchor, s->caret), std::max(s->anchor, s->caret)};
}

// Puts in where the selection is. A user's insertion keeps to the limit,
// to one line in a single-line edit and to digits under ES_NUMBER;
// false when nothing changed.
bool replace(HWND h, edit_state* s, std::string in, bool user) {
    auto [a, b] = selection(s);
    // Deletions and EM_REPLACESEL pass user as false and skip these checks.
    if (user) {
        if (!multi(h)) {
            size_t eol = in.find_first_of("\r\n");
            if (eol != std::string::npos) in.resize(eol);
        }
        // One character that is not a digit refuses the whole insertion; nothing is filtered out.
        if ((style_of(h) & ES_NUMBER) && in.find_first_not_of("0123456789") != std::string::npos) return false;
        size_t kept = s->text.size() - (b - a);
        // The selected text makes room for its replacement: limit 10, 8 bytes of text and 3
        // selected leave 5. The test avoids unsigned underflow when the program has set a text
        // above the limit.
        size_t room = s->limit > kept ? s->limit - kept : 0;
        if (in.size() > room) {
            // Cut on a character boundary, so the result may be a little shorter than the room.
            in.resize(snap(in, room));
            notify_parent(h, EN_MAXTEXT);
            // The parent ran during the notice and may have destroyed the control, so the state is
            // fetched again.
            if (!(s = state_of<edit_state>(h))) return false;
        }
        // An empty insertion over a selection still goes on, since it deletes the selected text.
        if (in.empty() && a == b) return false;
    }
    s->text.replace(a, b - a, in);
    s->anchor = s->caret = a + in.size();
    s->modified = true;
    // Scrolls before changed() draws, and is the last use of s: the handlers changed() calls may
    // destroy it.
    show_caret(h, s);
    changed(h, true);
    return true;
}

void set_caret(HWND h, edit_state* s, size_t pos, bool extend) {
    s->caret = snap(s->text, pos);
    // With extend the anchor stays put, which is how Shift+arrows and mouse dragging grow a
    // selection.
    if (!extend) s->anchor = s->caret;
    show_caret(h, s);
    InvalidateRect(h, nullptr, FALSE);
}

bool read_only(HWND h) { return (style_of(h) & ES_READONLY) != 0; }

void copy(HWND h, const edit_state* s) {
    auto [a, b] = selection(s);
    // Password text never reaches the clipboard; an empty selection leaves the clipboard as it
    // was.
    if (a != b && !(style_of(h) & ES_PASSWORD)) set_clipboard_text(h, s->text.substr(a, b - a));
}

void paste(HWND h, edit_state* s) {
    std::string text;
    // No more than fits (and one byte to tell it did not): a huge paste
    // is cut at the limit, not copied whole.
    auto [a, b] = selection(s);
    // The inner minimum prevents underflow: limit 10 with 12 bytes of text and no selection gives
    // 0.
    size_t room = s->limit - std::min(s->limit, s->text.size() - (b - a));
    // Reading a few bytes beyond the room lets replace see that the text is too long, trim it and
    // send EN_MAXTEXT.
    if (read_only(h) || !clipboard_text(h, room + 4, &text)) return;
    replace(h, s, text, true);
}

void key_down(HWND h, edit_state* s, int vk) {
    bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
    const std::string& t = s->text;
    auto [a, b] = selection(s);
    measure m(h);
    // These lines, like a and b above, describe the text as it was on entry, so a branch that
    // edits the text must return without using them again.
    auto lines = lines_of(h, s, m);
    int row = line_of(lines, s->caret);
    const line_t& line = lines[static_cast<size_t>(row)];
    // Keeps the caret's x, not its character index, across rows of differing widths. Moves beyond
    // the first or last row stop there.
    auto vertical = [&](int rows) {
        int to = std::clamp(row + rows, 0, static_cast<int>(lines.size()) - 1);
        int x = m.width(t, line.start, s->caret);
        set_caret(h, s, pos_at_x(t, lines[static_cast<size_t>(to)], x, m), shift);
    };
    switch (vk) {
    case VK_LEFT:
    case VK_RIGHT: {
        bool left = vk == VK_LEFT;
        // A plain arrow with a selection only collapses it to the edge on that side, without a
        // further step.
        if (!shift && a != b) return set_caret(h, s, left ? a : b, false);
        size_t p = left ? prev_pos(t, s->caret) : next_pos(t, s->caret);
        if (ctrl) {
            // To the start of the word before or after.
            p = s->caret;
            // Left skips blanks and then the word; right skips the word and then blanks. In "one
            // two", left from 7 stops at 4, and right from 0 also stops at 4.
            if (left) {
                while (p > 0 && !word_char(t[p - 1])) p = prev_pos(t, p);
                while (p > 0 && word_char(t[p - 1])) p = prev_pos(t, p);
            } else {
                while (p < t.size() && word_char(t[p])) p = next_pos(t, p);
                while (p < t.size() && !word_char(t[p])) p = next_pos(t, p);
            }
        }
        return set_caret(h, s, p, shift);
    }
    case VK_HOME:
        return set_caret(h, s, ctrl ? 0 : line.start, shift);
    case VK_END:
        return set_caret(h, s, ctrl ? t.size() : line.end, shift);
    case VK_UP:
    case VK_DOWN:
        if (multi(h)) vertical(vk == VK_UP ? -1 : 1);
        return;
    case VK_PRIOR:
    case VK_NEXT:
        if (multi(h)) vertical((vk == VK_PRIOR ? -1 : 1) * visible_lines(h, m));
        return;
    case VK_DELETE:
        // Sent as a message, not called directly, so a subclass of the control sees it; WM_CUT
        // does its own read-only test.
        if (shift) return (void)SendMessage(h, WM_CUT, 0, 0);
        if (read_only(h)) return;
        // Moving only the caret selects the next character, or a whole CRLF, which replace then
        // removes.
        if (a == b) s->caret = next_pos(t, s->caret);
        replace(h, s, "", false);
        return;
    case VK_INSERT:
        if (ctrl) SendMessage(h, WM_COPY, 0, 0);
        if (shift) SendMessage(h, WM_PASTE, 0, 0);
        return;
    default:
        return;
    }
}

void char_typed(HWND h, edit_state* s, WPARAM w) {
    char16_t c = static_cast<char16_t>(w);
    switch (c) {
    case 1:  // Ctrl+A
        // The view does not scroll, although the caret moves to the end.
        s->anchor = 0;
        s->caret = s->text.size();
        InvalidateRect(h, nullptr, FALSE);
        return;
    case 3:  // Ctrl+C
        SendMessage(h, WM_COPY, 0, 0);
        return;
    case 22:  // Ctrl+V
        SendMessage(h, WM_PASTE, 0, 0);
        return;
    case 24:  // Ctrl+X
        SendMessage(h, WM_CUT, 0, 0);
        return;
    case 8:
        if (read_only(h)) return;
        // Selects the character before the caret for replace to remove, the mirror of VK_DELETE.
        if (s->anchor == s->caret) s->anchor = prev_pos(s->text, s->caret);
        replace(h, s, "", false);
        return;
    case '\r':
        if (multi(h) && !read_only(h)) replace(h, s, "\r\n", false);
        return;
    default:
        break;
    }
    // Drops the control codes not handled above; a tab is text only in a multi-line edit.
    if (c < 32 && c != '\t') return;
    if (c == '\t' && !multi(h)) return;
    if (read_only(h)) return;
    // UTF-16 units in, UTF-8 kept: a high surrogate waits for its low one.
    if (c >= 0xD800 && c < 0xDC00) {
        // Nothing is inserted yet: for U+1F600 the unit D83D waits here, and DE00 completes it
        // into one four-byte character.
        s->high_surrogate = c;
        return;
    }
    char16_t units[2] = {static_cast<char16_t>(c), 0};
    size_t n = 1;
    if (c >= 0xDC00 && c < 0xE000) {
        // A low surrogate with no high one before it is dropped, as it has no UTF-8 form.
        if (!s->high_surrogate) return;
        units[0] = static_cast<char16_t>(s->high_surrogate);
        units[1] = static_cast<char16_t>(c);
        n = 2;
        s->high_surrogate = 0;
    }
    replace(h, s, port::utf8_of(std::u16string_view(units, n)), true);
}

void paint(HWND h, edit_state* s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    if (!dc) return;
    RECT c;
    GetClientRect(h, &c);
    bool enabled = IsWindowEnabled(h) != FALSE;
    HGDIOBJ old_font = SelectObject(dc, control_font(h));
    // Read-only and disabled edits colour as statics do.
    HBRUSH brush = control_colours(h, dc, (read_only(h) || !enabled) ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT);
    // Covers the whole client area, which is why WM_ERASEBKGND can claim to have erased.
    FillRect(dc, &c, brush);
    // Comes after control_colours so that grey wins over a text colour chosen there.
    if (!enabled) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    // SetTextColor returns the previous colour, so setting 0 and putting the value back reads the
    // colour in force; the selection drawing below needs it.
    COLORREF text_colour = SetTextColor(dc, 0);
    SetTextColor(dc, text_colour);
    // Otherwise the text would paint its own background over the highlight.
    SetBkMode(dc, TRANSPARENT);
    measure m(h);
    auto lines = lines_of(h, s, m);
    RECT r = text_rect(h);
    auto [a, b] = selection(s);
    bool show_sel = a != b && (s->focused || (style_of(h) & ES_NOHIDESEL));
    const std::string& t = s->text;
    for (int i = s->top_line; i < static_cast<int>(lines.size()); ++i) {
        int y = r.top + (i - s->top_line) * m.height;
        if (y >= c.bottom) break;
        const line_t& line = lines[static_cast<size_t>(i)];
        int x0 = r.left - s->scroll_x;
        size_t sa = std::clamp(a, line.start, line.end), sb = std::clamp(b, line.start, line.end);
        // With no selection to show, the piece before sa is the whole line and the other two are
        // empty.
        if (!show_sel) sa = sb = line.end;
        SetTextColor(dc, text_colour);
        TextOut(dc, x0, y, t.data() + line.start, static_cast<int>(sa - line.start));
        TextOut(dc, x0 + m.width(t, line.start, sb), y, t.data() + sb, static_cast<int>(line.end - sb));
        if (sb > sa) {
            // Both edges are measured from the line's start, as the following piece is, so the
            // pieces and the highlight meet.
            RECT hl{x0 + m.width(t, line.start, sa), y, x0 + m.width(t, line.start, sb), y + m.height};
            FillRect(dc, &hl, GetSysColorBrush(COLOR_HIGHLIGHT));
            SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
            TextOut(dc, hl.left, y, t.data() + sa, static_cast<int>(sb - sa));
        }
    }
    // The caret is part of the painting, not a system caret, so every change of its position has
    // to invalidate the control.
    if (s->focused) {
        int row = line_of(lines, s->caret);
        const line_t& line = lines[static_cast<size_t>(row)];
        int x = r.left - s->scroll_x + m.width(t, line.start, s->caret);
        int y = r.top + (row - s->top_line) * m.height;
        RECT caret{x, y, x + 1, y + m.height};
        FillRect(dc, &caret, GetSysColorBrush(COLOR_WINDOWTEXT));
    }
    SelectObject(dc, old_font);
    EndPaint(h, &ps);
}

void set_text(HWND h, edit_state* s, const char* text) {
    // A null text counts as empty, and the limit is not applied.
    s->text = text ? text : "";
    s->anchor = s->caret = 0;
    s->scroll_x = 0;
    s->top_line = 0;
    s->modified = false;
    // A multi-line edit says nothing of a text set by the program.
    changed(h, !multi(h));
}

LRESULT line_message(HWND h, edit_state* s, UINT m, WPARAM w, LPARAM l) {
    // Lines are worked out anew for each message, so the answers count wrapped lines and follow
    // the present width and font.
    measure me(h);
    auto lines = lines_of(h, s, me);
    int count = static_cast<int>(lines.size());
    // Made signed because -1 stands for the caret's line in several of these messages.
    int wi = static_cast<int>(static_cast<intptr_t>(w));
    switch (m) {
    case EM_GETLINECOUNT:
        return count;
    case EM_LINEINDEX: {
        int row = wi < 0 ? line_of(lines, s->caret) : wi;
        return row < count ? static_cast<LRESULT>(lines[static_cast<size_t>(row)].start) : -1;
    }
    case EM_LINEFROMCHAR:
        return line_of(lines, wi < 0 ? s->caret : snap(s->text, static_cast<size_t>(wi)));
    case EM_LINELENGTH: {
        // The parameter is a position in the text, not a row: in a multi-line "ab\r\ncde", 4 gives
        // 3, the length in bytes of the second line.
        const line_t& line = lines[static_cast<size_t>(line_of(lines, wi < 0 ? s->caret : static_cast<size_t>(wi)))];
        return static_cast<LRESULT>(line.end - line.start);
    }
    case EM_GETLINE: {
        if (wi < 0 || wi >= count || !l) return 0;
        auto* buffer = reinterpret_cast<char*>(l);
        WORD size;
        // The caller passes the buffer's size in its first WORD, so it must be read before the
        // text overwrites it; memcpy needs no alignment.
        std::memcpy(&size, buffer, sizeof size);
        const line_t& line = lines[static_cast<size_t>(wi)];
        size_t n = std::min<size_t>(size, line.end - line.start);
        std::memcpy(buffer, s->text.data() + line.start, n);
        // The terminator is written only if there is room: a size of 4 and the line "abcdef" give
        // "abcd" with no zero, and 4 is returned.
        if (n < size) buffer[n] = '\0';
        return static_cast<LRESULT>(n);
    }
    case EM_GETFIRSTVISIBLELINE:
        return multi(h) ? s->top_line : 0;
    case EM_LINESCROLL: {
        if (!multi(h)) return FALSE;
        int page = visible_lines(h, me);
        // The parameter is a relative count of rows. With 10 lines and a page of 4 the top line
        // stays within 0..6; a text shorter than the page stays at 0.
        s->top_line = std::clamp(s->top_line + static_cast<int>(l), 0, std::max(0, count - page));
        if (style_of(h) & ES_AUTOHSCROLL) s->scroll_x = std::max(0, s->scroll_x + wi * me.ave);
        update_bar(h, s, count, page);
        InvalidateRect(h, nullptr, FALSE);
        return TRUE;
    }
    default:
        return 0;
    }
}

LRESULT proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    LRESULT life = 0;
    if (state_life<edit_state>(h, m, w, l, &life)) {
        auto* cs = m == WM_NCCREATE ? reinterpret_cast<const CREATESTRUCT*>(l) : nullptr;
        // The creation text goes straight into the state, so no EN_UPDATE or EN_CHANGE is sent for
        // it.
        if (cs && cs->lpszName) state_of<edit_state>(h)->text = cs->lpszName;
        return life;
    }
    edit_state* s = state_of<edit_state>(h);
    // Messages that arrive while there is no state get the default handling.
    if (!s) return DefWindowProc(h, m, w, l);
    switch (m) {
    case WM_GETDLGCODE: {
        UINT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
        auto* msg = reinterpret_cast<const MSG*>(l);
        // Enter stays in a multi-line edit with ES_WANTRETURN; elsewhere it
        // reaches the dialog.
        if (msg && msg->message == WM_KEYDOWN && msg->wParam == static_cast<WPARAM>(VK_RETURN) && multi(h) &&
            (style_of(h) & ES_WANTRETURN))
            code |= DLGC_WANTALLKEYS;
        return code;
    }
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT:
        paint(h, s);
        return 0;
    case WM_SETTEXT:
        set_text(h, s, reinterpret_cast<const char*>(l));
        return TRUE;
    case WM_GETTEXT: {
        if (w == 0 || !l) return 0;
        // The size in w includes the terminator: 5 with the text "abcdef" copies 4 bytes and a
        // zero, and returns 4.
        size_t n = std::min<size_t>(w - 1, s->text.size());
        std::memcpy(reinterpret_cast<char*>(l), s->text.data(), n);
        reinterpret_cast<char*>(l)[n] = '\0';
        return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(s->text.size());
    case WM_SETFONT:
    case WM_ENABLE:
    case WM_SIZE: {
        LRESULT r = DefWindowProc(h, m, w, l);
        // The font or width may have changed the wrapping, so the scroll position is worked out
        // again once the default handling is done.
        if ((s = state_of<edit_state>(h))) show_caret(h, s);
        InvalidateRect(h, nullptr, FALSE);
        return r;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        // Set before the parent is told, so a repaint from its handler already shows the right
        // caret and selection.
        s->focused = m == WM_SETFOCUS;
        InvalidateRect(h, nullptr, FALSE);
        notify_parent(h, m == WM_SETFOCUS ? EN_SETFOCUS : EN_KILLFOCUS);
        return 0;
    case WM_LBUTTONDOWN: {
        if (GetFocus() != h) SetFocus(h);
        // SetFocus runs the parent's EN_SETFOCUS handler, which may destroy the control.
        if (!(s = state_of<edit_state>(h))) return 0;
        set_caret(h, s, pos_at_point(h, s, GET_X_LPARAM(l), GET_Y_LPARAM(l)), (w & MK_SHIFT) != 0);
        s->tracking = true;
        SetCapture(h);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (s->tracking) set_caret(h, s, pos_at_point(h, s, GET_X_LPARAM(l), GET_Y_LPARAM(l)), true);
        return 0;
    case WM_LBUTTONUP:
        // ReleaseCapture leads to WM_CAPTURECHANGED, which clears tracking; losing the capture in
        // any other way ends the selecting there too.
        if (s->tracking) ReleaseCapture();
        return 0;
    case WM_CAPTURECHANGED:
        s->tracking = false;
        return 0;
    case WM_LBUTTONDBLCLK: {
        // The word under the pointer.
        size_t p = pos_at_point(h, s, GET_X_LPARAM(l), GET_Y_LPARAM(l));
        const std::string& t = s->text;
        size_t a = p, b = p;
        while (a > 0 && word_char(t[a - 1])) a = prev_pos(t, a);
        while (b < t.size() && word_char(t[b])) b = next_pos(t, b);
        // The anchor goes to the word's start and the caret to its end: position 5 in "one two"
        // selects 4..7.
        s->anchor = a;
        set_caret(h, s, b, true);
        return 0;
    }
    case WM_KEYDOWN:
        key_down(h, s, static_cast<int>(w));
        return 0;
    case WM_CHAR:
        char_typed(h, s, w);
        return 0;
    case WM_COPY:
        copy(h, s);
        return 0;
    case WM_CUT:
        if (read_only(h)) return 0;
        copy(h, s);
        replace(h, s, "", false);
        return 0;
    case WM_CLEAR:
        if (!read_only(h)) replace(h, s, "", false);
        return 0;
    case WM_PASTE:
        paste(h, s);
        return 0;
    case EM_GETSEL: {
        auto [a, b] = selection(s);
        if (w) *reinterpret_cast<DWORD*>(w) = static_cast<DWORD>(a);
        if (l) *reinterpret_cast<DWORD*>(l) = static_cast<DWORD>(b);
        // Each half of the packed result holds 16 bits, so larger positions are capped at 0xFFFF
        // there; the pointers receive the full values.
        return static_cast<LRESULT>(MAKELPARAM(static_cast<int>(std::min<size_t>(a, 0xFFFF)),
                                               static_cast<int>(std::min<size_t>(b, 0xFFFF))));
    }
    case EM_SETSEL: {
        intptr_t a = static_cast<intptr_t>(w), b = l;
        if (a == -1) {
            s->anchor = s->caret;  // no selection
        } else {
            size_t n = s->text.size();
            // A negative value here means the end of the text, so 0 and -1 select everything; a
            // start of exactly -1 was handled above. Positions inside a character or CRLF are
            // moved back.
            s->anchor = snap(s->text, a < 0 ? n : static_cast<size_t>(a));
            s->caret = snap(s->text, b < 0 ? n : static_cast<size_t>(b));
            show_caret(h, s);
        }
        InvalidateRect(h, nullptr, FALSE);
        return 0;
    }
    case EM_REPLACESEL:
        if (!l) return 0;
        replace(h, s, reinterpret_cast<const char*>(l), false);
        return 0;
    case EM_LIMITTEXT:
        // Zero lifts the limit. Text already longer than a new limit is not cut.
        s->limit = w == 0 ? no_limit : static_cast<size_t>(w);
        return 0;
    case EM_GETLIMITTEXT:
        return static_cast<LRESULT>(s->limit);
    case EM_SETREADONLY: {
        DWORD st = style_of(h);
        // The style bit is the only record of this; read_only looks it up on each call. The
        // repaint that follows picks up the other background colour.
        SetWindowLongPtr(h, GWL_STYLE, static_cast<LONG_PTR>(w ? (st | ES_READONLY) : (st & ~ES_READONLY)));
        InvalidateRect(h, nullptr, FALSE);
        return TRUE;
    }
    case EM_GETMODIFY:
        return s->modified;
    case EM_SETMODIFY:
        s->modified = w != 0;
        return 0;
    case EM_CANUNDO:
        return FALSE;
    case EM_SCROLLCARET:
        show_caret(h, s);
        InvalidateRect(h, nullptr, FALSE);
        return TRUE;
    case EM_GETRECT:
        if (l) *reinterpret_cast<RECT*>(l) = text_rect(h);
        return 0;
    case EM_GETLINECOUNT:
    case EM_LINEINDEX:
    case EM_LINEFROMCHAR:
    case EM_LINELENGTH:
    case EM_GETLINE:
    case EM_GETFIRSTVISIBLELINE:
    case EM_LINESCROLL:
        return line_message(h, s, m, w, l);
    case WM_VSCROLL: {
        if (!multi(h)) return 0;
        measure me(h);
        int page = visible_lines(h, me);
        int lines = static_cast<int>(lines_of(h, s, me).size());
        int to = s->top_line;
        switch (LOWORD(w)) {
        case SB_LINEUP: --to; break;
        case SB_LINEDOWN: ++to; break;
        case SB_PAGEUP: to -= page; break;
        case SB_PAGEDOWN: to += page; break;
        case SB_TOP: to = 0; break;
        // Deliberately beyond the last position; EM_LINESCROLL clamps it to the last full page.
        case SB_BOTTOM: to = lines; break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: to = HIWORD(w); break;
        default: return 0;
        }
        SendMessage(h, EM_LINESCROLL, 0, to - s->top_line);
        return 0;
    }
    case WM_MOUSEWHEEL:
        // The signed cast keeps backward turns negative: a notch forward, 120, gives -3 rows, and
        // half a notch gives -1 after truncation.
        if (multi(h)) SendMessage(h, EM_LINESCROLL, 0, -3 * static_cast<int16_t>(HIWORD(w)) / WHEEL_DELTA);
        return 0;
    default:
        return DefWindowProc(h, m, w, l);
    }
}

}  // namespace

WNDPROC edit_proc() { return proc; }

}  // namespace controls
}  // namespace port
