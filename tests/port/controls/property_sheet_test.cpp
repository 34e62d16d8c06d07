// The property sheet with plain dialog procedures as its pages: what the
// pages hear and in which order, what their answers do, and the sheet's
// messages.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "port/controls/property_sheet.h"
#include "tests/port/controls/controls_fixture.h"

namespace controls_test {
namespace {

using ::testing::ElementsAre;

// What the pages heard, as "<template>:<code>", and what they answer.
struct page_log {
    // Entries stand in the order the notifications arrived, so one comparison checks the whole
    // sequence. A test clears the list to leave its own setup out of it.
    std::vector<std::string> heard;
    // Per notification code, the answer of the page of that template (0 by default).
    std::map<std::pair<UINT, UINT>, LRESULT> answers;
};
// A dialog procedure is a plain function and cannot carry the fixture, so the log is reached
// through this pointer. It is set only while a fixture lives. With null, page_proc answers FALSE
// to every notification.
page_log* g_log = nullptr;

// Null marks a code the tests do not follow; page_proc then neither logs it nor claims to have
// handled it.
const char* code_name(UINT code) {
    switch (code) {
    case PSN_SETACTIVE: return "set";
    case PSN_KILLACTIVE: return "kill";
    case PSN_APPLY: return "apply";
    case PSN_LASTCHANCEAPPLY: return "last";
    case PSN_QUERYCANCEL: return "query";
    case PSN_RESET: return "reset";
    default: return nullptr;
    }
}

// Plays every page. WM_INITDIALOG stores its lParam in DWLP_USER, and later notifications read it
// back as the template number. So the sheet has to pass the page's own lParam here, not a pointer
// to the PROPSHEETPAGE as the Win32 sheet does.
INT_PTR page_proc(HWND page, UINT m, WPARAM, LPARAM l) {
    if (m == WM_INITDIALOG) {
        SetWindowLongPtr(page, DWLP_USER, l);
        return TRUE;
    }
    if (m != WM_NOTIFY || !g_log) return FALSE;
    auto* n = reinterpret_cast<const PSHNOTIFY*>(l);
    const char* name = code_name(n->hdr.code);
    if (!name) return FALSE;
    const UINT tmpl = static_cast<UINT>(GetWindowLongPtr(page, DWLP_USER));
    // The lParam of PSN_APPLY tells OK from Apply, so 380 logs "380:apply(ok)" for the first and
    // "380:apply" for the second.
    g_log->heard.push_back(std::to_string(tmpl) + ":" + name + (n->hdr.code == PSN_APPLY && n->lParam ? "(ok)" : ""));
    // Looked up with find, so that a code without an answer adds no entry to the map.
    auto it = g_log->answers.find({tmpl, n->hdr.code});
    // The return value only says that the message was handled; the answer itself travels in
    // DWLP_MSGRESULT. The 0 is written out too, or a refusal given earlier could still stand
    // there.
    SetWindowLongPtr(page, DWLP_MSGRESULT, it == g_log->answers.end() ? 0 : it->second);
    return TRUE;
}

// Ties the global log to the life of one test. The destructor takes the pointer back, since log_
// dies with the fixture.
class property_sheet : public controls_fixture {
protected:
    property_sheet() { g_log = &log_; }
    ~property_sheet() override { g_log = nullptr; }

    // The template number goes in twice: as the resource to load, and as lParam, from which
    // page_proc learns which page it is.
    PROPSHEETPAGE page(UINT tmpl) const {
        PROPSHEETPAGE p;
        p.hInstance = module_;
        p.pszTemplate = tmpl;
        p.pfnDlgProc = &page_proc;
        p.lParam = static_cast<LPARAM>(tmpl);
        return p;
    }
    // Blocks until the modal sheet ends, so any on_dialog callback must be registered first. The
    // header only points at the pages; the by-value vector keeps them alive until PropertySheet
    // returns. No pages gives nPages 0.
    INT_PTR run(std::vector<PROPSHEETPAGE> pages, UINT start = 0) {
        PROPSHEETHEADER h;
        h.hInstance = module_;
        h.pszCaption = "Sheet";
        h.nPages = static_cast<UINT>(pages.size());
        h.nStartPage = start;
        h.ppsp = pages.data();
        return PropertySheet(&h);
    }
    static LRESULT send(HWND h, UINT m, WPARAM w = 0, LPARAM l = 0) { return SendMessage(h, m, w, l); }
    // The reply carries a window's 32-bit id as a number, and the HWND is built again from it.
    static HWND current(HWND sheet) { return HWND(static_cast<uint32_t>(send(sheet, PSM_GETCURRENTPAGEHWND))); }

