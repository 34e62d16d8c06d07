// Pictures of a tracked menu and of the bar controls as an X server of the
// test's own shows them, grabbed by port_xshot: the rectangles the controls
// report, filled by Pillow, equal the flat fills of the grab, and the whole
// pictures equal those reviewed and kept beside this test (pictures/), the
// sheet's and the lists' by the reviewed pictures' rule. Their pointer goes
// through the X server (xdotool). The grabs and Pillow's fills go to
// RQ_TEST_PICTURES, else to a folder beside the test program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>

#include "port/afx/app.h"
#include "port/afx/sheet.h"
#include "port/sys/modules.h"
#include "port/controls/bar_controls.h"
#include "port/controls/image_list.h"
#include "port/controls/list_view.h"
#include "port/controls/menu.h"
#include "port/testkit/display.h"
#include "port/testkit/xvfb.h"
#include "port/x11/x11.h"
#include "tests/port/x11/x11_session.h"
#include "tests/support/log_capture.h"
#include "tests/support/require_tool.h"

namespace {

using namespace port::win;
using namespace std::chrono_literals;
using port::test::image;

bool pillow_available() { return rq_run("/usr/bin/python3 -c 'import PIL' 2>/dev/null") == 0; }

std::string output_folder() {
    if (const char* keep = std::getenv("RQ_TEST_PICTURES")) return keep;
    char self[4096] = "";
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string program(self, n > 0 ? static_cast<size_t>(n) : 0);
    std::string folder = program.substr(0, program.rfind('/')) + "/port_x11_pictures";
    rq_run("mkdir -p '" + folder + "'");
    return folder;
}

std::string hex(COLORREF c) {
    char text[8];
    std::snprintf(text, sizeof text, "%02x%02x%02x", GetRValue(c), GetGValue(c), GetBValue(c));
    return text;
}

image crop(const image& from, RECT r) {
    image out(r.right - r.left, r.bottom - r.top);
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) out.set(x - r.left, y - r.top, from.at(x, y));
    return out;
}

LRESULT plain_proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }

// The screen's rectangle r through port_xshot (of the root window), kept
// in folder as name.png.
image xshot(const std::string& folder, RECT r, const std::string& name) {
    port::x11::sync();
    std::string png = folder + "/" + name + "_screen.png";
    std::string command = std::string(PORT_XSHOT) + " '" + png + "'";
    EXPECT_EQ(rq_run(command), 0) << command;
    image screen = image::read_png(png);
    if (screen.empty()) return screen;
    image shot = crop(screen, r);
    shot.write_png(folder + "/" + name + ".png");
    return shot;
}

// A rectangle of window w's client area in the coordinates of a picture of
// the screen's rectangle picture.
RECT within(HWND w, RECT r, RECT picture) {
    MapWindowPoints(w, HWND(), reinterpret_cast<POINT*>(&r), 2);
    OffsetRect(&r, -picture.left, -picture.top);
    return r;
}

std::string line(const char* kind, RECT r, COLORREF c, const char* name) {
    std::ostringstream s;
    s << kind << ' ' << r.left << ' ' << r.top << ' ' << r.right << ' ' << r.bottom << ' ' << hex(c) << ' ' << name << '\n';
    return s.str();
}

class bar_pictures : public ::testing::Test {
protected:
    void SetUp() override {
        RQ_REQUIRE_COMMANDS("Xvfb");
        RQ_REQUIRE_TOOL(pillow_available(), "/usr/bin/python3 with Pillow (python3-pil)");
        server_ = std::make_unique<port::test::xvfb>();
        ASSERT_TRUE(server_->running()) << server_->error();
        port::test::display_options o;
        o.format = port::screen_format::bgrx32;
        o.stall_after = 5000ms;
        display_ = std::make_unique<port::test::display>(o);
        scope_ = std::make_unique<port::test::backend_scope>(port::x11::make_backend());
        port::register_control_classes();
        WNDCLASS wc{};
        if (!GetClassInfo(HINSTANCE(), "rqpicture", &wc)) {
            wc.lpfnWndProc = plain_proc;
            wc.hbrBackground = HBRUSH(static_cast<uint32_t>(COLOR_BTNFACE + 1));
            wc.lpszClassName = "rqpicture";
            RegisterClass(&wc);
        }
        folder_ = output_folder();
    }
    void TearDown() override {
        scope_.reset();
        display_.reset();
        server_.reset();
    }

