// Drag and drop inside the program and the data source on the clipboard:
// scripted drags from a source window to targets registered on windows,
// payloads byte for byte, the threshold, cancelling, targets that go during
// a drag, and a bitmap handed to the clipboard with its data source.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "port/afx/ole.h"
#include "port/core/port_log.h"
#include "port/ole/clipboard.h"
#include "port/res/builtin.h"
#include "port/ui/cursor.h"
#include "tests/port/support/port_log_capture.h"
#include "tests/port/ui/ui_fixture.h"

namespace {

using namespace port::win;
using port::afx::COleDataObject;
using port::afx::COleDataSource;
using port::afx::COleDropSource;
using port::afx::COleDropTarget;
using port::afx::CPoint;
using port::afx::CWnd;
using port::test::button;
using port_test::port_log_capture;
using ui_test::handler;
using ui_test::make_window;

// A source that records every call and answers as the defaults do.
class recording_source : public COleDropSource {
public:
    SCODE GiveFeedback(DROPEFFECT effect) override {
        feedback.push_back(effect);
        return COleDropSource::GiveFeedback(effect);
    }
    SCODE QueryContinueDrag(BOOL escape, DWORD keys) override {
        queries.push_back(keys);
        cursors.push_back(GetCursor());
        return COleDropSource::QueryContinueDrag(escape, keys);
    }
    std::vector<DROPEFFECT> feedback;
    std::vector<DWORD> queries;
    std::vector<HCURSOR> cursors;  // shown when each query came
};

// A target answering one effect, recording the calls in order and, on the
// drop, the bytes of every format it was asked to read.
class recording_target : public COleDropTarget {
public:
    explicit recording_target(DROPEFFECT answer, std::vector<UINT> formats = {CF_TEXT})
        : answer_(answer), formats_(std::move(formats)) {}
    DROPEFFECT OnDragEnter(CWnd*, COleDataObject*, DWORD keys, CPoint p) override {
        calls.push_back("enter " + at(p));
        keys_seen.push_back(keys);
        return answer_;
    }
    DROPEFFECT OnDragOver(CWnd*, COleDataObject*, DWORD keys, CPoint p) override {
        calls.push_back("over " + at(p));
        keys_seen.push_back(keys);
        return answer_;
    }
    void OnDragLeave(CWnd*) override { calls.push_back("leave"); }
    BOOL OnDrop(CWnd*, COleDataObject* data, DROPEFFECT effect, CPoint p) override {
        calls.push_back("drop " + at(p) + " effect " + std::to_string(effect));
        for (UINT f : formats_) {
            if (!data->IsDataAvailable(static_cast<CLIPFORMAT>(f))) continue;
            HGLOBAL h = data->GetGlobalData(static_cast<CLIPFORMAT>(f));
            const auto* p8 = static_cast<const uint8_t*>(GlobalLock(h));
            size_t n = GlobalSize(h);
            received[f].assign(p8, p8 + n);
            zero_after[f] = p8[n] == 0;
            GlobalUnlock(h);
            // A receiver may free its copy itself; the drag's end then leaves it be.
            if (free_copies) freed_ok = freed_ok && !GlobalFree(h);
        }
        return TRUE;
    }
    static std::string at(CPoint p) { return std::to_string(p.x) + "," + std::to_string(p.y); }

    std::vector<std::string> calls;
    std::vector<DWORD> keys_seen;
    std::map<UINT, std::vector<uint8_t>> received;
    std::map<UINT, bool> zero_after;
    bool free_copies = false;
    bool freed_ok = true;

private:
    DROPEFFECT answer_;
    std::vector<UINT> formats_;
};

HGLOBAL block_of(const std::vector<uint8_t>& bytes) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes.size());
    void* p = GlobalLock(h);
    if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
    GlobalUnlock(h);
    return h;
}

std::vector<uint8_t> text_bytes(const std::string& s, size_t size) {
    std::vector<uint8_t> out(size, 0);
    std::memcpy(out.data(), s.data(), std::min(size, s.size()));
    return out;
}

// One step of a drag's input; null waits a tick.
using step = std::function<void(port::test::input_script&)>;
step to(int x, int y) {
    return [x, y](port::test::input_script& in) { in.move(x, y); };
}
step key(UINT vk, bool down) {
    return [vk, down](port::test::input_script& in) { down ? in.key_down(vk) : in.key_up(vk); };
}
const step up = [](port::test::input_script& in) { in.release(button::left); };
const step idle = nullptr;

