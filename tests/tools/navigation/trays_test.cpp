// The series tray and its thumbnail list over the program's controller and
// real widgets and list views: the fill's labels, drag texts and middle
// images, the drop that swaps a series into a box (and the drops that
// change nothing), the load timer's budget, the thumbnails' fallbacks and
// the item ids. Thumbnails are flat bitmaps of a grey the test chooses.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "markup/captions/caption_text.h"
#include "port/core/clock.h"
#include "tests/markup/templates/hpgl_writer.h"
#include "tests/support/log_capture.h"
#include "tests/tools/navigation/navigation_fixture.h"
#include "tools/modes/thumbnail_cache.h"
#include "tools/navigation/image_tray_dialog.h"
#include "tools/navigation/series_tray.h"

namespace navigation_test {
namespace {

using namespace port::win;

// A flat bitmap of the grey the image's object ref gives; refs in failing
// make none.
struct flat_thumbnails {
    // Object refs whose thumbnail cannot be made; made counts the successes only. With a clock
    // set, each attempt moves it on by cost_ms, which lets a test play slow pixel work without
    // waiting.
    std::set<long> failing;
    int made = 0;
    port::fake_clock* clock = nullptr;
    uint64_t cost_ms = 0;

    // The values run from 20 to 210, so no thumbnail is as black as its frame, and neighbouring
    // refs differ by 10: 70001 gives 30, 70002 gives 40, 70003 gives 50.
    static BYTE grey_of(image_tree_class& image) {
        return static_cast<BYTE>(image.get_long_attribute(wk::object.object_ref) % 20 * 10 + 20);
    }
    // Both hooks are global and make keeps this object's address, so remove() has to run before
    // the object goes; the fixture's TearDown does that.
    void install() {
        thumbnail_hooks& h = get_thumbnail_hooks();
        h.make = [this](const image_tree_ref& image, int32_t w, int32_t h, HBITMAP& out, HPALETTE& palette) {
            // The time passes before the failure check, so a failed attempt costs as much as a
            // good one.
            if (clock) clock->advance(cost_ms);
            if (failing.count(image->get_long_attribute(wk::object.object_ref))) return -1;
            ++made;
            HDC screen = GetDC(HWND());
            HDC dc = CreateCompatibleDC(screen);
            // Only half the height asked for is filled, so the frame has to leave black above and
            // below; the fallback test looks for that.
            out = CreateCompatibleBitmap(screen, w, h / 2);
            ReleaseDC(HWND(), screen);
            const BYTE g = grey_of(*image);
            HBRUSH brush = CreateSolidBrush(RGB(g, g, g));
            HGDIOBJ old = SelectObject(dc, out);
            const RECT r{0, 0, w, h / 2};
            FillRect(dc, &r, brush);
            // GDI lets a bitmap be selected into one device context at a time, so it is taken out
            // here before the caller gets it to frame or delete.
            SelectObject(dc, old);
            DeleteObject(brush);
            DeleteDC(dc);
            palette = HPALETTE();
            return 0;
        };
        // Copies the source in its own size at (x, y) onto a black bitmap of w x h. The source
        // stays the caller's, while out is a new bitmap, so a cached thumbnail can be framed many
        // times.
        h.frame = [](HBITMAP source, HBITMAP& out, int32_t x, int32_t y, int32_t w, int32_t h) {
            HDC screen = GetDC(HWND());
            HDC src = CreateCompatibleDC(screen), dst = CreateCompatibleDC(screen);
            out = CreateCompatibleBitmap(screen, w, h);
            ReleaseDC(HWND(), screen);
            HGDIOBJ a = SelectObject(src, source), b = SelectObject(dst, out);
            PatBlt(dst, 0, 0, w, h, BLACKNESS);
            BITMAP info{};
            GetObject(source, sizeof(info), &info);
            BitBlt(dst, x, y, info.bmWidth, info.bmHeight, src, 0, 0, SRCCOPY);
            SelectObject(src, a);
            SelectObject(dst, b);
            DeleteDC(src);
            DeleteDC(dst);
            return 0;
        };
    }
    // Puts back the hooks as they start out, which also drops a captions hook a test has set on
    // its own variables.
    static void remove() { get_thumbnail_hooks() = thumbnail_hooks(); }
};

// The grey at (x, y) of a bitmap.
BYTE grey_at(HBITMAP bitmap, int x, int y) {
    // A null device context gives a memory context that matches the screen. The red channel is
    // enough, as a grey has three equal ones.
    HDC dc = CreateCompatibleDC(HDC());
    HGDIOBJ old = SelectObject(dc, bitmap);
    const COLORREF c = GetPixel(dc, x, y);
    SelectObject(dc, old);
    DeleteDC(dc);
    return GetRValue(c);
}

// Adds the flat thumbnails to the navigation fixture, and for the tests that ask for it a series
// tray over study cell 0 of screen 0.
class Trays : public navigation_test {
protected:
    void SetUp() override {
        navigation_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        thumbnails_.install();
    }
    // The window goes first, while the controller, the study cells and the parent are still there.
    // The cache is emptied because the tests use the same UIDs again, and a thumbnail kept from
    // one would spare the next its pixel work.
    void TearDown() override {
        if (tray_ && tray_->m_hWnd) tray_->DestroyWindow();
        tray_ = nullptr;
        the_thumbnail_bitmap_cache().clear();
        flat_thumbnails::remove();
        navigation_test::TearDown();
    }
    // The study of series of the sizes given on two series cells, each
    // image with a UID; the tray of its study cell, filled.
    // Every image of the study gets a UID, the thumbnails' key.
    void with_uids() {
        for (int32_t s = 0; s < a_->get_number_of_children(); ++s)
            for (int32_t i = 0; i < a_->child_at(s)->get_number_of_children(); ++i) {
                auto* image = static_cast<image_tree_class*>(a_->child_at(s)->child_at(i));
                // The object ref makes the UID unique within the study: image 2 of series 701 has
                // ref 70102 and so the UID 1.2.70102.
                image->set_attribute(wk::object.sop_instance_uid,
                                     ("1.2." + std::to_string(image->get_long_attribute(wk::object.object_ref))).c_str());
            }
    }
    void tray_of(const std::vector<int>& sizes) {
        scene(1, 1, sizes, 1, 2);
        with_uids();
        study_screen_position p;
        p.screen = 0;
        // A click on an entry swaps its series in only when the slot has one cell, so the tray
        // starts in that state; the click test turns it off.
        p.one_cell = 1;
        study_widget(0, 0)->set_screen_position(p);
        tray_ = new series_tray_dialog_class(study_widget(0, 0), 50, 240);
        tray_->screen_number = 0;
        ASSERT_TRUE(tray_->Create(SERIES_TRAY_TEMPLATE, port::afx::CWnd::FromHandle(parent_)));
        int32_t n = 0;
        // The fill hands back the number of entries it made, which has to be one per series of the
        // study.
        ASSERT_EQ(tray_->intialize_series_tray(n), 0);
        EXPECT_EQ(n, static_cast<int32_t>(sizes.size()));
    }
    // Entries by their position in the study.
    std::map<int32_t, image_tray_item_ref> by_position() {
        // Keyed by position, so two entries with the same position would leave the map short,
        // which the caller's size check notices.
        std::map<int32_t, image_tray_item_ref> out;
        for (const image_tray_item_ref& i : tray_->get_image_tray().get_items()) out[i->position] = i;
        return out;
    }
    // The series ref each element of the study view shows, in order.
    std::string order() {
        // Read from the study view and not from the study's tree, because a drop rearranges only
        // the views. Untouched, three series give "700 701 702".
        std::string out;
        for (const auto& v : study_widget(0, 0)->get_study_view()->get_children())
            out += (out.empty() ? "" : " ") +
                   std::to_string(static_cast<series_tree_class*>(v->get_model().get())->get_series_ref());
        return out;
    }