    // Until the X server has what the stores hold.
    void settle() { settle_x11(*display_); }

    // Pillow's check of the rectangles (lines of flat_fill_reference.py).
    void check_rects(const std::string& name, const std::string& rects) {
        const char* source = std::getenv("RQ_TEST_SOURCE_DIR");
        ASSERT_TRUE(source);
        std::string base = folder_ + "/" + name;
        ASSERT_TRUE(rq_write_file(base + ".rects", rects));
        std::string out;
        int status = rq_run("/usr/bin/python3 '" + std::string(source) + "/tests/port/x11/flat_fill_reference.py' '" +
                                base + ".png' '" + base + ".rects' '" + base + ".pillow.png' 2>&1",
                            &out);
        EXPECT_EQ(status, 0) << out;
    }

    // The user's pointer through the X server (XTest), by xdotool.
    void xdo(const std::string& args) {
        const std::string command = "DISPLAY='" + server_->display() + "' xdotool " + args + " 2>&1";
        std::string out;
        ASSERT_EQ(rq_run(command, &out), 0) << command << ": " << out;
    }
    // Until what the pointer did has arrived, however long a busy machine takes.
    void until(const std::function<bool()>& arrived, const char* what) {
        EXPECT_TRUE(display_->run_until(arrived, 30s)) << what;
    }

    // The picture equals the one reviewed and kept beside this test.
    void against_reviewed(const image& shot, const std::string& name) {
        const char* source = std::getenv("RQ_TEST_SOURCE_DIR");
        ASSERT_TRUE(source);
        std::string kept = std::string(source) + "/tests/port/x11/pictures/" + name + ".png";
        image reviewed = image::read_png(kept);
        ASSERT_FALSE(reviewed.empty()) << "no reviewed picture " << kept << "; the grab is " << folder_ << "/" << name
                                       << ".png";
        EXPECT_EQ(port::test::compare(reviewed, shot), "") << name;
    }
    // The same by the reviewed pictures' rule: at most 1 % of the pixels off by over 32.
    void near_reviewed(const image& shot, const std::string& name) {
        const char* source = std::getenv("RQ_TEST_SOURCE_DIR");
        ASSERT_TRUE(source);
        std::string kept = std::string(source) + "/tests/port/x11/pictures/" + name + ".png";
        image reviewed = image::read_png(kept);
        ASSERT_FALSE(reviewed.empty()) << "no reviewed picture " << kept << "; the grab is " << folder_ << "/" << name
                                       << ".png";
        EXPECT_EQ(port::test::compare_within(reviewed, shot), "") << name;
    }

    std::unique_ptr<port::test::xvfb> server_;
    std::unique_ptr<port::test::display> display_;
    std::unique_ptr<port::test::backend_scope> scope_;
    std::string folder_;
};

// What the timer grabs while the menu runs.
struct menu_grab {
    port::test::display* display;
    std::string folder;
    image shot;
    RECT where{};
};
menu_grab* g_menu_grab = nullptr;

void grab_menu(HWND owner, UINT, UINT_PTR id, DWORD) {
    KillTimer(owner, id);
    // The keys' highlight painted and on the server, however long a busy
    // machine takes: the timer only says the menu is up.
    settle_x11(*g_menu_grab->display);
    // The menu's window holds the pointer while it runs.
    HWND menu_window = GetCapture();
    GetWindowRect(menu_window, &g_menu_grab->where);
    g_menu_grab->shot = xshot(g_menu_grab->folder, g_menu_grab->where, "menu");
    // A menu that loses the pointer ends.
    ReleaseCapture();
}

