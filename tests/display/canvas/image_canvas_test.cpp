// The canvas window: what it tells its parent of the mouse and of dragged
// text (sent, with the words readable during the send), its paint at once,
// and the life of a canvas that owns itself.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "port/afx/ole.h"
#include "port/gdi/screen.h"
#include "tests/display/support/canvas_display_fixture.h"
#include "tests/display/support/canvas_fixture.h"
#include "tests/port/ui/ui_fixture.h"
#include "tests/support/log_capture.h"

namespace {

using namespace port::win;
using canvas_fx::canvas_window;
using port::test::button;

// A message the parent was sent, with its words as they were during the send.
struct sent {
    UINT message;
    // The words live in the sender's memory, so the tests insist on a send, which keeps the sender
    // waiting while they are read.
    bool posted;
    std::vector<intptr_t> words;
    std::string text;  // what the last word points at, for the drag messages
};

class CanvasWindow : public canvas_display_test {
protected:
    // Records the canvas messages the window is sent.
    std::unique_ptr<port::test::message_spy> watch(HWND parent, std::vector<sent>& out) {
        // The range is inclusive at both ends. The callback holds out by reference, so the vector
        // must outlive the returned spy, and recording goes on only while the caller keeps that
        // spy.
        std::vector<UINT> numbers;
        for (UINT m = canvas_first_message; m <= canvas_last_message; ++m) numbers.push_back(m);
        return std::make_unique<port::test::message_spy>(parent, numbers, [&out](const port::test::message_spy::record& r) {
            sent s{r.message, r.posted, {}, {}};
            // wParam carries the address of the word array and lParam the number of words.
            const auto* words = reinterpret_cast<const shell_word*>(r.w);
            // With a null address the words stay empty and the message is still recorded.
            if (words) s.words.assign(words, words + r.l);
            // Only these two messages carry a text pointer, in their fourth word. The text is
            // copied here because the pointer is good only during the send.
            if ((r.message == CANVAS_DROP || r.message == CANVAS_DRAG_OVER) && s.words.size() == 4 && s.words[3])
                s.text = reinterpret_cast<const char*>(s.words[3]);
            out.push_back(s);
        });
    }
};

TEST_F(CanvasWindow, EachMouseActionIsSentToTheParentBeforeItsHandlerReturns) {
    // The canvas at (200, 10) of a parent at the screen's corner.
    canvas_window w(ui_test::test_class, RECT{200, 10, 380, 190}, icons_.list, 0, 400, 300);
    std::vector<sent> seen;
    auto spy = watch(w.parent, seen);
    // Leaves the pointer at canvas position (10, 20), since 210 - 200 = 10 and 30 - 10 = 20. The
    // rows below press and release without moving, so they all report that point.
    display_.input().move(210, 30);
    EXPECT_EQ(GetFocus(), w.hwnd()) << "a move gives the canvas the keys";
    struct row {
        const char* what;
        std::function<void(port::test::input_script&)> act;
        std::vector<UINT> messages;
    } rows[] = {
        {"left down", [](port::test::input_script& in) { in.press(button::left); }, {CANVAS_LBUTTON_DOWN}},
        {"left up", [](port::test::input_script& in) { in.release(button::left); }, {CANVAS_LBUTTON_UP}},
        {"left double click",
         [](port::test::input_script& in) {
             // The wait exceeds the usual 500 ms double-click time, so the first click does not
             // pair with the press of the row before. The second press then arrives as a double
             // click in place of a second button down.
             in.wait(std::chrono::milliseconds(600)).click(button::left).click(button::left);
         },
         {CANVAS_LBUTTON_DOWN, CANVAS_LBUTTON_UP, CANVAS_LBUTTON_DBLCLK, CANVAS_LBUTTON_UP}},
        {"right click", [](port::test::input_script& in) { in.wait(std::chrono::milliseconds(600)).click(button::right); },
         {CANVAS_RBUTTON_DOWN, CANVAS_RBUTTON_UP}},
        {"middle click", [](port::test::input_script& in) { in.click(button::middle); },
         {CANVAS_MBUTTON_DOWN, CANVAS_MBUTTON_UP}},
    };
    for (const row& r : rows) {
        // Also drops what the opening move sent.
        seen.clear();
        auto in = display_.input();
        r.act(in);
        std::vector<UINT> messages;
        for (const sent& s : seen) {
            messages.push_back(s.message);
            EXPECT_FALSE(s.posted) << r.what;
            EXPECT_EQ(s.words, std::vector<intptr_t>({10, 20, 7})) << r.what;
        }
        EXPECT_EQ(messages, r.messages) << r.what;
    }
    seen.clear();
    display_.input().move(230, 50);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].message, CANVAS_MOUSE_MOVE);
    // 230 - 200 = 30 and 50 - 10 = 40. The fourth word is 0 with no key or button held; the wheel
    // message below has MK_SHIFT in that place.
    EXPECT_EQ(seen[0].words, std::vector<intptr_t>({30, 40, 7, 0}));
    seen.clear();
    // The pointer has not moved, so the position is again (30, 40). Windows gives wheel messages
    // screen coordinates, unlike the other mouse messages, so this also checks the conversion to
    // canvas coordinates.
    display_.input().key_down(VK_SHIFT).wheel(-120).key_up(VK_SHIFT);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].message, CANVAS_MOUSE_WHEEL);
    EXPECT_EQ(seen[0].words, std::vector<intptr_t>({30, 40, 7, MK_SHIFT, -120})) << "towards the user: negative";
}

