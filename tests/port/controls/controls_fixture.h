// What the dialog tests share: the test module with the templates, a display
// on the virtual clock, and "rqfield", a text field that stands in for an
// edit control: it keeps the characters typed, claims them
// (DLGC_WANTCHARS), keeps a selection (DLGC_HASSETSEL, counting EM_SETSEL
// (0, -1)) and, with style bit 0x1, takes Enter and Esc itself, as an edit
// that acts on Enter does.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "port/controls/controls.h"
#include "port/core/last_error.h"
#include "port/sys/modules.h"
#include "port/testkit/display.h"
#include "tests/port/support/port_log_capture.h"

namespace controls_test {

using namespace port::win;
using port_test::port_log_capture;

constexpr DWORD field_takes_enter = 0x1;

inline std::map<uint32_t, int>& select_alls() {
    static std::map<uint32_t, int> counts;
    return counts;
}

inline LRESULT field_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    switch (m) {
    case WM_GETDLGCODE: {
        UINT code = DLGC_WANTCHARS | DLGC_HASSETSEL;
        auto* msg = reinterpret_cast<const MSG*>(l);
        bool enter_or_esc = msg && msg->message == WM_KEYDOWN &&
                            (msg->wParam == static_cast<WPARAM>(VK_RETURN) || msg->wParam == static_cast<WPARAM>(VK_ESCAPE));
        if ((GetWindowLongPtr(h, GWL_STYLE) & field_takes_enter) && enter_or_esc) code |= DLGC_WANTALLKEYS;
        return code;
    }
    case EM_SETSEL:
        if (w == 0 && l == -1) ++select_alls()[h.id()];
        return 0;
    case WM_CHAR: {
        if (w < 32) return 0;
        char text[256] = "";
        GetWindowText(h, text, sizeof text);
        std::string s = text;
        s += static_cast<char>(w);
        SetWindowText(h, s.c_str());
        return 0;
    }
    default:
        return DefWindowProc(h, m, w, l);
    }
}

inline void register_field_class() {
    WNDCLASS wc{};
    if (GetClassInfo(HINSTANCE(), "rqfield", &wc)) return;
    wc.lpfnWndProc = field_proc;
    wc.lpszClassName = "rqfield";
    RegisterClass(&wc);
}

inline port::test::display_options display_options() {
    port::test::display_options o;
    o.virtual_clock = true;
    o.stall_after = std::chrono::milliseconds(2000);
    return o;
}

class controls_fixture : public ::testing::Test {
protected:
    explicit controls_fixture(port::test::display_options options = display_options()) : display_(options) {
        register_field_class();
        select_alls().clear();
    }
    void SetUp() override {
        module_ = LoadLibrary("port_controls_test_module");
        ASSERT_TRUE(module_) << "the test module is not beside the test program";
    }
    void TearDown() override {
        if (module_) FreeLibrary(module_);
    }
    // The text of a window.
    static std::string text_of(HWND h) {
        char text[512] = "";
        GetWindowText(h, text, sizeof text);
        return text;
    }

    port::test::display display_;
    HMODULE module_;
};

}  // namespace controls_test
