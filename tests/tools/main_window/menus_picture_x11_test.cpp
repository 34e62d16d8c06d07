// The info bar and the patient and study menus as a user sees them, on an
// X server of the test's own: the main window with its info bar (the
// station's labels, written by the screen updater) and status bar, the
// patient menu popped by a click on label 3001 and the study menu by label
// 3003 (with the studies' status marks), each grabbed with the screenshot
// tool while its first entry is highlighted. Pillow checks that each
// label's text shows whole (as wide and high as Pillow draws it in the
// label's face and size, clear of the label's edge), that the highlight
// fills exactly the entry's rectangle as GetMenuItemRect gives it, that
// every entry holds its text (and, in the study menu, a coloured mark
// where its status has one) inside its rectangle, and the whole grab
// against the reviewed picture beside the test. The grabs stay in the
// test's output folder.
// The window headers before the database's (which define BOOL).
#include "tests/tools/main_window/updater_window_fixture.h"
#include "port/controls/menu.h"
#include "port/text/text.h"
#include "port/testkit/xvfb.h"
#include "port/x11/x11.h"
#include "tests/port/x11/x11_session.h"
#include "tests/support/require_tool.h"

namespace main_window_test {
namespace {

using namespace port::win;
using HWND = port::win::HWND;

port::test::display_options one_screen() {
    port::test::display_options o;
    o.monitors = {{0, 0, 1024, 768}};
    o.format = port::screen_format::bgrx32;
    return o;
}

// What the menu loop's timers do: highlight the first entry, then grab the
// screen with the entries' rectangles and leave the menu.
struct menu_grab {
    HMENU menu;
    std::string path;
    std::vector<RECT> items;
    bool done = false;
};
menu_grab* g_grab = nullptr;

void grab_and_leave(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(HWND(), id);
    // A timer comes after every paint, but a loop that never slept since
    // has not presented them yet.
    RedrawWindow(HWND(), nullptr, HRGN(), RDW_UPDATENOW);
    port::x11::sync();
    const std::string command = std::string(PORT_XSHOT) + " '" + g_grab->path + "'";
    EXPECT_EQ(rq_run(command), 0) << command;
    for (int i = 0; i < GetMenuItemCount(g_grab->menu); ++i) {
        RECT r{};
        EXPECT_TRUE(GetMenuItemRect(HWND(), g_grab->menu, static_cast<UINT>(i), &r));
        g_grab->items.push_back(r);
    }
    g_grab->done = true;
    port::test::input_script(nullptr).batch().key(VK_ESCAPE);
}

void highlight_first(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(HWND(), id);
    port::test::input_script(nullptr).batch().key(VK_DOWN);
    SetTimer(HWND(), 0, 300, grab_and_leave);
}

class MenusPictureX11 : public updater_window_fixture<screen_updater_class_nt> {
protected:
    MenusPictureX11() : updater_window_fixture(one_screen()) {}
    void before_display() override {
        RQ_REQUIRE_COMMANDS("Xvfb");
        RQ_REQUIRE_TOOL(rq_run("/usr/bin/python3 -c 'import PIL' 2>/dev/null") == 0,
                        "/usr/bin/python3 with Pillow (python3-pil)");
        server_ = std::make_unique<port::test::xvfb>("1024x768x24");
        ASSERT_TRUE(server_->running()) << server_->error();
    }
    void SetUp() override {
        worklist_fixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        scope_ = std::make_unique<port::test::backend_scope>(port::x11::make_backend());
        ASSERT_EQ(get_display_station().set_screens({{0, 0, 1024, 768}}), 0);
        make_window(1024, 768, 0, 0);
        main_->ShowWindow(SW_SHOW);
        ASSERT_EQ(main_->create_status_bar(), 0);
        current_user_profile()->study_order = "L";
        current_user_profile()->study_menu_items = {"STUDY_DATE", "STUDY_TIME", "MODALITY", "STUDY_DESCRIPTION"};
        current_user_profile()->patient_menu_items = {"PATIENT_NAME", "PATIENT_ID", "STUDY_DATE"};
    }
    void TearDown() override {
        close_window();
        scope_.reset();
        worklist_fixture::TearDown();
        server_.reset();
    }
    // Clicks the label, grabs its menu while it shows; the entries' rectangles.
    std::vector<RECT> pop_and_grab(int label, port::afx::CMenu& menu, const std::string& name) {
        menu_grab grab;
        grab.menu = menu.m_hMenu;
        grab.path = std::string(RQ_PICTURE_OUTPUT) + "/" + name + ".png";
        EXPECT_EQ(rq_run(std::string("mkdir -p '") + RQ_PICTURE_OUTPUT + "'"), 0);
        g_grab = &grab;
        RECT r{};
        GetWindowRect(GetDlgItem(main_->info_bar(0).m_hWnd, label), &r);
        SetTimer(HWND(), 0, 300, highlight_first);
        display_->input().move((r.left + r.right) / 2, (r.top + r.bottom) / 2).click(port::test::button::left);
        display_->run_until([&] { return grab.done; }, std::chrono::minutes(1));
        port::test::input_script::pump();
        g_grab = nullptr;
        EXPECT_TRUE(grab.done) << name;
        return grab.items;
    }
    // The Pillow checks of a grab; marks: the status picture of each entry
    // ("0": none), separated by commas.
    void check(const std::string& name, const std::vector<RECT>& items, const std::string& marks) {
        const char* source = std::getenv("RQ_TEST_SOURCE_DIR");
        ASSERT_TRUE(source);
        const std::string here = std::string(source) + "/tests/tools/main_window";
        std::string rects;
        for (const RECT& r : items)
            rects += " " + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
                     std::to_string(r.bottom);
        const COLORREF h = GetSysColor(COLOR_HIGHLIGHT);
        const auto rgb = [](COLORREF c) {
            return std::to_string(GetRValue(c)) + "," + std::to_string(GetGValue(c)) + "," + std::to_string(GetBValue(c));
        };
        std::string said;
        const int status = rq_run("/usr/bin/python3 '" + here + "/menus_picture.py' '" + RQ_PICTURE_OUTPUT + "/" +
                                      name + ".png' '" + here + "/pictures/" + name + ".png' " + rgb(h) + " " +
                                      rgb(GetSysColor(COLOR_BTNFACE)) + " '" + source +
                                      "/resources/zeltog32/pictures' '" + marks + "'" + rects + " 2>&1",
                                  &said);
        EXPECT_EQ(status, 0) << said;
    }

