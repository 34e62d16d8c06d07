// What the component tests share: the display, the test module with the
// scroll dialog (template 500: the scroll control 1244 and a recording
// control's placeholder 1036), and a dialog procedure that keeps the
// controls' events.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "port/com/site.h"
#include "port/components/components.h"
#include "port/components/recording.h"
#include "port/controls/controls.h"
#include "port/controls/std_controls.h"
#include "port/sys/modules.h"
#include "port/testkit/display.h"
#include "tests/port/support/port_log_capture.h"

namespace components_test {

using namespace port::win;
using port::com::variant;
using port_test::port_log_capture;

// The constructor of the fixture registers a recording control under this name and class id,
// before a test opens a dialog.
constexpr char placeholder_progid[] = "test.placeholder";
constexpr char placeholder_clsid[] = "{9816FBD3-2628-4090-9391-05E7DFD2DBFF}";
constexpr int scroll_dialog = 500;

// A control event cut down to plain numbers, so that a test can compare a whole list of them at
// once.
struct event_seen {
    UINT control;
    DISPID dispid;
    LONG value;
    bool operator==(const event_seen& o) const {
        return control == o.control && dispid == o.dispid && value == o.value;
    }
};
// GoogleTest finds this through the type's namespace and prints readable events when a comparison
// fails.
inline std::ostream& operator<<(std::ostream& out, const event_seen& e) {
    return out << "{" << e.control << ", " << e.dispid << ", " << e.value << "}";
}

// A static inside an inline function is one object for the whole program, so the dialog procedure
// and the tests see the same list. It outlives a test, and the fixture's constructor empties it.
inline std::vector<event_seen>& events() {
    static std::vector<event_seen> seen;
    return seen;
}

inline INT_PTR events_proc(HWND, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_INITDIALOG) return TRUE;
    // FALSE leaves the message to the dialog's default handling.
    if (m != port::com::control_event_message()) return FALSE;
    auto* ev = reinterpret_cast<port::com::control_event*>(l);
    // -999 marks an event that did not carry exactly one VT_I4. One argument of 12 is kept as 12,
    // while two arguments or a text give -999.
    LONG value = ev->count == 1 && ev->args[0].vt == VT_I4 ? ev->args[0].lVal : -999;
    events().push_back({static_cast<UINT>(w), ev->dispid, value});
    return TRUE;
}

class components_fixture : public ::testing::Test {
protected:
    // A derived fixture can pass other display options. The display is made first, since it is the
    // first member.
    explicit components_fixture(port::test::display_options o = virtual_clock()) : display_(o) {
        port::components::register_recording(placeholder_progid, placeholder_clsid, true);
        events().clear();
    }
    // Static because it is called as a default argument, before there is an object.
    static port::test::display_options virtual_clock() {
        port::test::display_options o;
        o.virtual_clock = true;
        o.stall_after = std::chrono::milliseconds(2000);
        return o;
    }
    void SetUp() override {
        module_ = LoadLibrary("port_components_test_module");
        ASSERT_TRUE(module_) << "the test module is not beside the test program";
    }
    void TearDown() override {
        // The dialog was made from the module's template, so it goes before the module is freed. A
        // test may already have destroyed it, hence IsWindow. TearDown also runs after a failed
        // SetUp, hence the check of the module.
        if (dlg_ && IsWindow(dlg_)) DestroyWindow(dlg_);
        if (module_) FreeLibrary(module_);
    }
    // The scroll dialog, shown; its scroll control set to these values.
    HWND open_scroll_dialog(LONG min, LONG max, LONG page, LONG value) {
        dlg_ = CreateDialogParam(module_, scroll_dialog, HWND(), events_proc, 0);
        if (!dlg_) return HWND();
        scroll_ = port::com::control_dispatch(GetDlgItem(dlg_, 1244));
        // The value goes in last, when the range and the page size it belongs to are already set.
        for (auto [id, v] : {std::pair<DISPID, LONG>{port::components::scroll_minimum, min},
                             {port::components::scroll_maximum, max},
                             {port::components::scroll_page, page},
                             {port::components::scroll_value, value}})
            put(id, v);
        ShowWindow(dlg_, SW_SHOW);
        UpdateWindow(dlg_);
        return dlg_;
    }
    // Usable only after open_scroll_dialog, which fills scroll_.
    HRESULT put(DISPID id, LONG v) {
        variant arg = variant::i4(v);
        return scroll_->invoke(id, DISPATCH_PROPERTYPUT, &arg, 1, nullptr, nullptr);
    }
    LONG get(DISPID id) {
        variant r;
        scroll_->invoke(id, DISPATCH_PROPERTYGET, nullptr, 0, &r, nullptr);
        return r.lVal;
    }
    // The scroll bar inside the scroll control.
    HWND bar() const {
        // Two levels down: the dialog item is the site, its child is the control's window, and the
        // child of that is the bar. Null when the site has no control window.
        HWND control = GetWindow(GetDlgItem(dlg_, 1244), GW_CHILD);
        return control ? GetWindow(control, GW_CHILD) : HWND();
    }

    // Members are destroyed in reverse order, so the display outlasts the reference to the scroll
    // control.
    port::test::display display_;
    HMODULE module_;
    HWND dlg_;
    port::com::ref<port::com::dispatch> scroll_;
};

}  // namespace components_test
