// The multi-state button: clicks and what they post, the disabled and
// locked buttons, the limits of its setters, its sizing by faces and
// resizes, and its end with its parent's window.
#include <gtest/gtest.h>

#include <string>

#include "port/testkit/image.h"
#include "tests/tools/toolbars/toolbar_fixture.h"
#include "tools/toolbars/bitmap_colour.h"

namespace {

using namespace port::win;
using namespace toolbar_test;
using port::test::image;

class MultibuttonTest : public toolbar_fixture {
protected:
    // A button at (20, 20) of the parent, faces of FACE_SIDE for each state.
    CMultibutton* make(int32_t states, int32_t id = 77) {
        CMultibutton* b = new CMultibutton;
        for (int32_t i = 0; i < states; ++i) b->set_state_bitmap(face(i), i);
        b->set_number_of_states(states);
        EXPECT_EQ(b->create(RECT{20, 20, 60, 60}, &parent_, static_cast<UINT>(id), 0), 1);
        return b;
    }
    POINT middle(CMultibutton* b) {
        RECT r{};
        b->GetWindowRect(&r);
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    void click(CMultibutton* b) {
        const POINT p = middle(b);
        // Apart by more than the double-click time: each is a press.
        display_.input().move(p.x, p.y).click(port::test::button::left).wait(std::chrono::milliseconds(600));
    }
    // The lParams the parent was posted with a message.
    static std::vector<LPARAM> posted(const port::test::message_spy& spy, UINT message) {
        std::vector<LPARAM> out;
        for (const auto& r : spy.records())
            if (r.message == message && r.posted) out.push_back(r.l);
        return out;
    }
};

TEST_F(MultibuttonTest, ClicksAdvanceTheStateAndPostItToTheParent) {
    struct row {
        int32_t states;
        std::vector<LPARAM> clicks;
    } rows[] = {{3, {1, 2, 0}}, {1, {0, 0, 0}}};
    for (const row& r : rows) {
        CMultibutton* b = make(r.states);
        port::test::message_spy spy(parent_.m_hWnd, {WM_MULTIBUTTON_CLICK, WM_MULTIBUTTON_DOWN, WM_MULTIBUTTON_MOVE});
        for (int i = 0; i < 3; ++i) click(b);
        EXPECT_EQ(posted(spy, WM_MULTIBUTTON_CLICK), r.clicks) << r.states;
        // The press reports the state before it advances.
        std::vector<LPARAM> downs = {0, r.clicks[0], r.clicks[1]};
        EXPECT_EQ(posted(spy, WM_MULTIBUTTON_DOWN), downs) << r.states;
        for (const auto& rec : spy.records()) {
            EXPECT_TRUE(rec.posted);
            EXPECT_EQ(rec.w, 77u);
        }
        EXPECT_EQ(b->get_current_state(), r.clicks.back());
        b->DestroyWindow();
    }
}

TEST_F(MultibuttonTest, DisabledAndLockedButtonsKeepTheirState) {
    CMultibutton* b = make(2);
    b->set_enabled(0);
    port::test::message_spy spy(parent_.m_hWnd, {WM_MULTIBUTTON_CLICK, WM_MULTIBUTTON_DOWN, WM_MULTIBUTTON_MOVE});
    click(b);
    EXPECT_TRUE(posted(spy, WM_MULTIBUTTON_CLICK).empty());
    EXPECT_TRUE(posted(spy, WM_MULTIBUTTON_DOWN).empty());
    // The move reports the point in the button's own client coordinates.
    const std::vector<LPARAM> moves = posted(spy, WM_MULTIBUTTON_MOVE);
    ASSERT_FALSE(moves.empty());
    RECT r{};
    b->GetClientRect(&r);
    EXPECT_EQ(moves.back(), MAKELPARAM(r.right / 2, r.bottom / 2));

    b->set_enabled(1);
    b->set_locked(1);
    spy.clear();
    EXPECT_EQ(b->set_current_state(1), 1);
    EXPECT_EQ(b->get_current_state(), 0);
    click(b);
    EXPECT_EQ(b->get_current_state(), 0);
    EXPECT_TRUE(posted(spy, WM_MULTIBUTTON_CLICK).empty());
    EXPECT_TRUE(posted(spy, WM_MULTIBUTTON_DOWN).empty());
    EXPECT_FALSE(posted(spy, WM_MULTIBUTTON_MOVE).empty());
}

TEST_F(MultibuttonTest, SettersRefuseWhatIsOutOfRange) {
    CMultibutton* b = make(2);
    for (int32_t n : {0, 11, -1}) EXPECT_EQ(b->set_number_of_states(n), 0) << n;
    EXPECT_EQ(b->set_number_of_states(10), 1);
    EXPECT_EQ(b->set_current_state(9), 1);
    EXPECT_EQ(b->set_current_state(10), 0);
    b->set_number_of_states(3);
    // The state stays even when it is now past the number of states.
    EXPECT_EQ(b->get_current_state(), 9);
    EXPECT_EQ(b->set_current_state(3), 0);
    for (int32_t index : {9, 10, -1}) {
        const int want = index == 9 ? 1 : 0;
        EXPECT_EQ(b->set_state_label("x", index), want) << index;
        EXPECT_EQ(b->set_state_bitmap(face(index + 20), index), want) << index;
    }
    // Labels keep 63 bytes, and never half a character.
    struct row {
        std::string text;
        size_t kept;
    } labels[] = {{std::string(70, 'a'), 63}, {std::string(62, 'a') + "\xc3\xa9", 62}, {"Zoom", 4}};
    for (const row& r : labels) {
        b->set_state_label(r.text.c_str(), 1);
        EXPECT_EQ(std::string(b->state_label(1)), r.text.substr(0, r.kept));
    }
    b->DestroyWindow();
}

TEST_F(MultibuttonTest, TheWindowGrowsWithItsFacesAndResizesFromTheFirstOnes) {
    auto square = [&](int32_t side) {
        HBITMAP b = get_scaled_mapped_bitmap(120, side, side, MULTIBUTTON_KEY_COLOUR, GetSysColor(COLOR_BTNFACE));
        faces_.push_back(b);
        return b;
    };
    auto size_of = [](port::afx::CWnd* w) {
        RECT r{};
        w->GetWindowRect(&r);
        return std::make_pair(r.right - r.left, r.bottom - r.top);
    };
    CMultibutton* b = new CMultibutton;
    ASSERT_EQ(b->create(RECT{0, 0, 40, 40}, &parent_, 1, 0), 1);
    struct step {
        int32_t side, state;
        std::pair<LONG, LONG> window;
    } steps[] = {{32, 0, {40, 40}}, {48, 1, {56, 56}}, {16, 2, {56, 56}}};
    for (const step& s : steps) {
        b->set_state_bitmap(square(s.side), s.state);
        EXPECT_EQ(size_of(b), s.window) << s.side;
    }
    b->DestroyWindow();

    // The rectangle is widened only where it is less than the face + 4.
    for (auto want : {std::make_pair(20, 40), std::make_pair(36, 36)}) {
        CMultibutton* c = new CMultibutton;
        c->set_state_bitmap(square(32), 0);
        ASSERT_EQ(c->create(RECT{0, 0, want.first, want.first}, &parent_, 2, 0), 1);
        EXPECT_EQ(size_of(c), std::make_pair(LONG(want.second), LONG(want.second))) << want.first;
        c->DestroyWindow();
    }

    // Resizes scale from the faces first given, which the button then owns.
    HBITMAP first = get_scaled_mapped_bitmap(121, 32, 32, MULTIBUTTON_KEY_COLOUR, GetSysColor(COLOR_BTNFACE));
    CMultibutton* r = new CMultibutton;
    r->set_state_bitmap(first, 0);
    ASSERT_EQ(r->create(RECT{0, 0, 40, 40}, &parent_, 3, 0), 1);
    EXPECT_EQ(r->resize_state_bitmaps(8, 40), 0);
    EXPECT_EQ(r->resize_state_bitmaps(60, 60), 1);
    BITMAP scaled_bm{};
    ASSERT_NE(GetObject(r->state_bitmap(0), sizeof scaled_bm, &scaled_bm), 0);
    EXPECT_EQ(scaled_bm.bmWidth, 52);
    // In the screen's format, as the faces given.
    EXPECT_EQ(scaled_bm.bmBitsPixel, 32);
    EXPECT_EQ(size_of(r), std::make_pair(LONG(60), LONG(60)));
    EXPECT_EQ(r->get_width(), 60);
    EXPECT_EQ(r->resize_state_bitmaps(40, 40), 1);
    HBITMAP direct;
    {
        HDC from = CreateCompatibleDC(HDC()), to = CreateCompatibleDC(HDC());
        direct = screen_compatible_bitmap(32, 32);
        HGDIOBJ a = SelectObject(from, first), c = SelectObject(to, direct);
        StretchBlt(to, 0, 0, 32, 32, from, 0, 0, 32, 32, SRCCOPY);
        SelectObject(from, a);
        SelectObject(to, c);
        DeleteDC(from);
        DeleteDC(to);
    }
    EXPECT_EQ(port::test::compare(image::from_bitmap(direct), image::from_bitmap(r->state_bitmap(0))), "");
    DeleteObject(direct);
    // The parent's end takes the button with it, and the bitmaps it owns.
    HBITMAP scaled = r->state_bitmap(0);
    parent_.DestroyWindow();
    BITMAP bm{};
    EXPECT_EQ(GetObject(first, sizeof bm, &bm), 0);
    EXPECT_EQ(GetObject(scaled, sizeof bm, &bm), 0);
    // Faces handed in without ownership stay the caller's.
    for (HBITMAP f : faces_) EXPECT_NE(GetObject(f, sizeof bm, &bm), 0);
}

TEST_F(MultibuttonTest, TakingOverItsFacesLaterLeavesTheFacesGivenBeforeTheirGivers) {
    // As the dictation button does: a toolbar's button with the catalogue's
    // faces, then letter faces of its own for state 0.
    CMultibutton* b = make(2);
    b->set_owns_bitmaps(1);
    HBITMAP letter = get_scaled_mapped_bitmap(120, 32, 32, MULTIBUTTON_KEY_COLOUR, GetSysColor(COLOR_BTNFACE));
    HBITMAP next = get_scaled_mapped_bitmap(121, 32, 32, MULTIBUTTON_KEY_COLOUR, GetSysColor(COLOR_BTNFACE));
    ASSERT_EQ(b->set_state_bitmap(letter, 0), 1);
    ASSERT_EQ(b->set_state_bitmap(next, 0), 1);
    BITMAP bm{};
    EXPECT_EQ(GetObject(letter, sizeof bm, &bm), 0) << "a replaced face of its own is freed";
    b->DestroyWindow();
    EXPECT_EQ(GetObject(next, sizeof bm, &bm), 0);
    // The catalogue's faces outlive the button, for the next toolbar.
    for (HBITMAP f : faces_) EXPECT_NE(GetObject(f, sizeof bm, &bm), 0);
}

TEST_F(MultibuttonTest, TheDisabledLookWhitensTheButtonFaceInACopy) {
    const COLORREF face_colour = GetSysColor(COLOR_BTNFACE);
    HBITMAP b = face(5);
    const image before = image::from_bitmap(b);
    CMultibutton* button = make(1);
    button->set_state_bitmap(b, 0);
    button->set_enabled(0);
    button->UpdateWindow();
    EXPECT_EQ(port::test::compare(before, image::from_bitmap(b)), "");

    // The same picture again, whitened in place.
    HBITMAP copy = face(5);
    ASSERT_EQ(replace_bitmap_colour(copy, face_colour, RGB(255, 255, 255)), 0);
    const image whitened = image::from_bitmap(copy);
    int changed = 0;
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x) {
            const COLORREF was = before.at(x, y);
            EXPECT_EQ(whitened.at(x, y), was == face_colour ? RGB(255, 255, 255) : was);
            changed += was == face_colour;
        }
    EXPECT_GT(changed, 0);
    EXPECT_EQ(replace_bitmap_colour(HBITMAP(), 0, 0), -1);
    button->DestroyWindow();
}

// Faces of its own replace the catalogue's shared ones in every state that
// shows one; the button frees only its own, the next replacement the last.
TEST_F(MultibuttonTest, FacesOfItsOwnLeaveTheSharedOnesToTheirOwner) {
    auto alive = [](HBITMAP b) {
        BITMAP info{};
        return GetObject(b, sizeof info, &info) != 0;
    };
    CMultibutton* b = make(2);
    const HBITMAP shared[2] = {b->state_bitmap(0), b->state_bitmap(1)};
    std::vector<HBITMAP> made;
    auto make_face = [&made] {
        made.push_back(get_scaled_mapped_bitmap(545, 40, 40, MULTIBUTTON_KEY_COLOUR, GetSysColor(COLOR_BTNFACE)));
        return made.back();
    };
    EXPECT_EQ(b->replace_faces(make_face), 1);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(b->state_bitmap(0), made[0]);
    EXPECT_EQ(b->state_bitmap(1), made[1]);
    EXPECT_EQ(b->state_bitmap(2), HBITMAP());
    // Again: the first own faces are freed, the shared ones never.
    EXPECT_EQ(b->replace_faces(make_face), 1);
    EXPECT_FALSE(alive(made[0]));
    EXPECT_FALSE(alive(made[1]));
    b->DestroyWindow();
    EXPECT_FALSE(alive(made[2]));
    EXPECT_FALSE(alive(made[3]));
    EXPECT_TRUE(alive(shared[0]));
    EXPECT_TRUE(alive(shared[1]));

    // No face made: the state drops the shared face rather than free it.
    CMultibutton* c = make(2);
    const HBITMAP kept = c->state_bitmap(1);
    int calls = 0;
    EXPECT_EQ(c->replace_faces([&] { return ++calls == 1 ? make_face() : HBITMAP(); }), 0);
    EXPECT_EQ(c->state_bitmap(1), HBITMAP());
    c->DestroyWindow();
    EXPECT_TRUE(alive(kept));
}

}  // namespace
