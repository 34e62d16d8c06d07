// The picture of a toolbar on an X server of the test's own: a captioned
// toolbar with its pin and scope row and a hovered, a pressed, a disabled,
// a locked and a text-faced button, grabbed with the screenshot tool while
// the pointer rests on one button and while it presses another. Pillow
// draws what each button must show (faces at (4, 4), raised and sunken
// edges, the embossed disabled look) and renders the text face's words in
// Liberation Sans, each character where the station's measures put it; the
// headless grab must equal the screen's.
// RQ_TEST_PICTURES names a folder to keep the PNGs in.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "port/testkit/image.h"
#include "port/testkit/xvfb.h"
#include "port/ui/store.h"
#include "port/x11/x11.h"
#include "tests/port/x11/x11_session.h"
#include "tests/support/require_tool.h"
#include "tests/tools/toolbars/toolbar_fixture.h"

namespace {

using namespace port::win;
using namespace toolbar_test;
using namespace std::chrono_literals;
using port::test::image;

bool pillow_available() { return rq_run("/usr/bin/python3 -c 'import PIL' 2>/dev/null") == 0; }

port::test::display_options on_x() {
    port::test::display_options o;
    o.monitors = {{0, 0, 1280, 1024}};
    o.format = port::screen_format::bgrx32;
    o.stall_after = 5000ms;
    return o;
}

std::string hex(COLORREF c) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", GetRValue(c), GetGValue(c), GetBValue(c));
    return text;
}

class ToolbarPictureX11 : public toolbar_fixture {
protected:
    ToolbarPictureX11() : toolbar_fixture(on_x()) {}
    void SetUp() override {
        RQ_REQUIRE_COMMANDS("Xvfb");
        RQ_REQUIRE_TOOL(pillow_available(), "/usr/bin/python3 with Pillow (python3-pil)");
        server_ = std::make_unique<port::test::xvfb>();
        ASSERT_TRUE(server_->running()) << server_->error();
        std::unique_ptr<port::ui::backend> b = port::x11::make_backend();
        ASSERT_TRUE(b);
        scope_ = std::make_unique<port::test::backend_scope>(std::move(b));
        toolbar_fixture::SetUp();
        const char* kept = std::getenv("RQ_TEST_PICTURES");
        out_ = kept ? kept : dir_.path();
    }
    void TearDown() override {
        toolbar_fixture::TearDown();
        scope_.reset();
        server_.reset();
    }
    void settle() { settle_x11(display_); }
    // The toolbar's window as the screen shows it, checked against the
    // headless grab.
    std::string grab(HWND toolbar, const std::string& name) {
        settle();
        port::ui::store_view v;
        POINT at{};
        EXPECT_TRUE(port::ui::store_of(toolbar.id(), &v, &at));
        const unsigned long x_window = port::x11::window_of(v.surface);
        EXPECT_NE(x_window, 0u);
        const std::string png = out_ + "/" + name + ".png";
        const std::string shot = std::string(PORT_XSHOT) + " -window " + std::to_string(x_window) + " '" + png + "'";
        EXPECT_EQ(rq_run(shot + " 2>&1"), 0) << shot;
        EXPECT_EQ(port::test::compare(display_.grab_window(toolbar), image::read_png(png)), "") << name;
        return png;
    }

    std::unique_ptr<port::test::xvfb> server_;
    std::unique_ptr<port::test::backend_scope> scope_;
    rq_temp_dir dir_;
    std::string out_;
};

