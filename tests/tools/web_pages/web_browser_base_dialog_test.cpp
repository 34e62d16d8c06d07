// The web page window: URL templates filled, a page shown after its loading
// text, and every way of closing: a self-owned window is destroyed, a mode
// dialog only hidden; Enter does nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "port/core/paths.h"
#include "port/testkit/display.h"
#include "port/testkit/image.h"
#include "shell/seam/shell_messages.h"
#include "tests/support/log_capture.h"
#include "tools/web_pages/web_browser_base_dialog.h"

namespace {

using namespace port::win;

TEST(web_browser_base_dialog, url_templates_take_the_server_as_it_is_and_the_values_encoded) {
    // Each row gives a template, the three values and the text expected. The server goes in
    // unencoded, the patient and accession values percent-encoded byte by byte: "a b&c#d" gives
    // "a%20b%26c%23d", and a two-byte UTF-8 letter gives "%C3%A9". The server is filled in before
    // the patient, so in the last row a server value of "{PATIENT_ID}" is itself filled and yields
    // "pp".
    const struct {
        const char* url_template;
        const char* server;
        const char* patient;
        const char* accession;
        const char* result;
    } rows[] = {
        {"http://host/page", "s", "p", "a", "http://host/page"},
        {"http://{SERVER}/r?p={PATIENT_ID}&q={PATIENT_ID}", "ris", "12", "a", "http://ris/r?p=12&q=12"},
        {"x{PATIENT_ID}y", "s", "", "a", "xy"},
        {"{SERVER}/{ACCESSION_NUMBER}", "a b&c", "p", "a b&c#d", "a b&c/a%20b%26c%23d"},
        {"{SERVER}-{SERVER}", "{SERVER}x", "p", "a", "{SERVER}x-{SERVER}x"},
        {"{PATIENT_ID}", "s", "{PATIENT_ID}\xc3\xa9-._~", "a", "%7BPATIENT_ID%7D%C3%A9-._~"},
        {"{SERVER}{PATIENT_ID}", "{PATIENT_ID}", "p", "a", "pp"},
    };
    // No window is created for this object, so the test deletes it itself; the windows opened in
    // the tests below take their object with them when they are destroyed.
    auto* dlg = new web_browser_base_dialog_class(1, 0);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.url_template);
        norva_string_class out;
        EXPECT_EQ(dlg->substitute_url_placeholders(r.url_template, r.server, r.patient, r.accession, out), 0);
        EXPECT_EQ(out.str(), r.result);
    }
    norva_string_class text = "aabb";
    // In "aabb" the middle "ab" is cut out and the outer "a" and "b" meet as a new "ab", which
    // must stay.
    EXPECT_EQ(web_browser_base_dialog_class::replace_all_occurrences(text, "ab", ""), 1);
    EXPECT_EQ(text.str(), "ab") << "one pass: what a replacement makes is not searched again";
    EXPECT_EQ(web_browser_base_dialog_class::replace_all_occurrences(text, "zz", "y"), 0);
    delete dlg;
}

// Builds a small drive in a temporary folder so that a file URL on c: finds the page, and keeps
// one display for the whole test.
class web_page_window : public ::testing::Test {
protected:
    web_page_window() : display_(options()) {}
    static port::test::display_options options() {
        port::test::display_options o;
        o.stall_after = std::chrono::milliseconds(5000);
        return o;
    }
    void SetUp() override {
        // With the root folder set, "c:/page.html" is read from the "c" folder below it, so both
        // the folder and the page must exist before a window asks for them.
        port::set_root_folder(root_.path());
        mkdir((root_.path() + "/c").c_str(), 0700);
        ASSERT_TRUE(rq_write_file(root_.path() + "/c/page.html", "<body style='background:#00ff00'></body>"));
    }
    // The root folder is a process-wide setting and would otherwise still name this test's folder
    // in the next one.
    void TearDown() override { port::set_root_folder(""); }
    // A window made as its callers make one, showing the page.
    web_browser_base_dialog_class* open(int32_t self_owned) {
        auto* dlg = new web_browser_base_dialog_class(self_owned, 0);
        EXPECT_EQ(dlg->create_and_register_dialog_on_demand(web_page_template, nullptr, 1), 0);
        EXPECT_EQ(dlg->set_page_context("Page", "Loading page..."), 0);
        dlg->ShowWindow(SW_SHOW);
        EXPECT_EQ(dlg->show_web_page("file:///c:/page.html"), 0);
        return dlg;
    }
    // Waits up to a minute for both signs of a finished load: the browser has a real width (over
    // 100 pixels) and the loading label is hidden. Returns false if the time runs out.
    bool shown(web_browser_base_dialog_class* dlg) {
        return display_.run_until(
            [&] {
                display_.settle();
                RECT r;
                dlg->m_browser.GetWindowRect(&r);
                return r.right - r.left > 100 && !IsWindowVisible(dlg->m_loading.m_hWnd);
            },
            std::chrono::minutes(1));
    }

    port::test::display display_;
    rq_temp_dir root_;
};