// A separator, a greyed item, a checked one, item pictures and two
// columns, the first item of the second chosen by the keyboard.
TEST_F(bar_pictures, a_tracked_menu) {
    HWND owner = CreateWindowEx(0, "rqpicture", "Owner", WS_POPUP | WS_VISIBLE, 40, 40, 200, 100, HWND(), 0,
                                HINSTANCE(), nullptr);
    HMENU sub = CreatePopupMenu();
    AppendMenu(sub, MF_STRING, 20, "Axial");
    HMENU m = CreatePopupMenu();
    AppendMenu(m, MF_STRING, 1, "&Window level\tF2");
    AppendMenu(m, MF_STRING | MF_CHECKED, 2, "&Invert");
    AppendMenu(m, MF_SEPARATOR, 0, nullptr);
    AppendMenu(m, MF_STRING | MF_GRAYED, 3, "&Print");
    AppendMenu(m, MF_STRING, 4, "Move &up");
    AppendMenu(m, MF_STRING, 5, "Move &down");
    AppendMenu(m, MF_STRING | MF_MENUBARBREAK, 6, "&Stack");
    AppendMenu(m, MF_STRING, 7, "&Tile");
    AppendMenu(m, MF_POPUP, sub, "&Plane");
    HBITMAP up = LoadBitmap(HMODULE(), OBM_UPARROWD), down = LoadBitmap(HMODULE(), OBM_DNARROWD);
    SetMenuItemBitmaps(m, 4, MF_BYPOSITION, up, up);
    SetMenuItemBitmaps(m, 5, MF_BYPOSITION, down, down);
    settle();
    menu_grab grab{display_.get(), folder_, image(), RECT{}};
    g_menu_grab = &grab;
    SetTimer(owner, 1, 300, grab_menu);
    display_->input().batch().key(VK_DOWN).key(VK_RIGHT);
    EXPECT_EQ(TrackPopupMenu(m, TPM_RETURNCMD, 300, 200, 0, owner, nullptr), 0);
    g_menu_grab = nullptr;
    ASSERT_FALSE(grab.shot.empty());
    EXPECT_EQ(grab.where.left, 300);
    EXPECT_EQ(grab.where.top, 200);

    // The chosen item's highlight: its top and bottom rows and its check
    // column are flat, and it ends at the item's rectangle.
    RECT item{};
    GetMenuItemRect(HWND(), m, 6, &item);
    OffsetRect(&item, -grab.where.left, -grab.where.top);
    COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT), face = GetSysColor(COLOR_MENU);
    std::string rects = line("flat", RECT{item.left, item.top, item.right, item.top + 2}, highlight, "chosen item top");
    rects += line("flat", RECT{item.left, item.bottom - 2, item.right, item.bottom}, highlight, "chosen item bottom");
    rects += line("flat", RECT{item.left, item.top, item.left + 4, item.bottom}, highlight, "chosen item check column");
    rects += line("edge", item, highlight, "chosen item");
    // An item not chosen: its rows above and below the text are the menu's face.
    RECT first{};
    GetMenuItemRect(HWND(), m, 0, &first);
    OffsetRect(&first, -grab.where.left, -grab.where.top);
    rects += line("flat", RECT{first.left, first.top, first.right, first.top + 2}, face, "first item top");
    check_rects("menu", rects);
    against_reviewed(grab.shot, "menu");
    DeleteObject(up);
    DeleteObject(down);
    DestroyMenu(m);
    DestroyWindow(owner);
}