// A copy-only drag of a short text, seen by feedback.
DROPEFFECT drag_text(COleDropSource* feedback) {
    COleDataSource source;
    source.CacheGlobalData(CF_TEXT, block_of(text_bytes("7", 2)));
    return source.DoDragDrop(DROPEFFECT_COPY, nullptr, feedback);
}

// A main window with a source at (10, 10)-(110, 110) and two target cells,
// one at (200, 10)-(380, 190) with a child at (240, 40)-(280, 80), and one
// at (200, 200)-(380, 290), all on the screen at those points. A press and a move with the left button held in
// the source runs the drag the test set up; the drag's input comes one step
// per 50 ms tick of the main window's timer while it runs, since moves
// queued together would coalesce into one.
class drag_fixture : public ui_test::ui_fixture {
protected:
    void SetUp() override {
        main_ = make_window(WS_POPUP | WS_VISIBLE, 0, 0, 400, 300);
        source_ = make_window(WS_CHILD | WS_VISIBLE, 10, 10, 100, 100, main_, 1);
        cell_ = make_window(WS_CHILD | WS_VISIBLE, 200, 10, 180, 180, main_, 2);
        other_cell_ = make_window(WS_CHILD | WS_VISIBLE, 200, 200, 180, 90, main_, 3);
        // A child of the cell without a target of its own: drags over it
        // reach the cell's target, with the cell's coordinates.
        inner_ = make_window(WS_CHILD | WS_VISIBLE, 40, 30, 40, 40, cell_, 4);
        on(main_, [this](HWND, UINT m, WPARAM w, LPARAM) { return feed_step(m, w); });
        on(source_, [this](HWND, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
            if (m == WM_MOUSEMOVE && (w & MK_LBUTTON) && drag_ && !dragging_) {
                dragging_ = true;
                next_step_ = 0;
                SetTimer(main_, step_timer, 50, nullptr);
                result_ = drag_();
                KillTimer(main_, step_timer);
                dragging_ = false;
                return 0;
            }
            return std::nullopt;
        });
    }
    void TearDown() override { DestroyWindow(main_); }

    // Presses in the source at (50, 50) and moves to start with the button
    // held, which asks for the drag; steps follow while it runs.
    void run_drag(std::vector<step> steps, POINT start = {60, 60}) {
        steps_ = std::move(steps);
        result_ = 0xFFFF;
        display_.input().move(50, 50).press(button::left).move(start.x, start.y);
        if (GetAsyncKeyState(VK_LBUTTON) < 0) display_.input().release(button::left);
    }

    std::optional<LRESULT> feed_step(UINT m, WPARAM w) {
        if (m != WM_TIMER || w != step_timer) return std::nullopt;
        if (next_step_ >= steps_.size()) return 0;
        auto in = display_.input();
        in.batch();
        if (steps_[next_step_]) steps_[next_step_](in);
        ++next_step_;
        return 0;
    }

    static constexpr UINT_PTR step_timer = 41;
    HWND main_, source_, cell_, other_cell_, inner_;
    std::function<DROPEFFECT()> drag_;
    std::vector<step> steps_;
    size_t next_step_ = 0;
    bool dragging_ = false;
    DROPEFFECT result_ = 0xFFFF;
};

