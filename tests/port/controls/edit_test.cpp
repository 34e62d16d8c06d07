// Edits: what calls and typing leave in them, what the parent hears and in
// which order, the dialog's keys, the clipboard and the colour messages.
#include <gmock/gmock.h>

#include <cstring>

#include "port/ole/clipboard.h"
#include "tests/port/controls/std_controls_fixture.h"

namespace controls_test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Puts edit controls into small dialogs and drives them by messages and by scripted keys and
// mouse, then compares text, selection, notifications and clipboard with what is expected. Typed
// keys go to the window with the focus, so tests set the focus before typing. A message spy on the
// parent dialog records what the edit sends it and is made after the set-up steps whose messages
// should not count. Destroying the dialog held in dlg_ takes its edits with it, which is how the
// table loops start each row afresh.
class edits : public std_controls_fixture {
protected:
    // The fixture's text_of stops at 512 bytes, too few for the row with 32767 characters. Here
    // the buffer gets the reported length plus one for the terminating zero, and is then cut to
    // the count actually copied, which drops that zero.
    static std::string text_of_long(HWND e) {
        std::string t(static_cast<size_t>(GetWindowTextLength(e)) + 1, '\0');
        t.resize(static_cast<size_t>(GetWindowText(e, &t[0], static_cast<int>(t.size()))));
        return t;
    }
    // Reads both ends through the pointers, because the message's own return value packs them into
    // 16 bits each. The second number is one past the last selected character, so equal numbers
    // mean a bare caret.
    static std::pair<int, int> selection(HWND e) {
        DWORD a = 0, b = 0;
        SendMessage(e, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
        return {static_cast<int>(a), static_cast<int>(b)};
    }
    static void put_on_clipboard(const std::string& text) {
        ASSERT_TRUE(OpenClipboard(HWND()));
        EmptyClipboard();
        // CF_TEXT data is a movable global block ended by a zero, hence the extra byte. Once
        // SetClipboardData has taken the block it belongs to the clipboard, so it is not freed
        // here.
        HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
        std::memcpy(GlobalLock(g), text.c_str(), text.size() + 1);
        GlobalUnlock(g);
        SetClipboardData(CF_TEXT, g);
        CloseClipboard();
    }
    // The handle from GetClipboardData stays the clipboard's: the text is copied out while the
    // block is locked and the clipboard open, and the block is not freed. A clipboard that cannot
    // be opened gives a marker text, distinct from an empty one.
    static std::string clipboard() {
        std::string out;
        if (!OpenClipboard(HWND())) return "(not open)";
        HGLOBAL g = GetClipboardData(CF_TEXT);
        if (g) {
            out = static_cast<const char*>(GlobalLock(g));
            GlobalUnlock(g);
        }
        CloseClipboard();
        return out;
    }
};

TEST_F(edits, calls_and_typing_leave_the_text_and_selection_expected) {
    struct row {
        const char* name;
        DWORD style;
        std::function<void(HWND, port::test::display&)> act;
        std::string text;
        std::pair<int, int> sel;
    };
    // Builds the action for rows that just type. The inner function keeps the pointer, not a copy,
    // which works because the rows pass string literals.
    auto type = [](const char* t) {
        return [t](HWND e, port::test::display& d) {
            SetFocus(e);
            d.input().text(t);
        };
    };
    const row rows[] = {
        {"typed", ES_AUTOHSCROLL, type("hello"), "hello", {5, 5}},
        {"digits only", ES_NUMBER, type("12a3"), "123", {3, 3}},
        {"typing stops at the limit", 0,
         [](HWND e, port::test::display& d) {
             SendMessage(e, EM_LIMITTEXT, 5, 0);
             SetFocus(e);
             d.input().text("abcdefg");
         },
         "abcde", {5, 5}},
        {"the program's text passes the limit", 0,
         [](HWND e, port::test::display&) {
             // The limit holds back the user's input, not the program's: all eight characters
             // stay, and the caret is at the start after SetWindowText.
             SendMessage(e, EM_LIMITTEXT, 5, 0);
             SetWindowText(e, "abcdefgh");
         },
         "abcdefgh", {0, 0}},
        {"paste stops at the limit", 0,
         [](HWND e, port::test::display& d) {
             SetWindowText(e, "ab");
             SendMessage(e, EM_LIMITTEXT, 5, 0);
             put_on_clipboard("123456789");
             SetFocus(e);
             // End is needed first because SetWindowText leaves the caret at 0, and the paste
             // would otherwise go before "ab". Two characters are there and the limit is 5, so
             // three of the nine fit: "ab123".
             d.input().key(VK_END).key_down(VK_CONTROL).key('V').key_up(VK_CONTROL);
         },
         "ab123", {5, 5}},
        {"a huge paste stops at the limit", 0,
         [](HWND e, port::test::display&) {
             // Over a million characters are offered to an edit whose limit was not set, so the
             // default limit of 32767 decides how many are kept.
             put_on_clipboard(std::string(1 << 20, 'x'));
             SendMessage(e, WM_PASTE, 0, 0);
         },
         std::string(32767, 'x'), {32767, 32767}},
        {"paste keeps to one line", 0,
         [](HWND e, port::test::display&) {
             put_on_clipboard("first\r\nsecond");
             SendMessage(e, WM_PASTE, 0, 0);
         },
         "first", {5, 5}},
        {"0, -1 selects all", 0,
         [](HWND e, port::test::display&) {
             SetWindowText(e, "abcd");
             SendMessage(e, EM_SETSEL, 0, -1);
         },
         "abcd", {0, 4}},
        {"-1 removes the selection", 0,
         [](HWND e, port::test::display&) {
             SetWindowText(e, "abcd");
             SendMessage(e, EM_SETSEL, 1, 3);
             // The selection from 1 to 3 collapses to its end, so the caret stands at 3.
             SendMessage(e, EM_SETSEL, static_cast<WPARAM>(-1), 0);
         },
         "abcd", {3, 3}},
        {"replace the selection", 0,
         [](HWND e, port::test::display&) {
             SetWindowText(e, "abcd");
             SendMessage(e, EM_SETSEL, 1, 3);
             // "bc" is replaced by three characters starting at 1, so the caret ends at 4, just
             // after them.
             SendMessage(e, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>("XYZ"));
         },
         "aXYZd", {4, 4}},
        {"keys: shift+left selects, backspace deletes it", 0,
         [](HWND e, port::test::display& d) {
             SetFocus(e);
             // The caret goes from 5 back to 3 with Shift held, selecting "lo". One Backspace then
             // removes the whole selection, not one character.
             d.input().text("hello").key_down(VK_SHIFT).key(VK_LEFT).key(VK_LEFT).key_up(VK_SHIFT).key(VK_BACK);
         },
         "hel", {3, 3}},
        {"keys: home, delete, end", 0,
         [](HWND e, port::test::display& d) {
             SetFocus(e);
             d.input().text("hello").key(VK_HOME).key(VK_DELETE).key(VK_END).text("!");
         },
         "ello!", {5, 5}},
        {"read-only refuses typing", ES_READONLY, type("abc"), "", {0, 0}},
        {"set read-only later", 0,
         [](HWND e, port::test::display& d) {
             SendMessage(e, EM_SETREADONLY, TRUE, 0);
             SetFocus(e);
             d.input().text("abc");
         },
         "", {0, 0}},
        {"a character is one step", 0,
         [](HWND e, port::test::display& d) {
             SetFocus(e);
             // The accented letter takes two bytes in UTF-8. One Left must cross both, so that
             // Backspace removes the "a"; a step of one byte would put the caret inside the
             // letter.
             d.input().text("a\xC3\xA9").key(VK_LEFT).key(VK_BACK);
         },
         "\xC3\xA9", {0, 0}},
        {"a character past the Basic Multilingual Plane comes as two units, is kept as four bytes", 0,
         [](HWND e, port::test::display& d) {
             SetFocus(e);
             // Left crosses the "b" and then the whole four-byte character, so Backspace again
             // takes the "a". The literal is split before "b" because a hexadecimal escape would
             // otherwise take that letter as another digit.
             d.input().text("a\xF0\x9F\x98\x80" "b").key(VK_LEFT).key(VK_LEFT).key(VK_BACK);
         },
         "\xF0\x9F\x98\x80" "b", {0, 0}},
    };
    for (const row& r : rows) {
        HWND e = make({"edit", r.style | WS_BORDER | WS_TABSTOP});
        r.act(e, display_);
        EXPECT_EQ(text_of_long(e), r.text) << r.name;
        EXPECT_EQ(selection(e), r.sel) << r.name;
        DestroyWindow(dlg_);
    }
}

TEST_F(edits, cut_copy_and_paste_go_through_the_process_clipboard) {
    HWND e = make({"edit", ES_AUTOHSCROLL});
    SetWindowText(e, "hello world");
    SetFocus(e);
    // Shift stays down through the loop, so each Right extends the selection by one, from 0 to 5.
    // It is released before Ctrl+C so that the key pressed is plain Ctrl+C.
    display_.input().key(VK_HOME).key_down(VK_SHIFT);
    for (int i = 0; i < 5; ++i) display_.input().key(VK_RIGHT);
    display_.input().key_up(VK_SHIFT).key_down(VK_CONTROL).key('C').key_up(VK_CONTROL);
    EXPECT_EQ(clipboard(), "hello");
    // Copying leaves the selection in place, so the cut takes the same "hello" and leaves the
    // leading space.
    display_.input().key_down(VK_CONTROL).key('X').key_up(VK_CONTROL);
    EXPECT_EQ(text_of(e), " world");
    display_.input().key(VK_END).key_down(VK_CONTROL).key('V').key_up(VK_CONTROL);
    EXPECT_EQ(text_of(e), " worldhello");
    display_.input().key_down(VK_CONTROL).key('A').key_up(VK_CONTROL);
    // 11 is the six characters of " world" plus the five pasted.
    EXPECT_EQ(selection(e), std::make_pair(0, 11));
}

TEST_F(edits, multi_line_text_keeps_crlf_lines_and_a_bare_lf_as_a_character) {
    HWND e = make({"edit", ES_MULTILINE | ES_AUTOHSCROLL | ES_WANTRETURN, "", 120, 60});
    SetWindowText(e, "one\r\ntwo\nthree\r\nfour");
    EXPECT_EQ(text_of(e), "one\r\ntwo\nthree\r\nfour");
    EXPECT_EQ(SendMessage(e, EM_GETLINECOUNT, 0, 0), 3);
    EXPECT_EQ(SendMessage(e, EM_LINEINDEX, 1, 0), 5);
    EXPECT_EQ(SendMessage(e, EM_LINELENGTH, 5, 0), 9);
    EXPECT_EQ(SendMessage(e, EM_LINEFROMCHAR, 16, 0), 2);
    char line[32] = {};
    // EM_GETLINE reads the buffer's capacity from its first word, so the size must be written
    // there before the call. The message adds no terminating zero, so the text is taken by its
    // count of 4.
    WORD size = sizeof line;
    std::memcpy(line, &size, sizeof size);
    EXPECT_EQ(SendMessage(e, EM_GETLINE, 2, reinterpret_cast<LPARAM>(line)), 4);
    EXPECT_EQ(std::string(line, 4), "four");
    EXPECT_EQ(SendMessage(e, EM_LINEINDEX, 3, 0), -1);
    // Enter makes a CRLF; the caret steps over it as one.
    SetFocus(e);
    // After Enter and "x", the first Left goes before the "x" and the second crosses the CRLF to
    // the end of "four". Backspace then deletes the "r"; had the caret stopped between CR and LF,
    // it would have damaged the line break.
    display_.input().key_down(VK_CONTROL).key(VK_END).key_up(VK_CONTROL).key(VK_RETURN).text("x").key(VK_LEFT).key(VK_LEFT).key(VK_BACK);
    EXPECT_EQ(text_of(e), "one\r\ntwo\nthree\r\nfou\r\nx");
}

TEST_F(edits, multi_line_wraps_at_the_width_unless_it_scrolls_sideways_and_scrolls_by_lines) {
    const std::string words = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu";
    // Both edits have the same size and text and differ in ES_AUTOHSCROLL alone, so the line
    // counts compare wrapping with sideways scrolling.
    HWND wrapping = GetDlgItem(make_dialog({{"edit", ES_MULTILINE, "", 40, 40}, {"edit", ES_MULTILINE | ES_AUTOHSCROLL, "", 40, 40}}), 1001);
    HWND sideways = GetDlgItem(dlg_, 1002);
    SetWindowText(wrapping, words.c_str());
    SetWindowText(sideways, words.c_str());
    LRESULT lines = SendMessage(wrapping, EM_GETLINECOUNT, 0, 0);
    EXPECT_GT(lines, 3);
    EXPECT_EQ(SendMessage(sideways, EM_GETLINECOUNT, 0, 0), 1);
    EXPECT_EQ(text_of(wrapping), words);  // soft breaks add nothing
    // Every line starts at a word.
    for (int i = 1; i < lines; ++i) EXPECT_EQ(words[static_cast<size_t>(SendMessage(wrapping, EM_LINEINDEX, i, 0)) - 1], ' ');
    SendMessage(wrapping, EM_LINESCROLL, 0, 2);
    EXPECT_EQ(SendMessage(wrapping, EM_GETFIRSTVISIBLELINE, 0, 0), 2);
    SendMessage(wrapping, EM_LINESCROLL, 0, -5);
    EXPECT_EQ(SendMessage(wrapping, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
}

TEST_F(edits, the_parent_hears_update_before_change_for_users_and_single_line_program_texts) {
    struct row {
        const char* name;
        DWORD style;
        std::function<void(HWND, port::test::display&)> act;
        std::vector<UINT> heard;
    };
    const row rows[] = {
        {"a typed letter", 0, [](HWND e, port::test::display& d) { d.input().text("a"); }, {EN_UPDATE, EN_CHANGE}},
        {"a refused letter", ES_NUMBER, [](HWND e, port::test::display& d) { d.input().text("a"); }, {}},
        {"typing past the limit", 0,
         [](HWND e, port::test::display& d) {
             // With a limit of 1, "a" brings update and change, while the refused "b" brings
             // EN_MAXTEXT and no change.
             SendMessage(e, EM_LIMITTEXT, 1, 0);
             d.input().text("ab");
         },
         {EN_UPDATE, EN_CHANGE, EN_MAXTEXT}},
        {"single-line SetWindowText", 0, [](HWND e, port::test::display&) { SetWindowText(e, "x"); }, {EN_UPDATE, EN_CHANGE}},
        {"multi-line SetWindowText", ES_MULTILINE, [](HWND e, port::test::display&) { SetWindowText(e, "x"); }, {}},
        {"multi-line typing", ES_MULTILINE, [](HWND e, port::test::display& d) { d.input().text("a"); }, {EN_UPDATE, EN_CHANGE}},
        {"selection moves", 0,
         [](HWND e, port::test::display& d) {
             SendMessage(e, EM_SETSEL, 0, -1);
             d.input().key(VK_LEFT);
         },
         {}},
        {"the focus leaves", 0, [](HWND e, port::test::display&) { SetFocus(HWND()); }, {EN_KILLFOCUS}},
    };
    for (const row& r : rows) {
        HWND e = make({"edit", r.style});
        // The focus is set before the spy exists, so the notification for gaining it is not among
        // the recorded codes. The typing rows need the focus, and the last row needs it in order
        // to lose it.
        SetFocus(e);
        port::test::message_spy spy(dlg_, {WM_COMMAND});
        r.act(e, display_);
        EXPECT_EQ(codes(spy), r.heard) << r.name;
        DestroyWindow(dlg_);
    }
}

TEST_F(edits, a_handler_may_write_the_text_back_from_inside_update) {
    HWND e = make({"edit", ES_AUTOHSCROLL});
    bool writing = false;
    int nested = 0;
    dialog_hook() = [&](HWND, UINT m, WPARAM w, LPARAM l) -> INT_PTR {
        // The notification code is in the high word of wParam, and lParam identifies the edit.
        // EN_CHANGE passes through unhandled.
        if (m != WM_COMMAND || HIWORD(w) != EN_UPDATE) return FALSE;
        if (writing) {
            ++nested;
            return FALSE;
        }
        // Accepts upper case only, under its own re-entry flag.
        std::string t = text_of(HWND(static_cast<uint32_t>(l)));
        for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // SetWindowText on a single-line edit sends EN_UPDATE again from inside this handler.
        // Without the flag each rewrite would start another, without end; with it, the inner call
        // is counted and returns.
        writing = true;
        SetWindowText(HWND(static_cast<uint32_t>(l)), t.c_str());
        // SetWindowText has put the caret at 0. Unless it is moved to the end, the next typed "b"
        // would land before the "A" and the text would become "BA".
        SendMessage(HWND(static_cast<uint32_t>(l)), EM_SETSEL, t.size(), static_cast<LPARAM>(t.size()));
        writing = false;
        return TRUE;
    };
    SetFocus(e);
    port::test::message_spy spy(dlg_, {WM_COMMAND});
    display_.input().text("a");
    EXPECT_EQ(text_of(e), "A");
    EXPECT_EQ(nested, 1);
    // Typing sends the first update. The rewrite inside it sends its own update and change, and
    // the change for the typed letter follows once the handler has returned, so the inner pair
    // sits within the outer one.
    EXPECT_THAT(codes(spy), ElementsAre(EN_UPDATE, EN_UPDATE, EN_CHANGE, EN_CHANGE));
    display_.input().text("b");
    EXPECT_EQ(text_of(e), "AB");
    EXPECT_EQ(nested, 2);
}

TEST_F(edits, in_a_dialog_tab_selects_all_and_enter_stays_only_in_a_want_return_edit) {
    make_dialog({{"button", BS_PUSHBUTTON | WS_TABSTOP, "Go"},
                 {"edit", ES_AUTOHSCROLL | WS_TABSTOP, "single"},
                 {"edit", ES_MULTILINE | ES_WANTRETURN | WS_TABSTOP, "multi", 80, 30}});
    HWND single = GetDlgItem(dlg_, 1002), multi = GetDlgItem(dlg_, 1003);
    SetFocus(GetDlgItem(dlg_, 1001));
    // Tab is what causes the selection here: the dialog selects the text of an edit it moves to by
    // keyboard, 0 to 6 for "single".
    display_.input().key(VK_TAB);
    ASSERT_EQ(GetFocus(), single);
    EXPECT_EQ(selection(single), std::make_pair(0, 6));
    // A click brings the focus without selecting all.
    click_at(multi, 3, 3);
    ASSERT_EQ(GetFocus(), multi);
    EXPECT_EQ(selection(multi).first, selection(multi).second);

    port::test::message_spy spy(dlg_, {WM_COMMAND});
    // End first, since the click left the caret somewhere in the text; Enter then adds the CRLF
    // after "multi".
    display_.input().key(VK_END).key(VK_RETURN);
    EXPECT_EQ(text_of(multi), "multi\r\n");
    for (const auto& r : spy.records()) EXPECT_NE(LOWORD(r.w), IDOK);
    // Forgets what the multi-line part sent, so an IDOK found below comes from Enter in the
    // single-line edit.
    spy.clear();
    SetFocus(single);
    display_.input().key(VK_RETURN);
    bool ok = false;
    for (const auto& r : spy.records()) ok |= LOWORD(r.w) == IDOK;
    EXPECT_TRUE(ok);
    EXPECT_EQ(text_of(single), "single");
}

TEST_F(edits, a_double_click_selects_the_word_and_a_drag_extends) {
    HWND e = make({"edit", ES_AUTOHSCROLL, "", 120});
    SetWindowText(e, "hello world");
    POINT p = screen_point(e, 5, 5);
    // Two clicks at one point with no wait between them count as a double click. The point lies
    // within "hello", so the selection is 0 to 5, without the space.
    display_.input().move(p.x, p.y).click(port::test::button::left).click(port::test::button::left);
    EXPECT_EQ(selection(e), std::make_pair(0, 5));
    POINT far = screen_point(e, 400, 5);
    POINT start = screen_point(e, 2, 5);
    // The wait keeps the next press from counting as a further click of the same series. The drag
    // starts at the left edge of the text and ends far to the right of it, which selects up to the
    // last character at 11.
    display_.input().wait(std::chrono::milliseconds(1000)).move(start.x, start.y).press(port::test::button::left).move(far.x, far.y).release(port::test::button::left);
    EXPECT_EQ(selection(e), std::make_pair(0, 11));
}

TEST_F(edits, read_only_and_disabled_edits_colour_as_statics) {
    struct row {
        DWORD style;
        bool disabled;
        UINT message;
    };
    const row rows[] = {{0, false, WM_CTLCOLOREDIT}, {ES_READONLY, false, WM_CTLCOLORSTATIC}, {0, true, WM_CTLCOLORSTATIC}};
    for (const row& r : rows) {
        HWND e = make({"edit", r.style});
        if (r.disabled) EnableWindow(e, FALSE);
        port::test::message_spy spy(dlg_, {WM_CTLCOLOREDIT, WM_CTLCOLORSTATIC});
        // InvalidateRect and UpdateWindow make the edit paint at once, and painting is when it
        // asks the parent for its colours. The spy is in place by then.
        InvalidateRect(e, nullptr, TRUE);
        UpdateWindow(e);
        // Must stop the test when nothing was recorded, since back() on an empty list is
        // undefined.
        ASSERT_FALSE(spy.records().empty());
        EXPECT_EQ(spy.records().back().message, r.message) << r.style << " " << r.disabled;
        DestroyWindow(dlg_);
    }
}

TEST_F(edits, a_destroyed_edit_answers_nothing_with_1400) {
    HWND e = make({"edit", 0});
    DestroyWindow(dlg_);
    SetLastError(0);
    EXPECT_EQ(SendMessage(e, EM_GETLINECOUNT, 0, 0), 0);
    // 1400 is ERROR_INVALID_WINDOW_HANDLE. The 0 returned by the message could also be an ordinary
    // answer, so the error code, cleared beforehand, is what tells that the handle is stale.
    EXPECT_EQ(GetLastError(), 1400u);
}

}  // namespace
}  // namespace controls_test
