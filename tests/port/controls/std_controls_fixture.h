// What the edit, list, combo and scroll bar tests share: a shown dialog made
// in code with the controls asked for (ids from 1001, one under another), a
// hook the dialog's procedure hands every message to, and the parent's
// notifications as (id, code) pairs.
#pragma once
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "port/controls/std_controls.h"
#include "tests/port/controls/controls_fixture.h"

namespace controls_test {

struct control_spec {
    const char* class_name;
    DWORD style;
    const char* text = "";
    int w = 80, h = 12;  // dialog units
};

// What the test dialog's procedure does with a message besides the default;
// non-zero when it handled it.
inline std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)>& dialog_hook() {
    static std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)> hook;
    return hook;
}

inline INT_PTR hooked_dialog_proc(HWND dlg, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_INITDIALOG) return TRUE;
    return dialog_hook() ? dialog_hook()(dlg, m, w, l) : FALSE;
}

class std_controls_fixture : public controls_fixture {
protected:
    std_controls_fixture() { dialog_hook() = nullptr; }
    ~std_controls_fixture() override {
        dialog_hook() = nullptr;
        if (IsWindow(dlg_)) DestroyWindow(dlg_);
    }

    HWND make_dialog(const std::vector<control_spec>& controls) {
        port::res::dialog_form f;
        f.id = 901;
        f.w = 240;
        f.h = 220;
        f.style = WS_POPUP | WS_CAPTION | WS_VISIBLE;
        f.font_face = "MS Sans Serif";
        f.font_size = 8;
        int id = 1001, y = 4;
        for (const control_spec& c : controls) {
            port::res::dialog_control dc;
            dc.id = id++;
            dc.class_name = c.class_name;
            dc.text = c.text;
            dc.x = 20;
            dc.y = y;
            dc.w = c.w;
            dc.h = c.h;
            dc.style = c.style | WS_CHILD | WS_VISIBLE;
            y += c.h + 4;
            f.controls.push_back(dc);
        }
        dlg_ = CreateDialogIndirectParam(HINSTANCE(), f, HWND(), hooked_dialog_proc, 0);
        port::test::input_script::pump();
        return dlg_;
    }
    // The only control of a dialog made for it.
    HWND make(const control_spec& c) { return GetDlgItem(make_dialog({c}), 1001); }

    static POINT screen_point(HWND h, int x, int y) {
        POINT p{x, y};
        ClientToScreen(h, &p);
        return p;
    }
    void click_at(HWND h, int x, int y, WPARAM keys = 0) {
        POINT p = screen_point(h, x, y);
        auto in = display_.input();
        if (keys & MK_SHIFT) in.key_down(VK_SHIFT);
        if (keys & MK_CONTROL) in.key_down(VK_CONTROL);
        in.move(p.x, p.y).click(port::test::button::left);
        if (keys & MK_CONTROL) in.key_up(VK_CONTROL);
        if (keys & MK_SHIFT) in.key_up(VK_SHIFT);
    }
    static std::vector<UINT> codes(const port::test::message_spy& spy) {
        std::vector<UINT> out;
        for (const auto& r : spy.records()) out.push_back(HIWORD(r.w));
        return out;
    }

    HWND dlg_;
};

}  // namespace controls_test
