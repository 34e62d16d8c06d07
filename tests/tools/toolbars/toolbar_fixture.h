// What the toolbar tests share: a display on the virtual clock with one
// screen, a parent window, the station's texts through a loader the test
// fills, and a list of button descriptions with faces from the graphics
// library (freed with the fixture).
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "display/layout/layout_shell.h"
#include "port/testkit/display.h"
#include "port/testkit/input.h"
#include "resources/zeltog32/zeltog32.h"
#include "shell/seam/display_station.h"
#include "tests/support/log_capture.h"
#include "tools/toolbars/toolbar_dialog.h"

namespace toolbar_test {

using namespace port::win;

// The texts the station's loader answers; others are missing.
inline std::map<uint32_t, std::string>& texts() {
    static std::map<uint32_t, std::string> t;
    return t;
}
inline std::vector<uint32_t>& texts_asked() {
    static std::vector<uint32_t> asked;
    return asked;
}
inline int load_text(uint32_t id, norva_string_class& out) {
    texts_asked().push_back(id);
    auto it = texts().find(id);
    if (it == texts().end()) return 1;
    out = it->second.c_str();
    return 0;
}

// Feature ids of the descriptions: 3001 to 3030 in group 1 with two faces;
// then one never available (-1), a wizard's (4096) and one that declares
// three states but has two faces.
enum {
    FIRST_BUTTON = 3001,
    LAST_BUTTON = 3030,
    LOCKED_BUTTON = 3090,
    WIZARD_BUTTON = 3091,
    SHORT_BUTTON = 3092,
    FACE_SIDE = 32,
};

inline port::test::display_options one_screen() {
    port::test::display_options o;
    o.monitors = {{0, 0, 1280, 1024}};
    o.format = port::screen_format::bgrx32;
    o.virtual_clock = true;
    o.stall_after = std::chrono::milliseconds(2000);
    return o;
}

class toolbar_fixture : public ::testing::Test {
protected:
    explicit toolbar_fixture(port::test::display_options options = one_screen()) : display_(options) {}

    void SetUp() override {
        port::register_control_classes();
        ASSERT_EQ(get_display_station().set_screens({{0, 0, 1280, 1024}}), 0);
        texts().clear();
        texts_asked().clear();
        set_display_string_loader(load_text);
        ASSERT_TRUE(parent_.CreateEx(0, nullptr, "parent", WS_POPUP | WS_VISIBLE, 0, 0, 1280, 1024, HWND(), HMENU()));
        descriptions_ = new button_details_list;
        for (int32_t id = FIRST_BUTTON; id <= LAST_BUTTON; ++id) describe(id, 1, 2, 2);
        describe(LOCKED_BUTTON, BUTTON_GROUP_NOT_AVAILABLE, 1, 1);
        describe(WIZARD_BUTTON, BUTTON_GROUP_WIZARDS, 1, 1);
        describe(SHORT_BUTTON, 1, 3, 2);
    }
    void TearDown() override {
        set_display_string_loader(nullptr);
        if (parent_.m_hWnd) parent_.DestroyWindow();
        descriptions_ = nullptr;
        for (HBITMAP b : faces_) DeleteObject(b);
    }

    // A face of the graphics library (its picture for id 10 + n % 600).
    HBITMAP face(int32_t n) {
        HBITMAP b = get_scaled_mapped_bitmap(10 + n % 600, FACE_SIDE, FACE_SIDE, MULTIBUTTON_KEY_COLOUR,
                                             GetSysColor(COLOR_BTNFACE));
        faces_.push_back(b);
        return b;
    }
    button_details* describe(int32_t id, int32_t group, int32_t states, int32_t with_faces) {
        button_details* d = new button_details;
        d->button_id = id;
        d->group_mask = group;
        d->number_of_states = states;
        for (int32_t i = 0; i < with_faces; ++i) {
            d->state_faces[i] = face(id * 4 + i).id();
            d->state_labels[i] = ("button " + std::to_string(id) + " state " + std::to_string(i)).c_str();
        }
        d->description_string_id = 100000 + id;
        descriptions_->append(d);
        return d;
    }

    // A toolbar without a pin or caption, its window made at (x, y) on the
    // screen with buttons first, first + 1, ... at the cells given.
    norva_ref_ptr<toolbar_dialog_class> make_toolbar(int32_t id, std::vector<std::pair<int32_t, int32_t>> cells,
                                                     int32_t x = 100, int32_t y = 100, int32_t first = FIRST_BUTTON) {
        norva_ref_ptr<toolbar_dialog_class> t(new toolbar_dialog_class);
        t->set_context(0, id, 0);
        t->set_attached_object(descriptions_.get());
        t->parent_window = &parent_;
        t->caption = 0;
        t->set_base_offset(0);
        int32_t button = first;
        for (const auto& c : cells)
            t->add_button_item(new toolbar_button_record(id, button++, c.first, c.second), 0);
        EXPECT_EQ(t->create_toolbar_from_button_list(), 0);
        t->move_toolbar(x, y);
        t->show();
        return t;
    }

    // The screen point at the middle of a toolbar's cell.
    POINT cell_point(const toolbar_dialog_class& t, int32_t column, int32_t row) const {
        POINT p{column * t.cell_size + t.cell_size / 2, t.grid_top + row * t.cell_size + t.cell_size / 2};
        port::win::ClientToScreen(t.m_hWnd, &p);
        return p;
    }
    // The cell each button id sits in, row by row.
    static std::vector<std::pair<int32_t, std::pair<int32_t, int32_t>>> layout(const toolbar_dialog_class& t) {
        std::vector<std::pair<int32_t, std::pair<int32_t, int32_t>>> out;
        for (int32_t id = t.get_first_button_id(); id != -1; id = t.get_next_button_id(id)) {
            int32_t c = -1, r = -1;
            t.get_button_location(id, c, r);
            out.push_back({id, {c, r}});
        }
        return out;
    }

    port::test::display display_;
    port::afx::CWnd parent_;
    norva_ref_ptr<button_details_list> descriptions_;
    std::vector<HBITMAP> faces_;
};

}  // namespace toolbar_test