TEST_F(drag_fixture, every_payload_arrives_byte_for_byte_and_its_copies_go_with_the_drag) {
    port::test::gdi_object_guard guard;
    std::vector<uint8_t> dib_bytes(sizeof(BITMAPINFOHEADER) + 8 * 2, 0x33);
    BITMAPINFOHEADER bh{sizeof(BITMAPINFOHEADER), 2, 2, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    std::memcpy(dib_bytes.data(), &bh, sizeof bh);
    std::vector<uint8_t> wide;
    for (char16_t c : std::u16string(u"Brust \u00e4\u00df\u20ac")) {
        wide.push_back(static_cast<uint8_t>(c & 0xFF));
        wide.push_back(static_cast<uint8_t>(c >> 8));
    }
    wide.push_back(0);
    wide.push_back(0);
    std::vector<uint8_t> block255(255);
    for (size_t i = 0; i < block255.size(); ++i) block255[i] = static_cast<uint8_t>(i * 7 + 1);
    struct payload {
        const char* what;
        std::map<UINT, std::vector<uint8_t>> formats;
    };
    std::vector<payload> payloads = {
        {"a 10-byte number as text", {{CF_TEXT, text_bytes("12345", 10)}}},
        {"a 255-byte block", {{CF_TEXT, block255}}},
        {"three numbers as text", {{CF_TEXT, text_bytes("3,17,250", 9)}}},
        {"UTF-16 text under format 1 with its terminator", {{CF_TEXT, wide}}},
        {"text with a bitmap", {{CF_TEXT, text_bytes("template 4", 11)}, {CF_DIB, dib_bytes}}},
    };
    for (const payload& p : payloads) {
        recording_target target(DROPEFFECT_COPY, {CF_TEXT, CF_DIB});
        target.free_copies = p.formats.size() > 1;
        ASSERT_TRUE(target.Register(CWnd::FromHandle(cell_)));
        uint32_t blocks_during = 0;
        drag_ = [&] {
            COleDataSource source;
            for (const auto& f : p.formats) source.CacheGlobalData(static_cast<CLIPFORMAT>(f.first), block_of(f.second));
            recording_source feedback;
            DROPEFFECT r = source.DoDragDrop(DROPEFFECT_COPY, nullptr, &feedback);
            // The copies the target read are gone; the source's blocks remain.
            blocks_during = port::global_block_count();
            return r;
        };
        uint32_t before = port::global_block_count();
        run_drag({to(250, 50), to(260, 60), up});
        EXPECT_EQ(result_, DROPEFFECT(DROPEFFECT_COPY)) << p.what;
        EXPECT_EQ(blocks_during, before + p.formats.size()) << p.what;
        EXPECT_EQ(target.received, p.formats) << p.what;
        for (const auto& f : p.formats) EXPECT_TRUE(target.zero_after[f.first]) << p.what;
        EXPECT_TRUE(target.freed_ok) << p.what;
        target.Revoke();
    }
    EXPECT_EQ(guard.leaks(), "");
}

TEST_F(drag_fixture, a_canvas_answering_move_gets_moves_the_drop_with_the_text_and_the_leave) {
    // The canvas tells its parent what happens, as the image canvas does:
    // 2036 with the point while moving, 2035 on leaving, 2034 with the
    // dropped text's address.
    class canvas_target : public COleDropTarget {
    public:
        explicit canvas_target(HWND parent) : parent_(parent) {}
        DROPEFFECT OnDragEnter(CWnd* w, COleDataObject* d, DWORD k, CPoint p) override { return OnDragOver(w, d, k, p); }
        DROPEFFECT OnDragOver(CWnd*, COleDataObject* data, DWORD, CPoint p) override {
            if (!data->IsDataAvailable(CF_TEXT)) return DROPEFFECT_NONE;
            SendMessage(parent_, 2036, 0, MAKELPARAM(p.x, p.y));
            return DROPEFFECT_MOVE;
        }
        void OnDragLeave(CWnd*) override { SendMessage(parent_, 2035, 0, 0); }
        BOOL OnDrop(CWnd*, COleDataObject* data, DROPEFFECT, CPoint p) override {
            HGLOBAL h = data->GetGlobalData(CF_TEXT);
            const char* text = static_cast<const char*>(GlobalLock(h));
            GlobalUnlock(h);
            intptr_t words[3] = {p.x, p.y, reinterpret_cast<intptr_t>(text)};
            SendMessage(parent_, 2034, 0, reinterpret_cast<LPARAM>(words));
            return TRUE;
        }

    private:
        HWND parent_;
    };
    canvas_target canvas(main_);
    ASSERT_TRUE(canvas.Register(CWnd::FromHandle(cell_)));
    std::string text_read;
    port::test::message_spy mouse(HWND(), {WM_MOUSEMOVE, WM_LBUTTONUP});
    port::test::message_spy spy(main_, {2034, 2035, 2036}, [&](const port::test::message_spy::record& r) {
        if (r.message == 2034) text_read = reinterpret_cast<const char*>(reinterpret_cast<const intptr_t*>(r.l)[2]);
    });
    recording_source feedback;
    drag_ = [&] {
        COleDataSource source;
        source.CacheGlobalData(CF_TEXT, block_of(text_bytes("1234", 10)));
        return source.DoDragDrop(DROPEFFECT_COPY, nullptr, &feedback);
    };
    // Over the canvas, off it to the other cell, back, and released there.
    run_drag({to(250, 50), to(260, 60), to(250, 250), to(270, 70), up});
    std::vector<UINT> seen = spy.messages();
    ASSERT_EQ(seen, std::vector<UINT>({2036, 2036, 2035, 2036, 2034}));
    auto records = spy.records();
    EXPECT_EQ(records[0].l, MAKELPARAM(50, 40));
    EXPECT_EQ(records[1].l, MAKELPARAM(60, 50));
    EXPECT_EQ(records[3].l, MAKELPARAM(70, 60));
    EXPECT_EQ(text_read, "1234");
    // The two moves before the drag reached the source; nothing of the mouse
    // reached the station's windows while it ran (the drag's own window took it).
    std::vector<HWND> mouse_seen;
    for (const auto& r : mouse.records())
        if (r.hwnd == main_ || r.hwnd == source_ || r.hwnd == cell_ || r.hwnd == other_cell_ || r.hwnd == inner_)
            mouse_seen.push_back(r.hwnd);
    EXPECT_EQ(mouse_seen, std::vector<HWND>({source_, source_}));
    // The source allows only a copy: the drop arrived, nothing was moved.
    EXPECT_EQ(result_, DROPEFFECT(DROPEFFECT_NONE));
    EXPECT_EQ(feedback.feedback, std::vector<DROPEFFECT>({DROPEFFECT_COPY, DROPEFFECT_COPY, DROPEFFECT_NONE,
                                                          DROPEFFECT_COPY}));
    // The default cursors followed the feedback.
    HCURSOR copy = port::res::builtin_cursor(port::res::drag_copy_cursor), no = port::res::builtin_cursor(IDC_NO);
    EXPECT_EQ(feedback.cursors, std::vector<HCURSOR>({copy, copy, no, copy}));
}

TEST_F(drag_fixture, threshold_cancel_and_nothing_below_end_the_drag_with_none) {
    struct outcome_case {
        const char* what;
        POINT start;
        std::vector<step> steps;
        DROPEFFECT result;
        std::vector<DROPEFFECT> feedback;
        std::vector<std::string> calls;
    };
    std::vector<outcome_case> cases = {
        {"released inside the threshold", {52, 52}, {to(55, 55), up}, DROPEFFECT_NONE, {}, {}},
        {"Esc over the target", {60, 60}, {to(250, 50), key(VK_ESCAPE, true), key(VK_ESCAPE, false), to(255, 55), up},
         DROPEFFECT_NONE, {DROPEFFECT_COPY}, {"enter 50,40", "leave"}},
        {"dropped over no target", {60, 60}, {to(150, 250), to(600, 600), up}, DROPEFFECT_NONE,
         {DROPEFFECT_NONE, DROPEFFECT_NONE}, {}},
        {"held still for the delay, then dropped over the target", {60, 60},
         {to(61, 61), idle, idle, idle, idle, to(250, 50), up}, DROPEFFECT_COPY, {DROPEFFECT_NONE, DROPEFFECT_COPY},
         {"enter 50,40", "drop 50,40 effect 1"}},
    };
    for (const outcome_case& c : cases) {
        recording_target target(DROPEFFECT_COPY);
        ASSERT_TRUE(target.Register(CWnd::FromHandle(cell_)));
        recording_source feedback;
        drag_ = [&] { return drag_text(&feedback); };
        run_drag(c.steps, c.start);
        EXPECT_EQ(result_, c.result) << c.what;
        EXPECT_EQ(feedback.feedback, c.feedback) << c.what;
        EXPECT_EQ(target.calls, c.calls) << c.what;
        target.Revoke();
    }
}

TEST_F(drag_fixture, the_key_state_reaches_the_target_and_the_source) {
    recording_target target(DROPEFFECT_COPY);
    ASSERT_TRUE(target.Register(CWnd::FromHandle(cell_)));
    recording_source feedback;
    drag_ = [&] { return drag_text(&feedback); };
    run_drag({to(250, 50), key(VK_CONTROL, true), to(255, 55), key(VK_CONTROL, false), up});
    EXPECT_EQ(target.keys_seen, std::vector<DWORD>({MK_LBUTTON, MK_LBUTTON | MK_CONTROL}));
    ASSERT_FALSE(feedback.queries.empty());
    EXPECT_EQ(feedback.queries.back(), DWORD(0)) << "the release asked last, with no button held";
    EXPECT_EQ(result_, DROPEFFECT(DROPEFFECT_COPY));
}

TEST_F(drag_fixture, timers_and_posts_run_during_a_drag_and_a_target_destroyed_by_a_timer_is_not_called_again) {
    port::test::gdi_object_guard guard;
    HWND doomed = make_window(WS_CHILD | WS_VISIBLE, 120, 200, 60, 60, main_, 9);
    auto* target = new recording_target(DROPEFFECT_COPY);
    ASSERT_TRUE(target->Register(CWnd::FromHandle(doomed)));
    std::vector<std::string> calls_when_destroyed;
    int posted = 0;
    on(main_, [&](HWND, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
        if (m == WM_TIMER && w == 7) {
            KillTimer(main_, 7);
            calls_when_destroyed = target->calls;
            DestroyWindow(doomed);
            delete target;  // its registration goes with it
            target = nullptr;
            return 0;
        }
        if (m == WM_USER + 5) {
            ++posted;
            return 0;
        }
        return feed_step(m, w);
    });
    recording_source feedback;
    drag_ = [&] {
        PostMessage(main_, WM_USER + 5, 0, 0);
        SetTimer(main_, 7, 120, nullptr);
        return drag_text(&feedback);
    };
    run_drag({to(130, 210), to(135, 215), to(140, 220), up});
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(calls_when_destroyed, std::vector<std::string>({"enter 10,10", "over 15,15"}));
    EXPECT_EQ(target, nullptr);
    EXPECT_EQ(result_, DROPEFFECT(DROPEFFECT_NONE));
    EXPECT_EQ(feedback.feedback.back(), DROPEFFECT(DROPEFFECT_NONE)) << "over the main window, which has no target";
    EXPECT_EQ(guard.leaks(), "");
}

TEST_F(drag_fixture, registrations_and_drags_that_are_refused) {
    port_log_capture log;
    recording_target target(DROPEFFECT_COPY), second(DROPEFFECT_COPY);
    HWND gone = make_window(WS_CHILD, 0, 0, 10, 10, main_, 8);
    CWnd* gone_object = CWnd::FromHandle(gone);
    DestroyWindow(gone);
    EXPECT_FALSE(target.Register(gone_object)) << "a destroyed window";
    EXPECT_FALSE(target.Register(nullptr));
    ASSERT_TRUE(target.Register(CWnd::FromHandle(cell_)));
    EXPECT_FALSE(second.Register(CWnd::FromHandle(cell_))) << "a window with a target";
    EXPECT_FALSE(target.Register(CWnd::FromHandle(other_cell_))) << "a target serving a live window";
    // A window made again registers again.
    HWND again = make_window(WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, main_, 8);
    HWND cell = cell_;
    DestroyWindow(cell);
    EXPECT_TRUE(target.Register(CWnd::FromHandle(again)));
    EXPECT_TRUE(second.Register(CWnd::FromHandle(other_cell_)));
    // A drag asked for while one runs does not begin.
    DROPEFFECT inner = 0xFFFF;
    second.Revoke();
    class nesting_target : public recording_target {
    public:
        nesting_target(DROPEFFECT* inner) : recording_target(DROPEFFECT_COPY), inner_(inner) {}
        DROPEFFECT OnDragEnter(CWnd* w, COleDataObject* d, DWORD k, CPoint p) override {
            COleDataSource nested;
            nested.CacheGlobalData(CF_TEXT, block_of(text_bytes("9", 2)));
            *inner_ = nested.DoDragDrop(DROPEFFECT_COPY);
            return recording_target::OnDragEnter(w, d, k, p);
        }
        DROPEFFECT* inner_;
    } nesting(&inner);
    ASSERT_TRUE(nesting.Register(CWnd::FromHandle(other_cell_)));
    drag_ = [&] { return drag_text(nullptr); };
    run_drag({to(250, 250), to(255, 255), up});
    EXPECT_EQ(inner, DROPEFFECT(DROPEFFECT_NONE));
    EXPECT_EQ(result_, DROPEFFECT(DROPEFFECT_COPY));
    EXPECT_EQ(log.count("port::drag_and_drop: a drag runs already"), 1);
    // A block another holder has is not cached.
    COleDataSource holder, other;
    HGLOBAL b = block_of(text_bytes("x", 2));
    holder.CacheGlobalData(CF_TEXT, b);
    other.CacheGlobalData(CF_TEXT, b);
    EXPECT_EQ(log.count("COleDataSource::CacheGlobalData: block"), 1);
    EXPECT_EQ(GlobalFree(b), b) << "the data source holds it";
}

// A data source whose destruction the test sees.
class watched_source : public COleDataSource {
public:
    explicit watched_source(bool* gone) : gone_(gone) {}
    ~watched_source() override { *gone_ = true; }

private:
    bool* gone_;
};

TEST(ole_clipboard, a_canvas_copy_goes_to_the_clipboard_bottom_up_with_its_data_source) {
    port::test::display display;
    port::test::gdi_object_guard guard;
    // A top-down canvas of 3 x 2: the top row red, the bottom row blue.
    BITMAPINFO top_down{};
    top_down.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 3, -2, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP canvas = CreateDIBSection(nullptr, &top_down, DIB_RGB_COLORS, &bits, HANDLE(), 0);
    ASSERT_TRUE(canvas);
    auto* px = static_cast<uint32_t*>(bits);
    for (int x = 0; x < 3; ++x) px[x] = 0xFF0000, px[3 + x] = 0x0000FF;
    // The copy as the export does it: a bottom-up 24-bit header and its rows
    // in one block.
    BITMAPINFOHEADER h{sizeof(BITMAPINFOHEADER), 3, 2, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    size_t stride = 12;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof h + stride * 2);
    auto* p = static_cast<uint8_t*>(GlobalLock(block));
    std::memcpy(p, &h, sizeof h);
    HDC dc = GetDC(HWND());
    EXPECT_EQ(GetDIBits(dc, canvas, 0, 2, p + sizeof h, reinterpret_cast<BITMAPINFO*>(p), DIB_RGB_COLORS), 2);
    ReleaseDC(HWND(), dc);
    GlobalUnlock(block);
    DeleteObject(canvas);

    bool gone = false;
    auto* source = new watched_source(&gone);
    source->CacheGlobalData(CF_DIB, block);
    source->SetClipboard();
    ASSERT_TRUE(OpenClipboard(HWND()));
    HGLOBAL held = GetClipboardData(CF_DIB);
    EXPECT_EQ(held, block);
    const auto* q = static_cast<const uint8_t*>(GlobalLock(held));
    BITMAPINFOHEADER got;
    std::memcpy(&got, q, sizeof got);
    EXPECT_EQ(got.biHeight, 2) << "bottom-up, positive height";
    // The first row in the block is the canvas's bottom one (blue), then red.
    EXPECT_EQ(q[sizeof got + 0], 0xFF);
    EXPECT_EQ(q[sizeof got + 2], 0x00);
    EXPECT_EQ(q[sizeof got + stride + 2], 0xFF);
    GlobalUnlock(held);
    EXPECT_FALSE(gone);
    EXPECT_TRUE(EmptyClipboard());
    EXPECT_TRUE(gone) << "emptying deleted the data source";
    EXPECT_EQ(GlobalSize(block), 0u) << "and freed its block";
    CloseClipboard();
    EXPECT_EQ(guard.leaks(), "");
}

TEST(ole_clipboard, a_data_source_deleted_after_set_clipboard_is_not_freed_twice) {
    port::test::display display;
    port::test::gdi_object_guard guard;
    bool gone = false;
    auto* source = new watched_source(&gone);
    HGLOBAL text = block_of(text_bytes("tmpl", 5));
    source->CacheGlobalData(CF_TEXT, text);
    source->SetClipboard();
    delete source;  // as the chooser does
    EXPECT_TRUE(gone);
    ASSERT_TRUE(OpenClipboard(HWND()));
    EXPECT_EQ(GetClipboardData(CF_TEXT), text) << "the text stays on the clipboard";
    EXPECT_TRUE(EmptyClipboard());
    CloseClipboard();
    EXPECT_EQ(guard.leaks(), "");
}

TEST(ole_clipboard, a_data_source_frees_what_it_caches_when_emptied_replaced_or_destroyed) {
    port::test::gdi_object_guard guard;
    {
        COleDataSource source;
        HGLOBAL first = block_of(text_bytes("a", 2));
        source.CacheGlobalData(CF_TEXT, first);
        source.CacheGlobalData(CF_TEXT, block_of(text_bytes("b", 2)));
        EXPECT_EQ(GlobalSize(first), 0u) << "replaced";
        source.Empty();
        EXPECT_EQ(guard.leaks(), "");
        source.CacheGlobalData(CF_DIB, block_of(text_bytes("c", 2)));
    }
    EXPECT_EQ(guard.leaks(), "");
}

}  // namespace