TEST_F(CanvasWindow, ACanvasWithoutAParentSendsNothing) {
    norva_ref_ptr<NTnorvaImageCanvas> canvas(
        new NTnorvaImageCanvas(icons_.list, new canvas_lookup_cache_class(1), 0, 1, 1, 0, 0, 1));
    ASSERT_TRUE(canvas->CreateEx(0, nullptr, "alone", WS_POPUP | WS_VISIBLE, RECT{0, 0, 100, 100}, nullptr, 0));
    std::vector<sent> seen;
    auto spy = watch(HWND(), seen);
    display_.input().move(20, 20).click(button::left).wheel(120);
    EXPECT_TRUE(seen.empty());
    // Calls the wheel handler directly, with no input routing in between; both it and
    // send_to_parent have to answer 0 when there is nobody to tell.
    EXPECT_EQ(canvas->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, 120), MAKELPARAM(20, 20)), 0);
    const shell_word words[1] = {7};
    EXPECT_EQ(canvas->send_to_parent(CANVAS_DRAG_LEAVE, words, 1), 0);
}

// A parent with a source cell at (10, 10)-(110, 110) and the canvas at
// (200, 10)-(380, 190). A press and a move in the source runs the drag the
// test sets up; its input comes one step per 50 ms tick while it runs.
class CanvasDrop : public CanvasWindow {
protected:
    void SetUp() override {
        window_ = std::make_unique<canvas_window>(ui_test::test_class, RECT{200, 10, 380, 190}, icons_.list, 0, 400, 300);
        source_ = ui_test::make_window(WS_CHILD | WS_VISIBLE, 10, 10, 100, 100, window_->parent, 1);
        // DoDragDrop runs its own message loop and returns only when the drag is over, so the test
        // cannot feed input after calling it. The timer's messages are dispatched inside that
        // loop, and each one plays the next step.
        ui_test::handlers()[window_->parent.id()] = [this](HWND, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
            if (m != WM_TIMER || w != 41) return std::nullopt;
            if (next_ < steps_.size()) {
                auto in = display_.input();
                in.batch();
                // The index moves on before the step runs, so a tick that arrives during the step
                // cannot play it twice.
                steps_[next_++](in);
            }
            return 0;
        };
        ui_test::handlers()[source_.id()] = [this](HWND, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
            // Starts a drag only on a move with the left button down. The dragging_ flag keeps
            // later moves over the source from starting a second drag inside the first; drag()
            // clears it.
            if (m != WM_MOUSEMOVE || !(w & MK_LBUTTON) || dragging_) return std::nullopt;
            dragging_ = true;
            // Set before DoDragDrop, which blocks until the steps have ended the drag.
            SetTimer(window_->parent, 41, 50, nullptr);
            port::afx::COleDataSource source;
            for (const auto& f : formats_) {
                // Data transfer wants movable global memory, so the block is locked just long
                // enough to fill it. Its size is that of the string, including any terminating
                // zero the caller put in.
                HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, f.second.size());
                std::memcpy(GlobalLock(h), f.second.data(), f.second.size());
                GlobalUnlock(h);
                // The data source takes over the handle, so it is not freed here.
                source.CacheGlobalData(static_cast<CLIPFORMAT>(f.first), h);
            }
            result_ = source.DoDragDrop(DROPEFFECT_COPY | DROPEFFECT_MOVE);
            KillTimer(window_->parent, 41);
            return 0;
        };
    }
    void TearDown() override { window_.reset(); }

    using step = std::function<void(port::test::input_script&)>;
    // The coordinates are screen positions, captured by value because the step runs later, on a
    // timer tick.
    static step to(int x, int y) {
        return [x, y](port::test::input_script& in) { in.move(x, y); };
    }
    void drag(std::map<UINT, std::string> formats, std::vector<step> steps) {
        formats_ = std::move(formats);
        steps_ = std::move(steps);
        next_ = 0;
        dragging_ = false;
        // No drop effect has this value, so a drag that never started cannot pass for
        // DROPEFFECT_NONE, which is 0.
        result_ = 0xFFFF;
        // (50, 50) and (60, 60) both lie in the source cell; the second move arrives with the
        // button held and sets off the drag.
        display_.input().move(50, 50).press(button::left).move(60, 60);
        // Steps that did not let go of the button would leave it down for the next drag; a
        // negative state means it is down.
        if (GetAsyncKeyState(VK_LBUTTON) < 0) display_.input().release(button::left);
    }

    std::unique_ptr<canvas_window> window_;
    HWND source_;
    std::map<UINT, std::string> formats_;
    std::vector<step> steps_;
    size_t next_ = 0;
    bool dragging_ = false;
    DROPEFFECT result_ = 0;
};