    flat_thumbnails thumbnails_;
    series_tray_dialog_class* tray_ = nullptr;
};

// The label counts the series from 1 and the drag text from 0: the first entry starts with "1 : "
// and carries "71,0", the study ref and the position that drop_on_cell reads back.
TEST_P(Trays, a_study_gives_one_entry_per_series_with_its_middle_image) {
    tray_of({1, 4, 1, 1, 5, 1, 1});
    const auto entries = by_position();
    ASSERT_EQ(entries.size(), 7u);
    std::set<int32_t> ids;
    int loaded = 0;
    for (const auto& [position, item] : entries) {
        const std::string label = item->label.c_str();
        EXPECT_EQ(label.rfind(std::to_string(position + 1) + " : ", 0), 0u) << label;
        EXPECT_EQ(std::string(item->drag_text.c_str()), "71," + std::to_string(position));
        loaded += item->loaded;
        ids.insert(item->item_id);
    }
    EXPECT_EQ(ids.size(), 7u) << "ids are unique";
    // Only the entries in sight are drawn at once; the timer does the rest.
    EXPECT_EQ(thumbnails_.made, loaded);
    // Seven entries do not fit in sight, so the fill must leave some to the timer; equal counts
    // here would mean that it had drawn them all at once.
    EXPECT_LT(loaded, 7);
    // 4 images show the third, 5 the third.
    EXPECT_EQ(entries.at(1)->image->get_long_attribute(wk::object.object_ref), 70102);
    EXPECT_EQ(entries.at(4)->image->get_long_attribute(wk::object.object_ref), 70402);
    EXPECT_EQ(std::string(entries.at(4)->key_text.c_str()), "71-4");
    // The slider's sizes, and the last one kept in the window data.
    struct row {
        // Each slider step adds a quarter of the tray's base size: 240 gives 60, 120 and 180. The
        // last check uses the same rule with 420, where step 2 is 420 x 3 / 4 = 315.
        int32_t p, size;
    } rows[] = {{0, 60}, {1, 120}, {2, 180}};
    for (const row& r : rows) {
        tray_->set_slider_position(r.p);
        EXPECT_EQ(tray_->get_image_tray().get_thumbnail_size(), r.size) << r.p;
        EXPECT_EQ(std::string(tray_->window_data.c_str()), std::to_string(r.p));
    }
    EXPECT_EQ(tray_thumbnail_size(2, 420), 315);
}

TEST_P(Trays, a_drop_swaps_the_series_into_the_box_and_bad_drops_change_nothing) {
    tray_of({1, 1, 1, 1, 1, 1, 1});
    const std::string before = order();
    // Every tray and tool hears every drop on a cell: a text of another
    // study, tray or tool is passed over quietly; this tray's own bad texts
    // are refused with their lines.
    struct row {
        // A null line stands for a text that is passed over with result 0 and without an error in
        // the log. "71,99" reads as a position and fails only at the lookup, while "71,x" and
        // "71,-1" are refused as tokens.
        const char* text;
        const char* line;
        int result;
    } refused[] = {
        {"72,1", nullptr, 0},
        {"", nullptr, 0},
        {"x,1", nullptr, 0},
        {"<element uid=\"1.2\"/>", nullptr, 0},
        {"71", "invalid series view token", -1},
        {"71,x", "invalid series view token", -1},
        {"71,99", "get_series_by_position failed", -1},
        {"71,-1", "invalid series view token", -1},
    };
    for (const row& r : refused) {
        // The capture is new for each row and the records are cleared, so a line or a message of
        // one text cannot count for the next.
        rq_log_capture cap;
        sent_.clear();
        calls_.clear();
        EXPECT_EQ(tray_->drop_on_cell(uid(0), r.text), r.result) << r.text;
        if (r.line)
            EXPECT_TRUE(rq_logged(cap, 'E', r.line)) << r.text;
        else
            EXPECT_FALSE(rq_logged(cap, 'E', "")) << r.text;
        EXPECT_EQ(order(), before) << r.text;
        EXPECT_TRUE(sent_.empty()) << r.text;
        EXPECT_TRUE(calls_.empty()) << r.text;
    }
    // A text past the block is cut, never read past it.
    EXPECT_EQ(tray_->drop_on_cell(uid(0), std::string(400, '7').c_str()), 0);
    EXPECT_EQ(tray_->drop_on_cell(999999, "71,5"), -1) << "an unknown cell";
    sent_.clear();
    // Cell 1 shows series 701 at position 1. The drop exchanges it with the series at position 5,
    // so 705 and 701 change places and the other five keep theirs.
    EXPECT_EQ(tray_->drop_on_cell(uid(1), "71,5"), 0);
    EXPECT_EQ(order(), "700 705 702 703 704 701 706");
    EXPECT_EQ(calls_, std::vector<std::string>{"study 0.0"});
    EXPECT_EQ(sent_, (std::vector<std::string>{"1193 0 0", "1222 0 0"}));
    // A failed redisplay still ends the bracket.
    get_navigate_display_hooks().redisplay_widget_study = [](const widget_study_ref&) { return -1; };
    // Only the messages of the failing drop may be left in sent_, so that its closing 1222 is not
    // mistaken for the one of the drop before.
    sent_.clear();
    EXPECT_EQ(tray_->drop_on_cell(uid(0), "71,6"), -1);
    EXPECT_EQ(sent_, (std::vector<std::string>{"1193 0 0", "1222 0 0"}));
}

TEST_P(Trays, a_click_is_a_drop_on_the_slots_first_cell_only_in_one_cell_slots) {
    tray_of({1, 1, 1});
    // The slot's first cell shows position 0, so 702 and 700 change places.
    EXPECT_EQ(tray_->OnImageTrayItemClick("71,2"), 0);
    EXPECT_EQ(order(), "702 701 700");
    // The position is read into a copy, so it has to be set again for the change of one_cell to
    // reach the study cell.
    study_screen_position p = study_widget(0, 0)->get_screen_position();
    p.one_cell = 0;
    study_widget(0, 0)->set_screen_position(p);
    EXPECT_EQ(tray_->OnImageTrayItemClick("71,1"), 0);
    EXPECT_EQ(order(), "702 701 700") << "only re-marked";
}

TEST_P(Trays, the_timer_loads_within_a_hundred_ms_a_tick_and_none_while_cine_plays) {
    scene(1, 1, {10}, 1, 1);
    with_uids();
    image_tray_class list;
    // An empty rectangle keeps the entries out of sight, so nothing but load_tick is expected to
    // load them and the counts below depend on the budget alone.
    ASSERT_TRUE(list.Create(WS_CHILD | LVS_ICON, RECT{0, 0, 0, 0}, port::afx::CWnd::FromHandle(parent_), 1073));
    ASSERT_EQ(list.initialize_image_tray(60), 0);
    series_tree_ref series;
    ASSERT_EQ(a_->get_series_by_position(series, 0), 0);
    for (int32_t i = 0; i < series->get_number_of_children(); ++i)
        ASSERT_EQ(list.add_image_from_tray(image_tree_ref(static_cast<image_tree_class*>(series->child_at(i))), "x", "",
                                           nullptr, 0, nullptr, 0),
                  0);
    // The clock is declared before the override that points to it and so outlives it, as locals
    // are destroyed in reverse order.
    port::fake_clock clock;
    port::clock_override in_force(&clock);
    thumbnails_.clock = &clock;
    thumbnails_.cost_ms = 30;
    auto loaded = [&] {
        int n = 0;
        for (const image_tray_item_ref& i : list.get_items()) n += i->loaded;
        return n;
    };
    cell(0, 0, 0, 0)->set_cine_running(1);
    list.load_tick();
    EXPECT_EQ(loaded(), 0) << "no entry is visible and a cell plays cine";
    cell(0, 0, 0, 0)->set_cine_running(0);
    list.load_tick();
    // The budget is checked after each load: three loads take 90 ms and leave room for another,
    // the fourth brings 120 ms and ends the tick. The next tick starts a new budget and loads four
    // more, 8 of the 10.
    EXPECT_EQ(loaded(), 4) << "the fourth 30 ms step reaches 100 ms";
    list.load_tick();
    EXPECT_EQ(loaded(), 8);
    list.DestroyWindow();
}

// The middle image is 70002. When it fails, the one before it stands in (70001, grey 30); when
// 70000 to 70002 all fail, the one after does (70003, grey 50). With none left the result is -1,
// but a bitmap still comes back.
TEST_P(Trays, thumbnails_fall_back_to_the_series_then_show_the_error_face) {
    scene(1, 1, {5}, 1, 1);
    with_uids();
    series_tree_ref series;
    ASSERT_EQ(a_->get_series_by_position(series, 0), 0);
    image_tree_ref middle;
    ASSERT_EQ(series->get_image_by_position(middle, 2), 0);
    image_tray_class list;
    ASSERT_EQ(list.initialize_image_tray(60), 0);
    struct row {
        std::set<long> failing;
        int rc;
        BYTE grey;  // at the centre
    } rows[] = {
        {{}, 0, 40},
        {{70002}, 0, 30},
        {{70002, 70001, 70000}, 0, 50},
        {{70000, 70001, 70002, 70003, 70004}, -1, 0},
    };
    for (const row& r : rows) {
        // Without this the thumbnail made for the first row would be found in the cache and the
        // failures of the later rows would not be met.
        the_thumbnail_bitmap_cache().clear();
        thumbnails_.failing = r.failing;
        HBITMAP out;
        EXPECT_EQ(list.load_thumbnail(middle, out), r.rc);
        ASSERT_TRUE(out) << "always a face";
        if (r.rc == 0) {
            // Within a 5-bit channel's step.
            EXPECT_NEAR(grey_at(out, 30, 30), r.grey, 8);
        } else {
            // The error face: its text's light grey on black, nothing else.
            int text = 0, other = 0;
            // The outer four pixels are left out, so that the frame's edge does not count as text
            // or as grey.
            for (int y = 4; y < 56; ++y)
                for (int x = 4; x < 56; ++x) {
                    const BYTE g = grey_at(out, x, y);
                    text += g > 150;
                    other += g > 8 && g < 100;
                }
            EXPECT_GT(text, 0) << "the face's text";
            EXPECT_LT(other, text) << "no thumbnail's grey";
        }
        // A half-height picture centred in 60 pixels starts well below row 5, so this point shows
        // the black around it; on the error face it is background.
        EXPECT_EQ(grey_at(out, 30, 5), 0) << "framed, centred";
        DeleteObject(out);
    }
    // A cached thumbnail is framed again without new pixel work.
    thumbnails_.failing.clear();
    HBITMAP a, b;
    // The last row let each image fail and left nothing in the cache for the middle one, so the
    // first call makes it once and the second only frames it.
    const int before = thumbnails_.made;
    ASSERT_EQ(list.get_framed_bitmap(middle, a), 0);
    ASSERT_EQ(list.get_framed_bitmap(middle, b), 0);
    EXPECT_EQ(thumbnails_.made, before + 1);
    DeleteObject(a);
    DeleteObject(b);
}

// A thumbnail is drawn with the image's markup and, while implants are
// shown (state 2251), its implants; an image with neither draws none.
TEST_P(Trays, thumbnails_carry_the_markup_and_the_implants_while_shown) {
    scene(1, 1, {2}, 1, 1);
    with_uids();
    series_tree_ref series;
    ASSERT_EQ(a_->get_series_by_position(series, 0), 0);
    image_tree_ref marked, bare;
    ASSERT_EQ(series->get_image_by_position(marked, 0), 0);
    ASSERT_EQ(series->get_image_by_position(bare, 1), 0);
    norva_ref_ptr<caption_class> markup(new caption_class);
    norva_ref_ptr<caption_text_class> note(new caption_text_class);
    note->set_text_and_position("note", 10, 10, CAPTION_POS_IMAGE_PIXELS, 0);
    markup->add_a_caption(note, -1);
    marked->set_markup_list(markup);
    hpgl_test::template_writer w;
    // A short open line is enough to give the implant something to draw; the reader must report
    // HPGL_READ before it is handed to the overlay.
    w.pen(1).stroke({{800, 400}, {1200, 400}, {1200, 600}});
    norva_ref_ptr<norva_hpgl_class> reader(new norva_hpgl_class());
    ASSERT_EQ(reader->process_string(w.text().data(), static_cast<int32_t>(w.text().size())), HPGL_READ);
    norva_ref_ptr<orthopedic_vector_overlay_class> implant(new orthopedic_vector_overlay_class);
    implant->set_hpgl(reader.get());
    // The implant goes only to the marked image, so the bare one has neither kind of drawing.
    marked->get_implant_overlays().push_back(implant);

    // -1 means that the hook was not called, which is what the bare image expects; 0 would mean a
    // call with an empty list.
    int32_t drawn = -1;
    get_thumbnail_hooks().captions = [&](const image_tree_ref&, caption_class* list, int32_t, int32_t, int32_t,
                                         int32_t, int32_t, int32_t, HBITMAP) {
        drawn = list->get_number_of_captions();
        return 0;
    };
    image_tray_class list;
    const struct {
        image_tree_ref image;
        int32_t implants_shown, drawn;
    } rows[] = {{marked, 0, 1}, {marked, 1, 2}, {bare, 1, -1}};
    // The marked image hands over its one note with implants off and note plus implant with them
    // on. The second row asks for the same image again, so a thumbnail kept from the first must
    // not be served once the state has changed.
    for (const auto& r : rows) {
        ASSERT_EQ(c_->set_state(2251, r.implants_shown), 0);
        drawn = -1;
        HBITMAP out;
        ASSERT_EQ(list.get_framed_bitmap(r.image, out), 0);
        EXPECT_EQ(drawn, r.drawn) << "implants shown " << r.implants_shown;
        DeleteObject(out);
    }
    EXPECT_EQ(markup->get_number_of_captions(), 1) << "the image's own list is left alone";
}

TEST_P(Trays, item_ids_stay_unique_and_restart_with_an_empty_list) {
    scene(1, 1, {2}, 1, 1);
    image_tray_class list;
    ASSERT_TRUE(list.Create(WS_CHILD | LVS_ICON, RECT{0, 0, 50, 50}, port::afx::CWnd::FromHandle(parent_), 1073));
    ASSERT_EQ(list.initialize_image_tray(60), 0);
    series_tree_ref series;
    ASSERT_EQ(a_->get_series_by_position(series, 0), 0);
    image_tree_ref image;
    ASSERT_EQ(series->get_image_by_position(image, 0), 0);
    ASSERT_EQ(list.add_image_from_tray(image, "a", "71,0", nullptr, 0, nullptr, 0), 0);
    // The same image and drag text on purpose: the two entries differ only in label and id, so the
    // id alone has to tell them apart.
    ASSERT_EQ(list.add_image_from_tray(image, "b", "71,0", nullptr, 0, nullptr, 0), 0);
    const int32_t first = list.get_items()[0]->item_id, second = list.get_items()[1]->item_id;
    EXPECT_NE(first, second);
    image_tray_item_ref found;
    EXPECT_EQ(list.find_item_by_id(second, found), 1);
    EXPECT_EQ(std::string(found->label.c_str()), "b");
    // The id leads to the entry and find_list_index to its row; the row is looked up at this
    // moment because removals shift the rows.
    list.remove_item(list.find_list_index(*found));
    EXPECT_EQ(list.find_item_by_id(second, found), 0);
    EXPECT_EQ(list.GetItemCount(), 1);
    list.delete_all_items();
    ASSERT_EQ(list.add_image_from_tray(image, "c", "71,0", nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(list.get_items()[0]->item_id, first) << "the running number starts again";
    // Past 9999 entries of one fill ids of two series would meet (a list
    // without window or image lists, tiny thumbnails: no pixel cost).
    image_tray_class big;
    ASSERT_EQ(big.set_image_list(8, 0), 0);
    for (int i = 0; i < IMAGE_TRAY_MAX_ITEMS; ++i)
        ASSERT_EQ(big.add_image_from_tray(image, "", "", nullptr, 0, nullptr, 1), 0) << i;
    // The entries were added with position 0, where the id is just the running number, so the last
    // one taken has the id of the limit itself. One more is refused with a log line and not given
    // an id that is in use.
    EXPECT_EQ(big.get_items().back()->item_id, IMAGE_TRAY_MAX_ITEMS);
    rq_log_capture cap;
    EXPECT_EQ(big.add_image_from_tray(image, "", "", nullptr, 0, nullptr, 1), -1);
    EXPECT_TRUE(rq_logged(cap, 'E', "no more taken"));
    // The overlays by size.
    struct row {
        // The bitmap pair changes at 120 and at 180, the lower bound belonging to the larger pair;
        // 119 and 179 check the sizes just below.
        int32_t size, viewed, both;
    } rows[] = {{60, 585, 588}, {119, 585, 588}, {120, 586, 589}, {179, 586, 589}, {180, 587, 590}};
    for (const row& r : rows) {
        int32_t v = 0, b = 0;
        image_tray_class::overlay_bitmaps(r.size, v, b);
        EXPECT_EQ(v, r.viewed) << r.size;
        EXPECT_EQ(b, r.both) << r.size;
    }
    list.DestroyWindow();
}

TEST_P(Trays, the_image_tray_removes_the_selected_entries_and_keeps_the_rest_in_order) {
    scene(1, 1, {5}, 1, 1);
    with_uids();
    image_tray_dialog_class dialog;
    ASSERT_TRUE(dialog.Create(IMAGE_TRAY_DIALOG_TEMPLATE, port::afx::CWnd::FromHandle(parent_)));
    image_tray_class& list = dialog.get_image_tray();
    ASSERT_EQ(list.initialize_image_tray(dialog.get_base_size()), 0);
    series_tree_ref series;
    ASSERT_EQ(a_->get_series_by_position(series, 0), 0);
    // Added from the last image to the first, yet the list shows them as 0 to 4 from the top. The
    // order of adding and the order of the rows therefore differ, and the rows are what the
    // selection below counts.
    for (int32_t i = series->get_number_of_children() - 1; i >= 0; --i)
        ASSERT_EQ(list.add_image_from_tray(image_tree_ref(static_cast<image_tree_class*>(series->child_at(i))),
                                           std::to_string(i).c_str(), "", nullptr, i, nullptr, 1),
                  0);
    EXPECT_EQ(list.get_drag_enabled(), 0) << "image tray entries are never dragged";
    // Rows 0, 2 and 3 are not all neighbours, so a removal that did not allow for shifting rows
    // would take a wrong entry; "1" and "4" have to remain.
    for (int i : {0, 2, 3}) list.SetItemState(i, LVIS_SELECTED, LVIS_SELECTED);
    const std::vector<int> kept_images = {list.get_items()[3]->image_index, list.get_items()[1]->image_index};
    // SendMessage returns after the handler has run, so the list can be checked at once.
    dialog.SendMessage(WM_COMMAND, IMAGE_TRAY_DIALOG_REMOVE, 0);
    ASSERT_EQ(list.GetItemCount(), 2);
    EXPECT_EQ(std::string(list.GetItemText(0, 0).GetString()), "1");
    EXPECT_EQ(std::string(list.GetItemText(1, 0).GetString()), "4");
    image_tray_item_ref item;
    ASSERT_TRUE(list.get_item_at(0, item));
    EXPECT_EQ(item->image_index, kept_images[0]) << "the thumbnails stay in place";
    std::vector<image_tree_ref> images;
    list.gather_images(images);
    ASSERT_EQ(images.size(), 2u);
    // The images come in the order of the rows: the entry "1" is first and holds ref 70001.
    EXPECT_EQ(images[0]->get_long_attribute(wk::object.object_ref), 70001);
    // Escape and Enter leave the window; the slider's sizes.
    dialog.SendMessage(WM_COMMAND, IDCANCEL, 0);
    // A dialog's own handling of these two commands would close it, so the tray has to override
    // both for its window to stay.
    dialog.SendMessage(WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(dialog.m_hWnd && IsWindow(dialog.m_hWnd));
    struct row {
        // Steps of 20 here, and set out of order so that each size has to come from the position
        // and not from the one before.
        int32_t p, size;
    } rows[] = {{0, 20}, {2, 60}, {1, 40}};
    for (const row& r : rows) {
        dialog.set_slider_position(r.p);
        EXPECT_EQ(list.get_thumbnail_size(), r.size) << r.p;
    }
    bool closed = false;
    // Closing only tells the owner through on_close and leaves the window standing, so the test
    // has to destroy it itself.
    dialog.on_close = [&closed] { closed = true; };
    dialog.SendMessage(WM_CLOSE, 0, 0);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(IsWindow(dialog.m_hWnd)) << "the mode removes its trays";
    dialog.DestroyWindow();
}

// Each test runs once per database name, six suites' worth of windows and studies being built anew
// for both.
INSTANTIATE_TEST_SUITE_P(Databases, Trays, ::testing::Values("sqlite", "pg"));

}  // namespace
}  // namespace navigation_test