TEST_F(ToolbarPictureX11, ButtonsShowTheirFacesEdgesAndLooksAsPillowDrawsThem) {
    // The text face: "Zoom in" in black on white at the largest size that
    // fits a large button's face.
    const int32_t TEXT_SIDE = 62;
    button_face_text text(TEXT_SIDE, TEXT_SIDE, RGB(255, 255, 255), RGB(0, 0, 0), "Arial");
    text.set_text("Zoom in");
    const int32_t points = text.fitting_point_size();
    // What the station's text engine measures at that size: the layout's
    // inputs, which the oracle lays out and Pillow draws.
    std::ostringstream measured;
    {
        HDC dc = CreateCompatibleDC(HDC());
        LOGFONT lf{};
        lf.lfHeight = point_font_height(points * 10, GetDeviceCaps(dc, LOGPIXELSY));
        std::snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "Arial");
        HFONT font = CreateFontIndirect(&lf);
        HGDIOBJ old = SelectObject(dc, font);
        TEXTMETRIC tm{};
        GetTextMetrics(dc, &tm);
        // Each word's width and where each of its characters starts.
        auto word = [&](const std::string& w) {
            std::ostringstream o;
            o << "[";
            for (size_t n = 0; n <= w.size(); ++n) {
                SIZE s{};
                GetTextExtentPoint32(dc, w.c_str(), static_cast<int>(n), &s);
                o << (n ? ", " : "") << s.cx;
            }
            return o.str() + "]";
        };
        SIZE blank{};
        GetTextExtentPoint32(dc, " ", 1, &blank);
        measured << "\"advances\": [" << word("Zoom") << ", " << word("in") << "], \"blank\": " << blank.cx
                 << ", \"line_height\": " << tm.tmHeight << ", \"ascent\": " << tm.tmAscent;
        SelectObject(dc, old);
        DeleteObject(font);
        DeleteDC(dc);
    }
    HBITMAP text_face = text.get_bitmap();
    ASSERT_TRUE(text_face);
    faces_.push_back(text_face);
    const int32_t TEXT_BUTTON = 3095;
    button_details* d = describe(TEXT_BUTTON, 1, 1, 0);
    d->state_faces[0] = text_face.id();

    norva_ref_ptr<toolbar_dialog_class> t(new toolbar_dialog_class);
    t->set_attached_object(descriptions_.get());
    t->parent_window = &parent_;
    t->unpinned_bitmap = face(1);
    t->pinned_bitmap = face(2);
    t->scope = 1;
    t->cell_size = 70;
    const int32_t ids[] = {FIRST_BUTTON, FIRST_BUTTON + 1, FIRST_BUTTON + 2, LOCKED_BUTTON, TEXT_BUTTON};
    for (int32_t k = 0; k < 5; ++k) t->add_button_item(new toolbar_button_record(0, ids[k], k, 0), 0);
    ASSERT_EQ(t->create(1, 30, 40), 0);
    t->set_scope_state(1);
    t->set_button_enabled(FIRST_BUTTON + 2, 0);
    t->move_toolbar(200, 150);
    t->show();
    for (int32_t id : ids) t->find_button(id)->activate_tooltip(0);

    // Each button's rectangle in the window's picture, its face and look.
    RECT window{};
    GetWindowRect(t->m_hWnd, &window);
    auto cases = [&](const char* hovered, const char* pressed) {
        std::ostringstream s;
        const char* kinds[] = {hovered, pressed, "disabled", "disabled", "normal"};
        for (int32_t k = 0; k < 5; ++k) {
            CMultibutton* b = t->find_button(ids[k]);
            RECT r{};
            b->GetWindowRect(&r);
            const std::string face_png = out_ + "/face_" + std::to_string(ids[k]) + ".png";
            EXPECT_TRUE(image::from_bitmap(b->state_bitmap(0)).write_png(face_png));
            s << (k ? ", " : "") << "{\"rect\": [" << r.left - window.left << ", " << r.top - window.top << ", "
              << r.right - r.left << ", " << r.bottom - r.top << "], \"face\": \"" << face_png << "\", \"kind\": \""
              << kinds[k] << "\"" << (ids[k] == TEXT_BUTTON ? ", \"text\": true" : "") << "}";
        }
        return s.str();
    };
    auto check = [&](const std::string& png, const std::string& buttons, const std::string& name) {
        const std::string case_file = out_ + "/" + name + ".json";
        std::ostringstream c;
        c << "{\"grab\": \"" << png << "\", \"buttons\": [" << buttons << "], \"colours\": {\"face\": \""
          << hex(GetSysColor(COLOR_BTNFACE)) << "\", \"light\": \"" << hex(GetSysColor(COLOR_3DLIGHT))
          << "\", \"dark\": \"" << hex(GetSysColor(COLOR_3DDKSHADOW)) << "\", \"highlight\": \""
          << hex(GetSysColor(COLOR_BTNHIGHLIGHT)) << "\", \"shadow\": \"" << hex(GetSysColor(COLOR_BTNSHADOW))
          << "\"}, \"text\": {\"words\": [\"Zoom\", \"in\"], " << measured.str() << ", \"points\": " << points
          << ", \"font\": \"/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf\", \"side\": " << TEXT_SIDE
          << "}, \"out\": \"" << out_ << "/" << name << "\"}";
        ASSERT_TRUE(rq_write_file(case_file, c.str()));
        const char* top = std::getenv("RQ_TEST_SOURCE_DIR");
        const std::string script = std::string(top ? top : ".") + "/tests/tools/toolbars/data/toolbar_oracle.py";
        std::string report;
        EXPECT_EQ(rq_run("/usr/bin/python3 '" + script + "' '" + case_file + "' 2>&1", &report), 0) << report;
        std::cout << report;
    };

    // The pointer on the first button: raised.
    const POINT first = cell_point(*t, 0, 0), second = cell_point(*t, 1, 0);
    display_.input().move(first.x, first.y);
    check(grab(t->m_hWnd, "toolbar_hovered"), cases("hovered", "normal"), "toolbar_hovered");
    // Pressing the second: sunken; the first is plain again.
    display_.input().move(second.x, second.y).press(port::test::button::left);
    check(grab(t->m_hWnd, "toolbar_pressed"), cases("normal", "pressed"), "toolbar_pressed");
    display_.input().release(port::test::button::left).move(900, 900);

    // The pin and the scope row: three buttons across, the series one on.
    for (int32_t id : {TOOLBAR_PIN_ID, TOOLBAR_SCOPE_IMAGE_ID, TOOLBAR_SCOPE_SERIES_ID, TOOLBAR_SCOPE_STUDY_ID})
        EXPECT_TRUE(t->find_button(id) && t->find_button(id)->IsWindowVisible()) << id;
    EXPECT_EQ(t->find_button(TOOLBAR_SCOPE_SERIES_ID)->get_current_state(), 1);
    EXPECT_EQ(t->find_button(TOOLBAR_PIN_ID)->get_current_state(), 1);
}

}  // namespace