    page_log log_;
};

TEST_F(property_sheet, changed_pages_enable_apply_and_ok_applies_then_gives_the_last_chance) {
    display_.on_dialog(IDD_PROPSHEET, [&](HWND h) {
        HWND apply = GetDlgItem(h, IDC_PROPSHEET_APPLY);
        HWND first = current(h);
        EXPECT_FALSE(IsWindowEnabled(apply));
        send(h, PSM_CHANGED, static_cast<WPARAM>(first.id()));
        EXPECT_TRUE(IsWindowEnabled(apply));
        send(h, PSM_UNCHANGED, static_cast<WPARAM>(first.id()));
        EXPECT_FALSE(IsWindowEnabled(apply));
        // Going straight from index 0 to 2 leaves page 381 without a window, which the expected
        // list below depends on.
        EXPECT_TRUE(send(h, PSM_SETCURSEL, 2));
        send(h, PSM_CHANGED, static_cast<WPARAM>(current(h).id()));
        EXPECT_TRUE(send(h, PSM_APPLY));
        EXPECT_FALSE(IsWindowEnabled(apply)) << "an Apply that every page took forgets the changes";
        // Drops what activation and Apply have logged, so that only the traffic of OK is compared.
        log_.heard.clear();
        // Page 382 is active, so it alone is asked to give up the activation. Then each page made
        // so far hears apply, and only after all of them have agreed does the round of last
        // chances start.
        send(h, PSM_PRESSBUTTON, PSBTN_OK);
    });
    EXPECT_EQ(run({page(380), page(381), page(382)}), IDOK);
    // Page 381 was never made: it hears nothing.
    EXPECT_THAT(log_.heard, ElementsAre("382:kill", "380:apply(ok)", "382:apply(ok)", "380:last", "382:last"));
}

TEST_F(property_sheet, the_pages_answers_keep_the_page_the_sheet_or_the_apply) {
    // Each row gives one page one refusing answer, runs an action against it, and names the page
    // that must be active afterwards.
    struct row {
        const char* name;
        UINT tmpl, code;
        LRESULT answer;
        std::function<void(HWND)> act;
        int active_after;   // -1: the sheet ended
        INT_PTR result;
    };
    const row rows[] = {
        {"a refused kill keeps the page and its tab", 380, PSN_KILLACTIVE, TRUE,
         [](HWND h) { EXPECT_FALSE(send(h, PSM_SETCURSEL, 1)); }, 0, IDCANCEL},
        {"a refused set keeps the page before", 381, PSN_SETACTIVE, -1,
         [](HWND h) { EXPECT_FALSE(send(h, PSM_SETCURSEL, 1)); }, 0, IDCANCEL},
        {"an invalid apply makes its page active", 380, PSN_APPLY, PSNRET_INVALID,
         [](HWND h) {
             // Leaves page 380 first. The index is 1 when OK is pressed, so ending at 0 shows that
             // the sheet itself went back to the page that refused.
             send(h, PSM_SETCURSEL, 1);
             send(h, PSM_PRESSBUTTON, PSBTN_OK);
         },
         0, IDCANCEL},
        {"a refused cancel keeps the sheet", 380, PSN_QUERYCANCEL, TRUE,
         [](HWND h) { send(h, PSM_PRESSBUTTON, PSBTN_CANCEL); }, 0, IDCANCEL},
    };
    for (const row& r : rows) {
        // Assigned in place, so g_log goes on pointing at the same object.
        log_ = page_log{};
        log_.answers[{r.tmpl, r.code}] = r.answer;
        // Neither an index nor -1, so a callback that never ran fails the comparison below.
        int active = -2;
        display_.on_dialog(IDD_PROPSHEET, [&](HWND h) {
            r.act(h);
            active = static_cast<int>(send(h, PSM_HWNDTOINDEX, static_cast<WPARAM>(current(h).id())));
            // The tab control has to agree with the page shown, also after a change that was
            // refused halfway.
            EXPECT_EQ(send(GetDlgItem(h, IDC_PROPSHEET_TAB), TCM_GETCURSEL), active) << r.name;
            // The refusal must go before the closing Cancel. In the PSN_QUERYCANCEL row it would
            // refuse this one as well, and run would not return.
            log_.answers.clear();
            send(h, PSM_PRESSBUTTON, PSBTN_CANCEL);
        });
        EXPECT_EQ(run({page(380), page(381)}), r.result) << r.name;
        EXPECT_EQ(active, r.active_after) << r.name;
    }
}

TEST_F(property_sheet, pages_come_and_go_and_bad_calls_change_nothing) {
    port_log_capture logs;
    display_.on_dialog(IDD_PROPSHEET, [&](HWND h) {
        HWND tab(static_cast<uint32_t>(send(h, PSM_GETTABCONTROL)));
        ASSERT_EQ(tab, GetDlgItem(h, IDC_PROPSHEET_TAB));
        PROPSHEETPAGE more = page(382), missing = page(999);
        EXPECT_TRUE(send(h, PSM_ADDPAGE, 0, reinterpret_cast<LPARAM>(&more)));
        EXPECT_FALSE(send(h, PSM_ADDPAGE, 0, reinterpret_cast<LPARAM>(&missing)));
        EXPECT_FALSE(send(h, PSM_ADDPAGE, 0, 0));
        // Two pages at the start and one added; the two refused adds must leave no tab behind.
        EXPECT_EQ(send(tab, TCM_GETITEMCOUNT), 3);
        EXPECT_FALSE(send(h, PSM_INDEXTOHWND, 2)) << "made at its first activation";
        EXPECT_TRUE(send(h, PSM_SETCURSEL, 2));
        HWND third = current(h);
        EXPECT_EQ(send(h, PSM_INDEXTOHWND, 2), static_cast<LRESULT>(third.id()));
        // The active page removed: its neighbour shows, its window goes.
        EXPECT_TRUE(send(h, PSM_REMOVEPAGE, 2));
        EXPECT_FALSE(IsWindow(third));
        // Index 2 was the last page, so the neighbour that takes over is index 1.
        EXPECT_EQ(send(h, PSM_HWNDTOINDEX, static_cast<WPARAM>(current(h).id())), 1);
        EXPECT_EQ(send(tab, TCM_GETITEMCOUNT), 2);
        // Bad calls.
        EXPECT_FALSE(send(h, PSM_SETCURSEL, 7));
        EXPECT_FALSE(send(h, PSM_REMOVEPAGE, 5));
        send(h, PSM_CHANGED, static_cast<WPARAM>(tab.id()));
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(h, IDC_PROPSHEET_APPLY))) << "the tab control is no page";
        EXPECT_EQ(send(h, PSM_HWNDTOINDEX, static_cast<WPARAM>(h.id())), -1);
        // The sheet must outlive an unknown button, because the Cancel below is what ends it.
        send(h, PSM_PRESSBUTTON, 42);
        EXPECT_TRUE(IsWindow(h));
        send(h, PSM_PRESSBUTTON, PSBTN_CANCEL);
    });
    EXPECT_EQ(run({page(380), page(381)}), IDCANCEL);
    // Counted before the sheets that fail below, so their messages cannot add to the six.
    EXPECT_EQ(logs.count("PropertySheet"), 6);
    // Sheets that cannot be made.
    EXPECT_EQ(PropertySheet(nullptr), -1);
    EXPECT_EQ(run({}), -1);
    // The start page is good and only the second is missing, so the sheet has to look up the
    // templates before it shows anything. A missing template fails the whole sheet here, while
    // PSM_ADDPAGE refuses just the one page.
    EXPECT_EQ(run({page(380), page(999)}), -1);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    PROPSHEETHEADER modeless;
    modeless.dwFlags = PSH_MODELESS;
    // A modeless sheet would answer with a window, so its refusal is 0, a null window, and not -1.
    EXPECT_EQ(PropertySheet(&modeless), 0);
}

}  // namespace
}  // namespace controls_test