// A window with a trackbar, an up-down and its buddy, a progress bar at
// 37%, a status bar and a tooltip showing.
TEST_F(bar_pictures, the_bar_controls) {
    HWND top = CreateWindowEx(0, "rqpicture", "Bars", WS_POPUP | WS_CAPTION | WS_VISIBLE, 200, 150, 320, 200, HWND(),
                              0, HINSTANCE(), nullptr);
    HWND tb = CreateWindowEx(0, TRACKBAR_CLASS, "", WS_CHILD | WS_VISIBLE | TBS_AUTOTICKS, 10, 10, 200, 32, top,
                             static_cast<HMENU>(1), HINSTANCE(), nullptr);
    SendMessage(tb, TBM_SETRANGE, TRUE, MAKELPARAM(0, 10));
    SendMessage(tb, TBM_SETPOS, TRUE, 6);
    HWND edit = CreateWindowEx(0, "edit", "", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 52, 80, 22, top,
                               static_cast<HMENU>(2), HINSTANCE(), nullptr);
    HWND ud = CreateWindowEx(0, UPDOWN_CLASS, "", WS_CHILD | WS_VISIBLE | UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ALIGNRIGHT,
                             0, 0, 16, 22, top, static_cast<HMENU>(3), HINSTANCE(), nullptr);
    SendMessage(ud, UDM_SETRANGE32, 0, 5000);
    SendMessage(ud, UDM_SETPOS32, 0, 2500);
    HWND pb = CreateWindowEx(0, PROGRESS_CLASS, "", WS_CHILD | WS_VISIBLE, 10, 86, 200, 16, top,
                             static_cast<HMENU>(4), HINSTANCE(), nullptr);
    SendMessage(pb, PBM_SETPOS, 37, 0);
    HWND sb = CreateWindowEx(0, STATUSCLASSNAME, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, top, static_cast<HMENU>(5),
                             HINSTANCE(), nullptr);
    int rights[3] = {110, 180, -1};
    SendMessage(sb, SB_SETPARTS, 3, reinterpret_cast<LPARAM>(rights));
    SendMessage(sb, SB_SETTEXT, 0, reinterpret_cast<LPARAM>("Image 3 of 24"));
    SendMessage(sb, SB_SETTEXT, 1, reinterpret_cast<LPARAM>("1.000"));
    SendMessage(sb, SB_SETTEXT, 2, reinterpret_cast<LPARAM>(""));
    HWND tip = CreateWindowEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, TOOLTIPS_CLASS, "", WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0,
                              0, top, 0, HINSTANCE(), nullptr);
    TTTOOLINFO ti{};
    ti.cbSize = sizeof ti;
    ti.uFlags = TTF_IDISHWND;
    ti.hwnd = top;
    ti.uId = tb.id();
    ti.lpszText = const_cast<char*>("Window width 400");
    ASSERT_TRUE(SendMessage(tip, TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&ti)));
    POINT over{170, 26};
    MapWindowPoints(tb, HWND(), &over, 1);
    SetCursorPos(over.x, over.y);
    MSG moved{tb, WM_MOUSEMOVE, 0, MAKELPARAM(170, 26), 0, over};
    SendMessage(tip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&moved));
    ASSERT_TRUE(display_->run_until([&] { return IsWindowVisible(tip) != FALSE; }, 3000ms));
    settle();

    RECT window, tip_rect, picture;
    GetWindowRect(top, &window);
    GetWindowRect(tip, &tip_rect);
    UnionRect(&picture, &window, &tip_rect);
    image shot = xshot(folder_, picture, "bar_controls");
    ASSERT_FALSE(shot.empty());
    // The X server shows what the stores hold: the window, the tip over it.
    image stores = shot;
    for (auto [w, r] : {std::make_pair(top, window), std::make_pair(tip, tip_rect)}) {
        image held = display_->grab_window(w);
        for (int y = 0; y < held.height(); ++y)
            for (int x = 0; x < held.width(); ++x) stores.set(r.left - picture.left + x, r.top - picture.top + y, held.at(x, y));
    }
    EXPECT_EQ(port::test::compare(stores, shot), "");

    std::string rects;
    COLORREF face = GetSysColor(COLOR_BTNFACE), white = GetSysColor(COLOR_WINDOW);
    // The trackbar's channel (inside its sunken edge, up to the thumb) and thumb (inside its raised edge).
    RECT channel{}, thumb{};
    SendMessage(tb, TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&channel));
    SendMessage(tb, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
    RECT open_channel{channel.left + 2, channel.top + 2, thumb.left, channel.bottom - 2};
    rects += line("flat", within(tb, open_channel, picture), white, "channel");
    rects += line("edge", within(tb, open_channel, picture), white, "channel");
    RECT thumb_face{thumb.left + 2, thumb.top + 2, thumb.right - 2, thumb.bottom - 2};
    rects += line("flat", within(tb, thumb_face, picture), face, "thumb");
    rects += line("edge", within(tb, thumb_face, picture), face, "thumb");
    // The progress bar's fill: 37% of its inside, from the left.
    RECT pc;
    GetClientRect(pb, &pc);
    RECT fill{1, 1, 1 + (pc.right - 2) * 37 / 100, pc.bottom - 1};
    rects += line("flat", within(pb, fill, picture), GetSysColor(COLOR_HIGHLIGHT), "progress fill");
    rects += line("edge", within(pb, fill, picture), GetSysColor(COLOR_HIGHLIGHT), "progress fill");
    // The panes as the bar reports them: inside their edges, the rows
    // above and below the text and the column before it are flat.
    for (int part = 0; part < 3; ++part) {
        RECT r{};
        ASSERT_TRUE(SendMessage(sb, SB_GETRECT, static_cast<WPARAM>(part), reinterpret_cast<LPARAM>(&r)));
        RECT inside{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
        std::string name = "pane " + std::to_string(part);
        rects += line("flat", within(sb, RECT{inside.left, inside.top, inside.right, inside.top + 1}, picture), face, name.c_str());
        rects += line("flat", within(sb, RECT{inside.left, inside.bottom - 1, inside.right, inside.bottom}, picture), face, name.c_str());
        rects += line("flat", within(sb, RECT{inside.left, inside.top, inside.left + 1, inside.bottom}, picture), face, name.c_str());
        rects += line("edge", within(sb, inside, picture), face, name.c_str());
    }
    check_rects("bar_controls", rects);
    against_reviewed(shot, "bar_controls");
    EXPECT_EQ(HWND(static_cast<uint32_t>(SendMessage(ud, UDM_GETBUDDY, 0, 0))), edit);
    DestroyWindow(top);
}


// Twelve 48 x 48 thumbnails: grey k * 16 with a cyan (masked) top-left
// corner of 8 x 8; a red 8 x 8 overlay picture at (36, 36) as image 12.
HIMAGELIST thumbnails() {
    HIMAGELIST list = ImageList_Create(48, 48, ILC_COLOR24 | ILC_MASK, 13, 1);
    HDC screen = GetDC(HWND());
    HBITMAP strip = CreateCompatibleBitmap(screen, 48 * 13, 48);
    ReleaseDC(HWND(), screen);
    HDC dc = CreateCompatibleDC(HDC());
    HGDIOBJ old = SelectObject(dc, strip);
    HBRUSH cyan = CreateSolidBrush(RGB(0, 255, 255)), red = CreateSolidBrush(RGB(255, 0, 0));
    RECT all{0, 0, 48 * 13, 48};
    FillRect(dc, &all, cyan);
    for (int k = 0; k < 12; ++k) {
        HBRUSH grey = CreateSolidBrush(RGB(k * 16, k * 16, k * 16));
        RECT body{k * 48 + 8, 0, k * 48 + 48, 48}, below{k * 48, 8, k * 48 + 8, 48};
        FillRect(dc, &body, grey);
        FillRect(dc, &below, grey);
        DeleteObject(grey);
    }
    RECT dot{12 * 48 + 36, 36, 12 * 48 + 44, 44};
    FillRect(dc, &dot, red);
    SelectObject(dc, old);
    DeleteDC(dc);
    ImageList_AddMasked(list, strip, RGB(0, 255, 255));
    ImageList_SetOverlayImage(list, 12, 1);
    DeleteObject(cyan);
    DeleteObject(red);
    DeleteObject(strip);
    return list;
}

// What the thumbnails' window does with a drag out of its list, as the
// station's trays do: the list's drag image follows the pointer over the
// desktop until the button goes up.
struct drag_run {
    HWND list;
    HIMAGELIST image;
    POINT hot{};
    bool over = false;
};
drag_run* g_drag = nullptr;

LRESULT dragging_proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (!g_drag) return DefWindowProc(h, m, w, l);
    switch (m) {
    case WM_NOTIFY: {
        auto* nm = reinterpret_cast<const NMLISTVIEW*>(l);
        if (nm->hdr.code != LVN_BEGINDRAG || g_drag->image) break;
        POINT corner{};
        g_drag->image = HIMAGELIST(static_cast<uint32_t>(
            SendMessage(g_drag->list, LVM_CREATEDRAGIMAGE, static_cast<WPARAM>(nm->iItem), reinterpret_cast<LPARAM>(&corner))));
        g_drag->hot = POINT{nm->ptAction.x - corner.x, nm->ptAction.y - corner.y};
        POINT at = nm->ptAction;
        ClientToScreen(g_drag->list, &at);
        ImageList_BeginDrag(g_drag->image, 0, g_drag->hot.x, g_drag->hot.y);
        ImageList_DragEnter(HWND(), at.x, at.y);
        SetCapture(h);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (g_drag->image) {
            POINT at{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
            ClientToScreen(h, &at);
            ImageList_DragMove(at.x, at.y);
        }
        return 0;
    case WM_LBUTTONUP:
        if (g_drag->image) {
            ImageList_DragLeave(HWND());
            ImageList_EndDrag();
            ReleaseCapture();
            g_drag->over = true;
        }
        return 0;
    default:
        break;
    }
    return DefWindowProc(h, m, w, l);
}

// An icon view of twelve thumbnails, every third with overlay 1, item 5
// clicked (selected and focused); then item 2 dragged out with the
// pointer, its drag image at three places, each at the pointer minus its
// hot spot. The pointer moves through the X server.
TEST_F(bar_pictures, an_icon_view_of_thumbnails_and_its_drag_image) {
    RQ_REQUIRE_COMMANDS("xdotool");
    WNDCLASS wc{};
    if (!GetClassInfo(HINSTANCE(), "rqdragging", &wc)) {
        wc.lpfnWndProc = dragging_proc;
        wc.hbrBackground = HBRUSH(static_cast<uint32_t>(COLOR_BTNFACE + 1));
        wc.lpszClassName = "rqdragging";
        RegisterClass(&wc);
    }
    HWND top = CreateWindowEx(0, "rqdragging", "Thumbnails", WS_POPUP | WS_VISIBLE, 100, 100, 420, 300, HWND(), 0,
                              HINSTANCE(), nullptr);
    HWND lv = CreateWindowEx(0, WC_LISTVIEW, "", WS_CHILD | WS_VISIBLE | LVS_ICON | LVS_SHOWSELALWAYS, 0, 0, 420, 300,
                             top, static_cast<HMENU>(1), HINSTANCE(), nullptr);
    HIMAGELIST list = thumbnails();
    SendMessage(lv, LVM_SETIMAGELIST, LVSIL_NORMAL, static_cast<LPARAM>(list.id()));
    for (int i = 0; i < 12; ++i) {
        std::string text = "Series " + std::to_string(i + 1) + (i == 7 ? " with a long description" : "");
        LVITEM it{};
        it.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_STATE;
        it.iItem = i;
        it.pszText = const_cast<char*>(text.c_str());
        it.iImage = i;
        it.stateMask = LVIS_OVERLAYMASK;
        it.state = i % 3 == 0 ? 0x100u : 0u;
        SendMessage(lv, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&it));
    }
    settle();
    auto icon_point = [&](int i, int dx, int dy) {
        RECT icon{LVIR_ICON, 0, 0, 0};
        SendMessage(lv, LVM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&icon));
        POINT p{icon.left + dx, icon.top + dy};
        ClientToScreen(lv, &p);
        return p;
    };
    const POINT fifth = icon_point(5, 24, 24);
    xdo("mousemove " + std::to_string(fifth.x) + " " + std::to_string(fifth.y) + " click 1");
    until([&] { return SendMessage(lv, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED) == 5; },
          "the click on item 5");
    EXPECT_EQ(SendMessage(lv, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 5);
    EXPECT_EQ(GetFocus(), lv);
    // Away from the thumbnails, so no item shows as under the pointer.
    xdo("mousemove 20 20");
    settle();
    RECT picture;
    GetWindowRect(top, &picture);
    image shot = xshot(folder_, picture, "icon_view");
    ASSERT_FALSE(shot.empty());
    std::string rects;
    for (int i : {0, 1, 5, 11}) {
        RECT icon{LVIR_ICON, 0, 0, 0};
        SendMessage(lv, LVM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&icon));
        // The grey body right of the masked corner, above the overlay's place.
        RECT body{icon.left + 8, icon.top, icon.right, icon.top + 30};
        rects += line("flat", within(lv, body, picture), RGB(i * 16, i * 16, i * 16), "thumbnail body");
        RECT corner{icon.left, icon.top, icon.left + 8, icon.top + 8};
        rects += line("flat", within(lv, corner, picture), GetSysColor(COLOR_WINDOW), "masked corner");
        if (i % 3 == 0) {
            RECT dot{icon.left + 36, icon.top + 36, icon.left + 44, icon.top + 44};
            rects += line("flat", within(lv, dot, picture), RGB(255, 0, 0), "overlay");
        }
    }
    check_rects("icon_view", rects);
    near_reviewed(shot, "icon_view");

    // Item 2 pressed and pulled past the drag box: its image follows the pointer.
    drag_run run{lv, HIMAGELIST()};
    g_drag = &run;
    const POINT second = icon_point(2, 30, 20);
    xdo("mousemove " + std::to_string(second.x) + " " + std::to_string(second.y) + " mousedown 1 mousemove " +
        std::to_string(second.x + 8) + " " + std::to_string(second.y));
    until([&] { return ImageList_DragWindow() && IsWindowVisible(ImageList_DragWindow()); }, "the drag's start");
    RECT icon{LVIR_ICON, 0, 0, 0};
    SendMessage(lv, LVM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&icon));
    RECT bounds{LVIR_BOUNDS, 0, 0, 0};
    SendMessage(lv, LVM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&bounds));
    OffsetRect(&icon, -bounds.left, -bounds.top);  // within the drag image
    // The hot spot: where the press was, within the item.
    EXPECT_EQ(run.hot.x, icon.left + 30);
    EXPECT_EQ(run.hot.y, icon.top + 20);
    int n = 0;
    for (POINT at : {POINT{600, 200}, POINT{700, 260}, POINT{820, 400}}) {
        xdo("mousemove " + std::to_string(at.x) + " " + std::to_string(at.y));
        RECT where{};
        until([&] {
            GetWindowRect(ImageList_DragWindow(), &where);
            return where.left == at.x - run.hot.x && where.top == at.y - run.hot.y;
        }, "the drag image at the pointer minus its hot spot");
        settle();
        RECT area{where.left - 20, where.top - 20, where.right + 20, where.bottom + 20};
        const std::string name = "drag_image_" + std::to_string(++n);
        image grab = xshot(folder_, area, name);
        RECT body{icon.left + 8 + 20, icon.top + 20, icon.right + 20, icon.top + 30 + 20};
        check_rects(name, line("flat", body, RGB(32, 32, 32), "dragged thumbnail"));
    }
    xdo("mouseup 1");
    until([&] { return run.over; }, "the drop");
    EXPECT_FALSE(ImageList_DragWindow());
    g_drag = nullptr;
    ImageList_Destroy(run.image);
    DestroyWindow(top);
    ImageList_Destroy(list);
}


