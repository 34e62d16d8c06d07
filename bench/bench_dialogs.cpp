// Dialogs and message maps: a 30-control dialog made from its template next
// to the same window and controls made by hand with CreateWindowEx (each
// given the font, as the dialog manager does); a message dispatched through
// a three-level message map of 50 entries next to a window procedure with a
// switch, both sent with SendMessage.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "port/afx/afx.h"
#include "port/controls/controls.h"

namespace {

using namespace port::win;

constexpr int control_count = 30;

// Ten rows of a label, a check box and a push button, in dialog units.
port::res::dialog_form thirty_controls() {
    port::res::dialog_form form;
    form.id = 900;
    form.w = 300;
    form.h = 200;
    // DS_SETFONT makes the font face and size below count; without it a dialog template carries no
    // font.
    form.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT;
    form.font_face = "MS Sans Serif";
    form.font_size = 8;
    form.caption = "Thirty";
    for (int i = 0; i < control_count; ++i) {
        port::res::dialog_control c;
        // Three controls share a row: i = 7 gives row 2 and kind 1, a check box with id 1007 at x
        // = 7 + 95 = 102 and y = 7 + 36 = 43.
        int row = i / 3, kind = i % 3;
        c.id = 1000 + i;
        c.x = 7 + kind * 95;
        c.y = 7 + row * 18;
        c.w = 90;
        c.h = 14;
        c.class_name = kind == 0 ? "static" : "button";
        c.text = "Item " + std::to_string(i);
        c.style = WS_CHILD | WS_VISIBLE |
                  (kind == 0 ? SS_LEFT : kind == 1 ? BS_AUTOCHECKBOX | WS_TABSTOP : BS_PUSHBUTTON | WS_TABSTOP);
        form.controls.push_back(c);
    }
    return form;
}

void BM_dialog_from_template(benchmark::State& state) {
    port::res::dialog_form form = thirty_controls();
    for (auto _ : state) {
        // There is no parent and no dialog procedure, so what is timed is the making and
        // destroying of the windows themselves.
        HWND dlg = CreateDialogIndirectParam(HINSTANCE(), form, HWND(), nullptr, 0);
        if (!dlg) {
            state.SkipWithError("the dialog could not be made");
            break;
        }
        DestroyWindow(dlg);
    }
    // Counted in controls, as in the run by hand, so that the two rates compare directly.
    state.SetItemsProcessed(state.iterations() * control_count);
}
BENCHMARK(BM_dialog_from_template);

// Leaves every message to the default handling, so the hand-made window adds no work of its own to
// the time.
LRESULT plain_proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }

// The same windows at the pixel places the template gives them, measured
// once from a dialog made from it.
void BM_controls_by_hand(benchmark::State& state) {
    port::res::dialog_form form = thirty_controls();
    port::register_control_classes();
    WNDCLASS wc{};
    wc.lpfnWndProc = plain_proc;
    wc.lpszClassName = "rq bench dialog";
    // The library may call this function several times while it settles the iteration count. The
    // class outlives each call and registering the name again would fail, hence the check.
    if (!GetClassInfo(HINSTANCE(), wc.lpszClassName, &wc)) RegisterClass(&wc);
    RECT places[control_count];
    RECT frame{};
    // The model is made and destroyed before the timed loop; it serves to turn dialog units into
    // pixels once.
    HWND model = CreateDialogIndirectParam(HINSTANCE(), form, HWND(), nullptr, 0);
    if (!model) {
        state.SkipWithError("the dialog could not be made");
        return;
    }
    GetWindowRect(model, &frame);
    for (int i = 0; i < control_count; ++i) {
        HWND c = GetDlgItem(model, 1000 + i);
        GetWindowRect(c, &places[i]);
        // Changes screen coordinates into coordinates of the model's client area, which is what
        // CreateWindowEx expects for a child. A RECT has the layout of two POINTs, so a count of 2
        // converts both corners.
        MapWindowPoints(HWND(), model, reinterpret_cast<POINT*>(&places[i]), 2);
    }
    DestroyWindow(model);
    LOGFONT lf{};
    // A negative height asks for the character height without internal leading. The form's 8
    // points at 96 dots per inch are 8 * 96 / 72 = 10.67 pixels, rounded to 11.
    lf.lfHeight = -11;
    lf.lfWeight = FW_NORMAL;
    std::snprintf(lf.lfFaceName, LF_FACESIZE, "%s", form.font_face.c_str());
    for (auto _ : state) {
        // The font is made and deleted inside the loop, so that its cost counts once for each
        // dialog.
        HFONT font = CreateFontIndirect(&lf);
        HWND top = CreateWindowEx(0, "rq bench dialog", form.caption.c_str(), form.style, frame.left, frame.top,
                                  frame.right - frame.left, frame.bottom - frame.top, HWND(), 0, HINSTANCE(), nullptr);
        for (int i = 0; i < control_count; ++i) {
            const port::res::dialog_control& c = form.controls[static_cast<size_t>(i)];
            // For a child window the menu argument carries the control id, and the style must hold
            // WS_CHILD, which thirty_controls sets on each control.
            HWND h = CreateWindowEx(c.exstyle, c.class_name.c_str(), c.text.c_str(), c.style, places[i].left,
                                    places[i].top, places[i].right - places[i].left, places[i].bottom - places[i].top,
                                    top, static_cast<HMENU>(c.id), HINSTANCE(), nullptr);
            SendMessage(h, WM_SETFONT, static_cast<WPARAM>(font.id()), 0);
        }
        // Destroying the top window also destroys its 30 children, so no control still holds the
        // font when it is deleted next.
        DestroyWindow(top);
        DeleteObject(font);
    }
    state.SetItemsProcessed(state.iterations() * control_count);
}
BENCHMARK(BM_controls_by_hand);