TEST_F(CanvasDrop, DraggedTextReachesTheParentAndOtherDataDoesNot) {
    ASSERT_EQ(window_->canvas->canvas_accept_drag(), 0);
    // A second call must succeed too, although the window is already a drop target.
    ASSERT_EQ(window_->canvas->canvas_accept_drag(), 0) << "registered again after its own revoke";
    std::vector<sent> seen;
    auto spy = watch(window_->parent, seen);
    const step up = [](port::test::input_script& in) { in.release(button::left); };
    // Over the canvas, off it, back, and dropped there. (Entering answers
    // no effect, as the class library's default does: the moves after it
    // tell the parent.)
    drag({{CF_TEXT, std::string("series 12\0", 10)}},
         {to(250, 50), to(260, 60), to(150, 250), to(265, 65), to(270, 70), up});
    std::vector<UINT> messages;
    for (const sent& s : seen) {
        messages.push_back(s.message);
        EXPECT_FALSE(s.posted);
    }
    // Step by step: (250, 50) enters silently, (260, 60) is a drag over, (150, 250) lies below and
    // left of the canvas and gives the leave, (265, 65) enters silently again, (270, 70) is a drag
    // over, and the release is the drop.
    EXPECT_EQ(messages, std::vector<UINT>({CANVAS_DRAG_OVER, CANVAS_DRAG_LEAVE, CANVAS_DRAG_OVER, CANVAS_DROP}));
    ASSERT_EQ(seen.size(), 4u);
    // 260 - 200 = 60 across and 60 - 10 = 50 down, in canvas coordinates.
    EXPECT_EQ(seen[0].words[0], 60);
    EXPECT_EQ(seen[0].words[1], 50);
    EXPECT_EQ(seen[0].words[2], 7);
    EXPECT_EQ(seen[0].text, "series 12");
    EXPECT_EQ(seen[1].words, std::vector<intptr_t>({7}));
    EXPECT_EQ(seen[3].words[0], 70);
    EXPECT_EQ(seen[3].text, "series 12");
    // The source offered copy and move, and no modifier key was held.
    EXPECT_EQ(result_, DROPEFFECT(DROPEFFECT_MOVE)) << "the drop was taken";

    // Not text: no effect, and of the drag only that it left.
    seen.clear();
    drag({{CF_DIB, std::string(48, '\x01')}}, {to(250, 50), to(260, 60), up});
    // With no effect agreed, OLE ends the drag on release by telling the target that it left, not
    // by a drop.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].message, CANVAS_DRAG_LEAVE);
    EXPECT_EQ(result_, DROPEFFECT(DROPEFFECT_NONE));

    // No longer accepting: nothing either.
    window_->canvas->canvas_end_accept_drag();
    seen.clear();
    drag({{CF_TEXT, std::string("7\0", 2)}}, {to(250, 50), to(260, 60), up});
    // A window that is no longer registered as a target gets no calls at all, so even the leave
    // message of the refused drag above is missing.
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(result_, DROPEFFECT(DROPEFFECT_NONE));
}

