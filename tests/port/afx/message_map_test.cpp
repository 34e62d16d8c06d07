// Message maps, objects on windows, and run-time classes.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "port/ui/cursor.h"
#include "tests/port/afx/afx_fixture.h"

namespace afx_test {

std::vector<std::string> g_log;
UINT g_registered = RegisterWindowMessage("rq test registered message");

class base_wnd : public CWnd {
public:
    LRESULT OnFirst(WPARAM, LPARAM) { return note("base first", 11); }
    LRESULT OnSecond(WPARAM, LPARAM) { return note("base second", 12); }
    LRESULT OnRegistered(WPARAM w, LPARAM) { return note("registered", static_cast<LRESULT>(w)); }
    void OnRange(UINT id) { note("range " + std::to_string(id), 0); }
    void OnApply() { note("apply", 0); }
    void OnClicked() { note("parent clicked", 0); }
    void OnNotice(NMHDR* nm, LRESULT* result) {
        note("parent notice " + std::to_string(nm->code), 0);
        *result = 5;
    }
    afx_msg int OnCreate(CREATESTRUCT* cs) {
        note(std::string("create ") + (m_hWnd ? "attached" : "unattached"), 0);
        return CWnd::OnCreate(cs);
    }
    afx_msg void OnTimer(UINT_PTR id) { note("timer " + std::to_string(id), 0); }

protected:
    LRESULT note(const std::string& what, LRESULT r) {
        g_log.push_back(what);
        return r;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(base_wnd, CWnd)
    ON_WM_CREATE()
    ON_WM_TIMER()
    ON_MESSAGE(WM_USER + 1, &base_wnd::OnFirst)
    ON_MESSAGE(WM_USER + 2, &base_wnd::OnSecond)
    ON_REGISTERED_MESSAGE(g_registered, &base_wnd::OnRegistered)
    ON_COMMAND_RANGE(100, 109, &base_wnd::OnRange)
    ON_COMMAND(200, &base_wnd::OnApply)
    ON_BN_CLICKED(1001, &base_wnd::OnClicked)
    ON_BN_CLICKED(1002, &base_wnd::OnClicked)
    ON_NOTIFY(77, 1001, &base_wnd::OnNotice)
    ON_NOTIFY(77, 1002, &base_wnd::OnNotice)
    ON_NOTIFY(static_cast<UINT>(-3), 1002, &base_wnd::OnNotice)
END_MESSAGE_MAP()

class derived_wnd : public base_wnd {
public:
    LRESULT OnFirst(WPARAM, LPARAM) { return note("derived first", 21); }
    void OnApply() { note("derived apply", 0); }

protected:
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(derived_wnd, base_wnd)
    ON_MESSAGE(WM_USER + 1, &derived_wnd::OnFirst)
    ON_COMMAND(200, &derived_wnd::OnApply)
END_MESSAGE_MAP()

// Entries added at run time; its own class, since they stay with it.
class runtime_wnd : public base_wnd {
public:
    LRESULT OnLate(WPARAM, LPARAM) { return note("run-time", 31); }
    LRESULT OnLater(WPARAM, LPARAM) { return note("run-time later", 32); }

protected:
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(runtime_wnd, base_wnd)
    ON_MESSAGE(WM_USER + 1, &runtime_wnd::OnLate)
END_MESSAGE_MAP()

// A button whose object takes its own notifications.
class reflecting_button : public CButton {
public:
    void OnReflectedClick() { g_log.push_back("child clicked"); }
    void OnReflectedNotice(NMHDR* nm, LRESULT* result) {
        g_log.push_back("child notice " + std::to_string(nm->code));
        *result = 9;
    }

protected:
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(reflecting_button, CButton)
    ON_CONTROL_REFLECT(BN_CLICKED, &reflecting_button::OnReflectedClick)
    ON_NOTIFY_REFLECT(77, &reflecting_button::OnReflectedNotice)
END_MESSAGE_MAP()

// Deletes itself after its window's last message, as heap-held windows do.
class self_deleting : public CWnd {
public:
    explicit self_deleting(std::vector<std::string>* log) : log_(log) {}
    ~self_deleting() override { log_->push_back("deleted"); }
    afx_msg void OnDestroy() {
        log_->push_back("destroy");
        CWnd::OnDestroy();
    }
    void PostNcDestroy() override {
        log_->push_back(m_hWnd ? "post with window" : "post without window");
        delete this;
    }

private:
    std::vector<std::string>* log_;
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(self_deleting, CWnd)
    ON_WM_DESTROY()
END_MESSAGE_MAP()

class named_thing : public CObject {
    DECLARE_DYNCREATE(named_thing)
};
IMPLEMENT_DYNCREATE(named_thing, CObject)

namespace {

using ::testing::ElementsAre;

class message_maps : public afx_fixture {
protected:
    template <class W>
    void make(W& w) {
        ASSERT_TRUE(w.CreateEx(0, nullptr, "test", WS_POPUP, 0, 0, 100, 100, HWND(), 0));
    }
};

TEST_F(message_maps, the_derived_entry_wins_and_the_rest_falls_to_the_base_then_the_window) {
    derived_wnd w;
    g_log.clear();
    make(w);
    // Attached before WM_NCCREATE, so its WM_CREATE handler knows its window.
    EXPECT_THAT(g_log, ElementsAre("create attached"));
    char cls[32];
    GetClassName(w.m_hWnd, cls, sizeof cls);
    EXPECT_STREQ(cls, afx_window_class);
    struct row {
        UINT message;
        WPARAM w;
        LRESULT result;
        const char* logged;  // nullptr: nothing handled it
    };
    const row rows[] = {
        {WM_USER + 1, 0, 21, "derived first"},
        {WM_USER + 2, 0, 12, "base second"},
        {WM_USER + 3, 0, 0, nullptr},
        {g_registered, 44, 44, "registered"},
        {WM_COMMAND, MAKEWPARAM(105, 0), 0, "range 105"},
        {WM_COMMAND, MAKEWPARAM(109, 0), 0, "range 109"},
        {WM_COMMAND, MAKEWPARAM(110, 0), 0, nullptr},
        {WM_COMMAND, MAKEWPARAM(200, 0), 0, "derived apply"},
        {WM_TIMER, 3, 0, "timer 3"},
    };
    for (const row& r : rows) {
        g_log.clear();
        EXPECT_EQ(SendMessage(w.m_hWnd, r.message, r.w, 0), r.result) << r.message;
        if (r.logged)
            EXPECT_THAT(g_log, ElementsAre(r.logged)) << r.message;
        else
            EXPECT_TRUE(g_log.empty()) << r.message;
    }
    w.DestroyWindow();
    EXPECT_FALSE(w.m_hWnd);
}

TEST_F(message_maps, an_entry_added_at_run_time_comes_before_the_class_table) {
    runtime_wnd w;
    make(w);
    derived_wnd other;
    make(other);
    g_log.clear();
    EXPECT_EQ(SendMessage(w.m_hWnd, WM_USER + 1, 0, 0), 31);
    runtime_wnd::add_entry(on_message<&runtime_wnd::OnLater>(WM_USER + 1));
    runtime_wnd::add_entry(on_message<&runtime_wnd::OnLater>(WM_USER + 9));
    EXPECT_EQ(SendMessage(w.m_hWnd, WM_USER + 1, 0, 0), 32);
    EXPECT_EQ(SendMessage(w.m_hWnd, WM_USER + 9, 0, 0), 32);
    // The base class and its other derived classes are not touched.
    EXPECT_EQ(SendMessage(other.m_hWnd, WM_USER + 9, 0, 0), 0);
    EXPECT_THAT(g_log, ElementsAre("run-time", "run-time later", "run-time later"));
}

TEST_F(message_maps, a_childs_notification_reaches_its_own_object_first) {
    base_wnd parent;
    make(parent);
    reflecting_button reflecting;
    CButton plain;
    ASSERT_TRUE(reflecting.Create("reflecting", WS_VISIBLE | BS_PUSHBUTTON, CRect(0, 0, 50, 20), &parent, 1001));
    ASSERT_TRUE(plain.Create("plain", WS_VISIBLE | BS_PUSHBUTTON, CRect(0, 30, 50, 50), &parent, 1002));
    struct row {
        CButton* button;
        bool notify;
        const char* logged;
        LRESULT result;
    };
    const row rows[] = {
        {&reflecting, false, "child clicked", 0},
        {&plain, false, "parent clicked", 0},
        {&reflecting, true, "child notice 77", 9},
        {&plain, true, "parent notice 77", 5},
        // A common control's negative code.
        {&plain, true, "parent notice 4294967293", 5},
    };
    for (const row& r : rows) {
        g_log.clear();
        LRESULT result;
        if (r.notify) {
            const UINT code = std::string(r.logged).find("77") != std::string::npos ? 77u : static_cast<UINT>(-3);
            NMHDR nm{r.button->m_hWnd, static_cast<UINT_PTR>(r.button->GetDlgCtrlID()), code};
            result = SendMessage(parent.m_hWnd, WM_NOTIFY, nm.idFrom, reinterpret_cast<LPARAM>(&nm));
        } else {
            result = r.button->SendMessage(BM_CLICK);
        }
        EXPECT_THAT(g_log, ElementsAre(r.logged));
        EXPECT_EQ(result, r.result) << r.logged;
    }
}

TEST_F(message_maps, post_nc_destroy_runs_last_without_the_window_and_may_delete_the_object) {
    std::vector<std::string> log;
    auto* w = new self_deleting(&log);
    ASSERT_TRUE(w->CreateEx(0, nullptr, "gone", WS_POPUP, 0, 0, 10, 10, HWND(), 0));
    HWND h = w->m_hWnd;
    EXPECT_EQ(CWnd::FromHandlePermanent(h), w);
    DestroyWindow(h);
    EXPECT_THAT(log, ElementsAre("destroy", "post without window", "deleted"));
    EXPECT_EQ(CWnd::FromHandlePermanent(h), nullptr);

    // Destroyed with its parent, from the parent's destruction.
    log.clear();
    base_wnd parent;
    make(parent);
    auto* child = new self_deleting(&log);
    ASSERT_TRUE(child->Create(nullptr, "child", WS_VISIBLE, CRect(0, 0, 5, 5), &parent, 7));
    parent.DestroyWindow();
    EXPECT_THAT(log, ElementsAre("destroy", "post without window", "deleted"));
}

TEST_F(message_maps, a_window_handed_from_one_object_to_another_finds_the_new_one) {
    HWND bare = CreateWindowEx(0, "button", "bare", WS_POPUP, 0, 0, 10, 10, HWND(), 0, HINSTANCE(), nullptr);
    ASSERT_TRUE(bare);
    CWnd first, second;
    ASSERT_TRUE(first.Attach(bare));
    EXPECT_EQ(CWnd::FromHandlePermanent(bare), &first);
    EXPECT_EQ(first.Detach(), bare);
    EXPECT_EQ(CWnd::FromHandlePermanent(bare), nullptr);
    ASSERT_TRUE(second.Attach(bare));
    EXPECT_EQ(CWnd::FromHandlePermanent(bare), &second);
    EXPECT_EQ(second.Detach(), bare);
    DestroyWindow(bare);
}

TEST_F(message_maps, a_bare_window_gets_a_temporary_object_of_its_wrapper_class_until_the_loop_idles) {
    HWND bare = CreateWindowEx(0, "button", "bare", WS_POPUP | BS_AUTOCHECKBOX, 0, 0, 10, 10, HWND(), 0,
                               HINSTANCE(), nullptr);
    ASSERT_TRUE(bare);
    size_t before = temporary_window_count();
    CWnd* w = CWnd::FromHandle(bare);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(CWnd::FromHandle(bare), w);
    EXPECT_EQ(CWnd::FromHandlePermanent(bare), nullptr);
    EXPECT_TRUE(w->IsKindOf(RUNTIME_CLASS(CButton)));
    static_cast<CButton*>(w)->SetCheck(BST_CHECKED);
    EXPECT_EQ(SendMessage(bare, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(temporary_window_count(), before + 1);
    // The next idle turn of a loop frees it.
    display_.on_dialog(320, [](HWND dlg) { PostMessage(dlg, WM_COMMAND, IDCANCEL, 0); });
    CDialog d(320);
    EXPECT_EQ(d.DoModal(), IDCANCEL);
    EXPECT_EQ(temporary_window_count(), 0u);
    DestroyWindow(bare);
    EXPECT_EQ(CWnd::FromHandle(HWND()), nullptr);
}

TEST_F(message_maps, objects_are_made_by_class_name) {
    CRuntimeClass* cls = CRuntimeClass::FromName("named_thing");
    ASSERT_NE(cls, nullptr);
    std::unique_ptr<CObject> made(cls->CreateObject());
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->IsKindOf(RUNTIME_CLASS(named_thing)));
    EXPECT_TRUE(made->IsKindOf(RUNTIME_CLASS(CObject)));
    EXPECT_FALSE(made->IsKindOf(RUNTIME_CLASS(CWnd)));
    std::unique_ptr<CObject> wnd(CRuntimeClass::FromName("CWnd")->CreateObject());
    EXPECT_TRUE(wnd->IsKindOf(RUNTIME_CLASS(CCmdTarget)));
    port_log_capture log;
    EXPECT_EQ(CRuntimeClass::FromName("no_such_class"), nullptr);
    EXPECT_EQ(CRuntimeClass::FromName("CDialog")->CreateObject(), nullptr);
    EXPECT_EQ(log.count("no_such_class"), 1);
}

TEST_F(message_maps, styles_change_and_a_wait_cursor_holds_over_set_cursor) {
    base_wnd w;
    ASSERT_TRUE(w.CreateEx(WS_EX_CONTEXTHELP, nullptr, "styled", WS_POPUP, 0, 0, 10, 10, HWND(), 0));
    EXPECT_TRUE(w.ModifyStyleEx(WS_EX_CONTEXTHELP, WS_EX_TOPMOST, SWP_FRAMECHANGED));
    EXPECT_EQ(w.GetExStyle() & (WS_EX_CONTEXTHELP | WS_EX_TOPMOST), static_cast<DWORD>(WS_EX_TOPMOST));
    EXPECT_FALSE(w.ModifyStyleEx(WS_EX_CONTEXTHELP, 0));
    HCURSOR wait = LoadCursor(HMODULE(), IDC_WAIT), arrow = LoadCursor(HMODULE(), IDC_ARROW);
    {
        CWaitCursor busy;
        EXPECT_EQ(GetCursor(), wait);
        SetCursor(arrow);
        SendMessage(w.m_hWnd, WM_SETCURSOR, static_cast<WPARAM>(w.m_hWnd.id()), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        EXPECT_EQ(GetCursor(), wait);
    }
    EXPECT_EQ(GetCursor(), arrow);
}

}  // namespace
}  // namespace afx_test