TEST_F(web_page_window, a_page_shows_after_its_loading_text_and_fills_the_window) {
    auto* dlg = open(1);
    ASSERT_TRUE(dlg->m_hWnd);
    char caption[32] = "";
    GetWindowText(dlg->m_hWnd, caption, sizeof caption);
    EXPECT_STREQ(caption, "Page");
    char loading[32] = "";
    GetWindowText(dlg->m_loading.m_hWnd, loading, sizeof loading);
    EXPECT_STREQ(loading, "Loading page...");
    // This has to be checked before shown() runs the display, because the label goes away once the
    // page completes.
    EXPECT_TRUE(IsWindowVisible(dlg->m_loading.m_hWnd)) << "loading until the page completes";
    ASSERT_TRUE(shown(dlg));
    RECT client, browser;
    dlg->GetClientRect(&client);
    dlg->m_browser.GetWindowRect(&browser);
    EXPECT_EQ(browser.right - browser.left, client.right - client.left);
    EXPECT_EQ(browser.bottom - browser.top, client.bottom - client.top);
    EXPECT_EQ(dlg->current_url().str(), "file:///c:/page.html");
    // Resized, the browser still fills it.
    dlg->SetWindowPos(nullptr, 0, 0, 500, 400, SWP_NOZORDER | SWP_NOMOVE);
    dlg->GetClientRect(&client);
    dlg->m_browser.GetWindowRect(&browser);
    EXPECT_EQ(browser.right - browser.left, client.right - client.left);
    EXPECT_EQ(browser.bottom - browser.top, client.bottom - client.top);
    // The loading label stays centred in the client area.
    RECT label;
    dlg->m_loading.GetWindowRect(&label);
    POINT corner{label.left, label.top};
    // GetWindowRect gives screen coordinates, while the centring is reckoned inside the client
    // area. A client width of 480 and a label of 100, for instance, put the label at (480 - 100) /
    // 2 = 190.
    ScreenToClient(dlg->m_hWnd, &corner);
    EXPECT_EQ(corner.x, ((client.right - client.left) - (label.right - label.left)) / 2);
    EXPECT_EQ(corner.y, ((client.bottom - client.top) - (label.bottom - label.top)) / 2);
    // Enter does nothing; a right click in the page closes the window.
    HWND window = dlg->m_hWnd;
    SendMessage(window, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(display_.settle());
    EXPECT_TRUE(IsWindowVisible(window));
    // The page is a child window of the browser, so the click is aimed at a point 20 pixels inside
    // that child and turned into screen coordinates for the input.
    HWND page = GetWindow(dlg->m_browser.m_hWnd, GW_CHILD);
    POINT at{20, 20};
    ClientToScreen(page, &at);
    display_.input().move(at.x, at.y).click(port::test::button::right);
    // Only the saved handle is looked at here, since dlg points to a deleted object once the
    // window is gone.
    EXPECT_TRUE(display_.run_until([&] { return !IsWindow(window); }, std::chrono::minutes(1)))
        << "a self-owned window is destroyed (its object with it)";
}

TEST_F(web_page_window, a_mode_dialog_is_only_hidden_by_esc_and_the_close_box) {
    auto* dlg = open(0);
    ASSERT_TRUE(shown(dlg));
    // 0 sends the cancel command that Esc stands for, 1 the system close command. Both must end
    // the same way.
    for (UINT how : {0u, 1u}) {
        SCOPED_TRACE(how ? "close box" : "Esc");
        // The round before has hidden the window, so it is shown again; otherwise the wait below
        // would succeed at once and prove nothing.
        dlg->ShowWindow(SW_SHOW);
        if (how) SendMessage(dlg->m_hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        else SendMessage(dlg->m_hWnd, WM_COMMAND, IDCANCEL, 0);
        EXPECT_TRUE(display_.run_until([&] { return !IsWindowVisible(dlg->m_hWnd); }, std::chrono::minutes(1)));
        EXPECT_TRUE(IsWindow(dlg->m_hWnd)) << "kept, with its page";
        EXPECT_EQ(dlg->current_url().str(), "file:///c:/page.html");
    }
    dlg->DestroyWindow();  // deletes the object
}

TEST_F(web_page_window, a_page_of_its_own_closes_on_a_patient_change_only_when_made_to) {
    // The same message goes to a window made with the flag and to one made without it; no page is
    // loaded, as only the closing matters.
    for (int32_t close_on_change : {1, 0}) {
        SCOPED_TRACE(close_on_change);
        auto* dlg = new web_browser_base_dialog_class(1, close_on_change);
        ASSERT_EQ(dlg->create_and_register_dialog_on_demand(web_page_template, nullptr, 1), 0);
        dlg->ShowWindow(SW_SHOW);
        // The handle is kept apart from dlg because the message may destroy the window and its
        // object.
        HWND window = dlg->m_hWnd;
        SendMessage(window, new_patient_message, 0, 0);
        ASSERT_TRUE(display_.settle());
        // Holds in both rounds: with 1 the window must be gone, with 0 it must still exist.
        EXPECT_EQ(IsWindow(window) == FALSE, close_on_change == 1);
        if (IsWindow(window)) {
            // Clean-up for exit closes every page of its own.
            SendMessage(window, cleanup_for_exit_message, 0, 0);
            EXPECT_TRUE(display_.run_until([&] { return !IsWindow(window); }, std::chrono::minutes(1)));
        }
    }
}

}  // namespace