// A three-page sheet whose long tab texts make two rows over a narrow
// page, with its four buttons; the third page active.
TEST_F(bar_pictures, a_three_page_sheet_with_rows_of_tabs) {
    RQ_REQUIRE_COMMANDS("xdotool");
    HMODULE module = LoadLibrary("port_controls_test_module");
    ASSERT_TRUE(module);
    port::afx::AfxSetResourceHandle(module);
    port::afx::CPropertyPage first(384), second(384), third(384);
    const char* titles[] = {"Patient information and history", "Display and window settings", "Advanced options"};
    port::afx::CPropertyPage* pages[] = {&first, &second, &third};
    port::afx::CPropertySheet sheet("Customise");
    for (int i = 0; i < 3; ++i) {
        pages[i]->m_psp.dwFlags |= port::afx::PSP_USETITLE | (i == 2 ? port::afx::PSP_HASHELP : 0);
        pages[i]->m_psp.pszTitle = titles[i];
        sheet.AddPage(pages[i]);
    }
    display_->on_dialog(port::afx::AFX_IDD_PROPSHEET, [&](HWND h) {
        port::afx::CTabCtrl* tab = sheet.GetTabControl();
        ASSERT_TRUE(tab);
        EXPECT_EQ(tab->GetRowCount(), 2);
        settle();
        // The third tab clicked through the X server.
        RECT r;
        ASSERT_TRUE(tab->GetItemRect(2, &r));
        POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ClientToScreen(tab->m_hWnd, &p);
        xdo("mousemove " + std::to_string(p.x) + " " + std::to_string(p.y) + " click 1 mousemove 5 5");
        until([&] { return sheet.GetActiveIndex() == 2; }, "the click on the third tab");
        settle();
        RECT picture;
        GetWindowRect(h, &picture);
        image shot = xshot(folder_, picture, "sheet");
        ASSERT_FALSE(shot.empty());
        // The page's lower half and the gap above the buttons: the dialog's face.
        RECT page;
        GetClientRect(third.m_hWnd, &page);
        RECT lower{page.left, page.bottom / 2 + 8, page.right, page.bottom};
        std::string rects = line("flat", within(third.m_hWnd, lower, picture), GetSysColor(COLOR_BTNFACE), "page");
        RECT ok;
        GetWindowRect(GetDlgItem(h, IDOK), &ok);
        OffsetRect(&ok, -picture.left, -picture.top);
        rects += line("flat", RECT{ok.left, ok.top - 4, ok.right, ok.top}, GetSysColor(COLOR_BTNFACE), "above OK");
        check_rects("sheet", rects);
        near_reviewed(shot, "sheet");
        port::test::click(h, IDCANCEL);
    });
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
    port::afx::AfxSetResourceHandle(HMODULE());
    FreeLibrary(module);
}