// Three levels of maps, 50 entries in all (17, 17, 16); the message timed
// is the base's last entry, so the lookup passes all three levels.
constexpr UINT first_message = WM_USER + 100;

// Shared by the map's handlers and the switch, so that both routes do the same small work once the
// message has been found.
LRESULT answer(WPARAM w) { return static_cast<LRESULT>(w + 1); }

// Holds the handlers for all three levels; the two derived classes add only a map each. A lookup
// starts at the map of the object's own class and goes on to the base's map when nothing matches.
class level1 : public port::afx::CWnd {
public:
    // One instantiation for each entry gives the map 50 different member functions. The result
    // matches the switch: On<16> with w = 3 returns 3 + 1 + 16 = 20.
    template <int N>
    LRESULT On(WPARAM w, LPARAM) {
        return answer(w) + N;
    }

protected:
    DECLARE_MESSAGE_MAP()
};

class level2 : public level1 {
protected:
    DECLARE_MESSAGE_MAP()
};

class level3 : public level2 {
protected:
    DECLARE_MESSAGE_MAP()
};

// The entries of all three maps name level1's member template, which level2 and level3 inherit.
#define ENTRY(n) ON_MESSAGE(first_message + (n), &level1::On<(n)>)
BEGIN_MESSAGE_MAP(level1, port::afx::CWnd)
    ENTRY(0) ENTRY(1) ENTRY(2) ENTRY(3) ENTRY(4) ENTRY(5) ENTRY(6) ENTRY(7) ENTRY(8) ENTRY(9) ENTRY(10) ENTRY(11)
    ENTRY(12) ENTRY(13) ENTRY(14) ENTRY(15) ENTRY(16)
END_MESSAGE_MAP()
BEGIN_MESSAGE_MAP(level2, level1)
    ENTRY(17) ENTRY(18) ENTRY(19) ENTRY(20) ENTRY(21) ENTRY(22) ENTRY(23) ENTRY(24) ENTRY(25) ENTRY(26) ENTRY(27)
    ENTRY(28) ENTRY(29) ENTRY(30) ENTRY(31) ENTRY(32) ENTRY(33)
END_MESSAGE_MAP()
BEGIN_MESSAGE_MAP(level3, level2)
    ENTRY(34) ENTRY(35) ENTRY(36) ENTRY(37) ENTRY(38) ENTRY(39) ENTRY(40) ENTRY(41) ENTRY(42) ENTRY(43) ENTRY(44)
    ENTRY(45) ENTRY(46) ENTRY(47) ENTRY(48) ENTRY(49)
END_MESSAGE_MAP()
#undef ENTRY

void BM_message_through_map(benchmark::State& state) {
    level3 wnd;
    if (!wnd.CreateEx(0, nullptr, "", WS_POPUP, 0, 0, 1, 1, HWND(), 0, nullptr)) {
        state.SkipWithError("the window could not be made");
        return;
    }
    WPARAM i = 0;
    // The argument grows with each message, so the answers differ from pass to pass. The time
    // covers SendMessage, the lookup through the maps and the handler.
    for (auto _ : state) benchmark::DoNotOptimize(SendMessage(wnd.m_hWnd, first_message + 16, i++, 0));
    state.SetItemsProcessed(state.iterations());
    // The window goes before wnd leaves scope, so that no message can reach an object that is
    // gone.
    wnd.DestroyWindow();
}
BENCHMARK(BM_message_through_map);

#define CASE(n) \
    case first_message + (n): return answer(w) + (n);
// Messages outside the 50, among them those sent while the window is being made, must go to
// DefWindowProc: a zero reply to WM_NCCREATE would make CreateWindowEx fail.
LRESULT switch_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    switch (m) {
        CASE(0) CASE(1) CASE(2) CASE(3) CASE(4) CASE(5) CASE(6) CASE(7) CASE(8) CASE(9) CASE(10) CASE(11) CASE(12)
        CASE(13) CASE(14) CASE(15) CASE(16) CASE(17) CASE(18) CASE(19) CASE(20) CASE(21) CASE(22) CASE(23) CASE(24)
        CASE(25) CASE(26) CASE(27) CASE(28) CASE(29) CASE(30) CASE(31) CASE(32) CASE(33) CASE(34) CASE(35) CASE(36)
        CASE(37) CASE(38) CASE(39) CASE(40) CASE(41) CASE(42) CASE(43) CASE(44) CASE(45) CASE(46) CASE(47) CASE(48)
        CASE(49)
    default:
        return DefWindowProc(h, m, w, l);
    }
}
#undef CASE

void BM_message_through_switch(benchmark::State& state) {
    WNDCLASS wc{};
    wc.lpfnWndProc = switch_proc;
    wc.lpszClassName = "rq bench switch";
    // Registered on the first call alone, since a later call of this function finds the class
    // still there.
    if (!GetClassInfo(HINSTANCE(), wc.lpszClassName, &wc)) RegisterClass(&wc);
    HWND h = CreateWindowEx(0, "rq bench switch", "", WS_POPUP, 0, 0, 1, 1, HWND(), 0, HINSTANCE(), nullptr);
    WPARAM i = 0;
    // Sends the same message number as the map run, with the same growing argument, so the
    // difference lies in how the handler is found.
    for (auto _ : state) benchmark::DoNotOptimize(SendMessage(h, first_message + 16, i++, 0));
    state.SetItemsProcessed(state.iterations());
    DestroyWindow(h);
}
BENCHMARK(BM_message_through_switch);

}  // namespace