    // Grabs the screen and has Pillow check that every label of the info
    // bar shows its text whole.
    void check_labels(const std::string& name) {
        const char* source = std::getenv("RQ_TEST_SOURCE_DIR");
        ASSERT_TRUE(source);
        const std::string grab = std::string(RQ_PICTURE_OUTPUT) + "/" + name + ".png";
        ASSERT_EQ(rq_run(std::string("mkdir -p '") + RQ_PICTURE_OUTPUT + "'"), 0);
        ASSERT_EQ(rq_run(std::string(PORT_XSHOT) + " '" + grab + "'"), 0);
        std::string labels;
        for (int id = LABEL_PATIENT_ID; id <= LABEL_PATIENT_NAME; ++id) {
            HWND label = GetDlgItem(main_->info_bar(0).m_hWnd, id);
            char text[256] = "";
            GetWindowText(label, text, sizeof text);
            if (!*text) continue;
            RECT r{};
            GetWindowRect(label, &r);
            // The counters keep the stock font a control draws without one.
            HFONT font(static_cast<uint32_t>(SendMessage(label, WM_GETFONT, 0, 0)));
            if (!font) font = HFONT(GetStockObject(DEFAULT_GUI_FONT));
            LOGFONT lf{};
            ASSERT_NE(GetObject(font, sizeof lf, &lf), 0);
            labels += " '" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
                      std::to_string(r.bottom) + "," + std::to_string(std::abs(lf.lfHeight)) + "," +
                      port::text::face_file(lf.lfFaceName, lf.lfWeight) + "," + text + "'";
        }
        std::string said;
        const int status = rq_run("/usr/bin/python3 '" + std::string(source) +
                                      "/tests/tools/main_window/info_bar_labels.py' '" + grab + "'" + labels + " 2>&1",
                                  &said);
        EXPECT_EQ(status, 0) << said;
    }

    std::unique_ptr<port::test::xvfb> server_;
    std::unique_ptr<port::test::backend_scope> scope_;
};

TEST_P(MenusPictureX11, the_menus_popped_from_the_labels_show_their_entries_and_marks) {
    const char* names[] = {"MONTGOMERY-SMYTHE^ALEXANDRA^Q", "ROE^JANE^Q", "POE^EDGAR", "MOE^HOWARD"};
    for (int i = 0; i < 4; ++i) {
        patient_tree_ref p = add_patient(names[i], ("DEMO000" + std::to_string(1 + i)).c_str());
        add_study(p, {"20030105", "093015", "CT", "Head", "ACC1", "F"});
        if (i == 0) {
            add_study(p, {"20030207", "101500", "MR", "Knee", "ACC2", "X"});
            add_study(p, {"20030309", "", "CR", "Chest", "ACC3", "R"});
            add_study(p, {"20030411", "120000", "US", "", "ACC4", "?"});
            add_study(p, {"20030513", "140000", "NM", "Bone", "ACC5", "d"});
        }
    }
    controller_->set_current_patient(0);
    patient_tree_ref current;
    ASSERT_EQ(controller_->get_current_patient(current), 0);
    study_tree_ref first;
    ASSERT_EQ(current->get_first_study(first), 0);
    ASSERT_EQ(updater_->initialize_patient_menu(), 0);
    ASSERT_EQ(updater_->initialize_study_menu(), 0);
    updater_->relabel_patient_info(0, current.get());
    updater_->relabel_study_info(0, first.get());
    updater_->set_patient_counter_label(0, 4, 0);
    updater_->set_study_counter_label(0, 5, first.get(), 0);
    port::x11::sync();
    settle_x11(*display_);
    check_labels("info_bar");

    const std::vector<RECT> patients = pop_and_grab(3001, main_->patient_menu(), "patient_menu");
    ASSERT_EQ(patients.size(), 4u);
    check("patient_menu", patients, "0,0,0,0");
    const std::vector<RECT> studies = pop_and_grab(3003, main_->study_menu(), "study_menu");
    ASSERT_EQ(studies.size(), 5u);
    // By status: "F" and "X" the warning, "R" the approved page, "d" the
    // red microphone; the unknown status "?" has no mark.
    check("study_menu", studies, "229,229,232,0,240");
}

// The menus' texts come from one database's rows.
INSTANTIATE_TEST_SUITE_P(Database, MenusPictureX11, ::testing::Values("sqlite"));

}  // namespace
}  // namespace main_window_test