// A report view with check boxes: rows 1 and 3 checked, row 2 selected.
TEST_F(bar_pictures, a_report_view_with_check_boxes) {
    RQ_REQUIRE_COMMANDS("xdotool");
    HWND top = CreateWindowEx(0, "rqpicture", "Report", WS_POPUP | WS_VISIBLE, 120, 80, 300, 140, HWND(), 0,
                              HINSTANCE(), nullptr);
    HWND lv = CreateWindowEx(0, WC_LISTVIEW, "", WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SHOWSELALWAYS, 0, 0, 300,
                             140, top, static_cast<HMENU>(1), HINSTANCE(), nullptr);
    SendMessage(lv, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    const char* heads[] = {"Study", "Modality", "Images"};
    for (int c = 0; c < 3; ++c) {
        LVCOLUMN col{LVCF_TEXT | LVCF_WIDTH | LVCF_FMT, LVCFMT_LEFT, c == 0 ? 140 : 70, const_cast<char*>(heads[c]), 0, 0};
        SendMessage(lv, LVM_INSERTCOLUMN, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&col));
    }
    for (int i = 0; i < 5; ++i) {
        std::string name = "Chest " + std::to_string(i + 1);
        LVITEM it{};
        it.mask = LVIF_TEXT;
        it.iItem = i;
        it.pszText = const_cast<char*>(name.c_str());
        SendMessage(lv, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&it));
        LVITEM sub{};
        sub.iSubItem = 1;
        sub.pszText = const_cast<char*>(i % 2 ? "CR" : "CT");
        SendMessage(lv, LVM_SETITEMTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&sub));
        LVITEM state{};
        state.stateMask = LVIS_STATEIMAGEMASK | LVIS_SELECTED;
        state.state = INDEXTOSTATEIMAGEMASK(i == 1 ? 2 : 1) | (i == 2 ? LVIS_SELECTED : 0u);
        SendMessage(lv, LVM_SETITEMSTATE, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&state));
    }
    settle();
    // Row 3's box clicked through the X server: checked, the selection left.
    RECT row3{LVIR_BOUNDS, 0, 0, 0};
    SendMessage(lv, LVM_GETITEMRECT, 3, reinterpret_cast<LPARAM>(&row3));
    POINT box{row3.left + 2 + 6, (row3.top + row3.bottom) / 2};
    ClientToScreen(lv, &box);
    xdo("mousemove " + std::to_string(box.x) + " " + std::to_string(box.y) + " click 1 mousemove 5 5");
    until([&] {
        return SendMessage(lv, LVM_GETITEMSTATE, 3, LVIS_STATEIMAGEMASK) == static_cast<LRESULT>(INDEXTOSTATEIMAGEMASK(2));
    }, "the click on row 3's box");
    EXPECT_EQ(SendMessage(lv, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 2);
    settle();
    RECT picture;
    GetWindowRect(top, &picture);
    image shot = xshot(folder_, picture, "report_checks");
    ASSERT_FALSE(shot.empty());
    std::string rects;
    for (int i = 0; i < 5; ++i) {
        RECT r{LVIR_BOUNDS, 0, 0, 0};
        SendMessage(lv, LVM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r));
        const int x = r.left + 2, y = r.top + (r.bottom - r.top - 13) / 2;
        if (i % 2) rects += line("flat", within(lv, RECT{x + 3, y + 3, x + 10, y + 10}, picture), GetSysColor(COLOR_WINDOWTEXT), "tick");
        else rects += line("flat", within(lv, RECT{x + 1, y + 1, x + 12, y + 12}, picture), GetSysColor(COLOR_WINDOW), "empty box");
    }
    check_rects("report_checks", rects);
    near_reviewed(shot, "report_checks");
    DestroyWindow(top);
}

}  // namespace