TEST_F(CanvasWindow, RedrawNowPaintsAtOnceWithItsFlagSetOnlyThen) {
    canvas_window w(ui_test::test_class, RECT{0, 0, 120, 100}, icons_.list);
    canvas_fx::frame f = canvas_fx::grey_ramp(60, 50);
    f.show(*w.canvas);
    // Flushes paints still pending from creation and from the new frame, so the spy installed next
    // sees only those the test causes.
    UpdateWindow(w.parent);
    std::vector<int32_t> flags;
    port::test::message_spy spy(w.hwnd(), {WM_PAINT},
                                [&](const port::test::message_spy::record&) { flags.push_back(w.canvas->redrawing_now()); });
    EXPECT_EQ(w.canvas->redrawing_now(), 0);
    w.canvas->canvas_redraw_now();
    // Exactly one paint ran inside the call, and the flag was already set when WM_PAINT arrived.
    EXPECT_EQ(flags, std::vector<int32_t>({1}));
    EXPECT_EQ(w.canvas->redrawing_now(), 0);
    EXPECT_NE(display_.grab_client(w.hwnd()).at(60, 50) & 0xFFFFFF, 0u) << "painted before it returned";
    InvalidateRect(w.hwnd(), nullptr, FALSE);
    UpdateWindow(w.hwnd());
    // The ordinary paint adds a 0: the flag belongs to canvas_redraw_now, not to painting as such.
    EXPECT_EQ(flags, std::vector<int32_t>({1, 0}));
}

// Counts its own end.
class counted_canvas : public NTnorvaImageCanvas {
public:
    counted_canvas(const norva_ref_ptr<default_image_canvas_icons_class>& icons, int* ended)
        : NTnorvaImageCanvas(icons, new canvas_lookup_cache_class(1), 1, 1, 1, 0, 0, 1), ended_(ended) {}
    // Writes through a pointer to the test's counter, so that int has to outlive the canvas.
    ~counted_canvas() override { ++*ended_; }

private:
    int* ended_;
};

TEST_F(CanvasWindow, ASelfOwnedCanvasLivesUntilItsWindowGoes) {
    HWND parent = ui_test::make_window(WS_POPUP | WS_VISIBLE, 0, 0, 200, 200);
    int ended = 0;
    HWND hwnd;
    {
        // This reference ends with the block, before the window does.
        norva_ref_ptr<NTnorvaImageCanvas> canvas(new counted_canvas(icons_.list, &ended));
        ASSERT_TRUE(canvas->Create(nullptr, "self", WS_VISIBLE, RECT{0, 0, 50, 50},
                                   port::afx::CWnd::FromHandle(parent), 3));
        // After the block the window handle is the test's only way back to the canvas.
        hwnd = canvas->GetSafeHwnd();
    }
    EXPECT_EQ(ended, 0) << "every outside reference went, the window holds it";
    // FromHandlePermanent finds only objects already attached to a window and makes no temporary
    // wrapper, so a non-null result shows that the canvas itself is still attached.
    auto* alive = static_cast<NTnorvaImageCanvas*>(port::afx::CWnd::FromHandlePermanent(hwnd));
    ASSERT_TRUE(alive);
    EXPECT_EQ(alive->canvas_show_marker(2), 0);
    // Destroying the parent destroys the child window, and with it goes the reference that kept
    // the canvas. The alive pointer must not be used after this.
    DestroyWindow(parent);
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(CanvasWindow, AHiddenCanvasFreesItsBitmapsAndANullFontChooserIsRefused) {
    canvas_window w(ui_test::test_class, RECT{0, 0, 120, 100}, icons_.list);
    // A paint is needed first, so that there is a back bitmap for hiding to free.
    w.canvas->canvas_redraw_now();
    EXPECT_TRUE(w.canvas->painter().back_bitmap);
    w.canvas->canvas_hide();
    EXPECT_FALSE(w.canvas->painter().back_bitmap);
    // With the bitmaps gone nothing can be reused, so the next paint has to build the whole
    // picture again.
    EXPECT_EQ(w.canvas->painter().full_repaint, 1);
    rq_log_capture log;
    EXPECT_EQ(w.canvas->set_default_font_chooser(norva_ref_ptr<base_font_chooser_class>()), -1);
    EXPECT_TRUE(rq_logged(log, 'E', "NTnorvaImageCanvas::set_default_font_chooser: Cannot set the default font chooser to NULL"));
    int32_t width = 0, height = 0;
    w.canvas->widget_canvas_get_client_size(width, height);
    EXPECT_EQ(width, 120);
    EXPECT_EQ(height, 100);
    w.canvas->canvas_destroy_window();
    // Only the window is gone; the canvas object is still held by w and can be asked for its
    // handle.
    EXPECT_FALSE(w.canvas->GetSafeHwnd());
}

}  // namespace
