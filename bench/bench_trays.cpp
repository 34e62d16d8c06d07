// The trays' thumbnail list: filling it with 100 series (placeholders, no
// pixel work) next to 100 bare InsertItem calls on the same list view; a
// cached thumbnail framed again (the cache's look-up and the frame) next to
// the one blit of its pixels that framing stands for. The first thumbnail of
// a CT frame is bench_thumbnail's.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "port/afx/afx.h"
#include "port/controls/list_view.h"
#include "reports/output/bitmap_utilities.h"
#include "study/image_tree.h"
#include "study/series_tree.h"
#include "tools/modes/thumbnail_cache.h"
#include "tools/navigation/image_tray.h"

namespace {

using namespace port::win;
namespace wk = qdz_well_known;

constexpr int k_side = 120;

// 100 one-image series, each image with its own UID.
struct study_images {
    // Keeps a reference to each series as well as to its image, so the parents live as long as the
    // images.
    std::vector<series_tree_ref> series;
    std::vector<image_tree_ref> images;
    study_images() {
        for (int k = 0; k < 100; ++k) {
            qdz_object_class s_row, i_row;
            s_row.set_attribute(wk::series.modality, "CT");
            series_tree_ref s(new series_tree_class(s_row));
            s->set_view_position(k);
            i_row.set_attribute(wk::object.sop_instance_uid, ("1.2.3." + std::to_string(k)).c_str());
            image_tree_ref i(new image_tree_class(i_row));
            s->add_child_to_tail(i);
            series.push_back(s);
            images.push_back(i);
        }
    }
};

study_images& shared() {
    static study_images s;
    return s;
}

// Returns a new bitmap, filled with white, that the caller must delete.
HBITMAP grey_bitmap(int w, int h) {
    HDC screen = GetDC(HWND());
    // Made from the screen's DC, because a new memory DC holds a monochrome bitmap and anything
    // made compatible with it would be monochrome too.
    HBITMAP b = CreateCompatibleBitmap(screen, w, h);
    ReleaseDC(HWND(), screen);
    HDC dc = CreateCompatibleDC(HDC());
    HGDIOBJ old = SelectObject(dc, b);
    PatBlt(dc, 0, 0, w, h, WHITENESS);
    SelectObject(dc, old);
    DeleteDC(dc);
    return b;
}

// Sets the hooks in the shared object, where they stay after the benchmark ends; a second call
// puts the same functions back.
void install_hooks() {
    thumbnail_hooks& h = get_thumbnail_hooks();
    // Ignores the image and returns a blank bitmap of three quarters the height, 120 by 90 for a
    // side of 120, with an empty palette. No pixels are read or scaled.
    h.make = [](const image_tree_ref&, int32_t w, int32_t hh, HBITMAP& out, HPALETTE& palette) {
        out = grey_bitmap(w, hh * 3 / 4);
        palette = HPALETTE();
        return 0;
    };
    h.frame = [](HBITMAP source, HBITMAP& out, int32_t x, int32_t y, int32_t w, int32_t hh) {
        return frame_bitmap(source, 0, out, x, y, w, hh);
    };
}

void BM_fill_tray_of_100_series(benchmark::State& state) {
    install_hooks();
    study_images& s = shared();
    image_tray_class list;
    list.Create(WS_POPUP | LVS_ICON, RECT{0, 0, 300, 600}, nullptr, 1073);
    for (auto _ : state) {
        // The image lists' set-up (marks, overlays) is the tray's, not the fill's.
        state.PauseTiming();
        list.initialize_image_tray(k_side);
        state.ResumeTiming();
        for (int k = 0; k < 100; ++k)
            list.add_image_from_tray(s.images[k], "1 : series", "1,0", nullptr, k, nullptr, 0);
        benchmark::DoNotOptimize(list.item_count());
    }
    list.DestroyWindow();
}
BENCHMARK(BM_fill_tray_of_100_series)->Unit(benchmark::kMicrosecond);

void BM_insert_100_items(benchmark::State& state) {
    port::afx::CListCtrl list;
    list.Create(WS_POPUP | LVS_ICON, RECT{0, 0, 300, 600}, nullptr, 1073);
    for (auto _ : state) {
        // Without this the list would grow by 100 items a pass. Unlike the tray's set-up above, it
        // is inside the timed part.
        list.DeleteAllItems();
        for (int k = 0; k < 100; ++k) list.InsertItem(0, "1 : series", 0);
        benchmark::DoNotOptimize(list.GetItemCount());
    }
    list.DestroyWindow();
}
BENCHMARK(BM_insert_100_items)->Unit(benchmark::kMicrosecond);

void BM_reframe_cached_thumbnail(benchmark::State& state) {
    install_hooks();
    image_tray_class list;
    list.set_image_list(k_side, 0);
    HBITMAP out;
    // This first call, outside the loop, has the thumbnail made and cached, so the loop times only
    // the look-up and the frame.
    list.get_framed_bitmap(shared().images[0], out);
    DeleteObject(out);
    for (auto _ : state) {
        list.get_framed_bitmap(shared().images[0], out);
        // The framed bitmap belongs to the caller; left undeleted, one would pile up with each
        // pass.
        DeleteObject(out);
    }
    // Empties the shared cache, so that no thumbnail is carried over to a later benchmark.
    the_thumbnail_bitmap_cache().clear();
}
BENCHMARK(BM_reframe_cached_thumbnail)->Unit(benchmark::kMicrosecond);

void BM_one_blit_of_a_thumbnail(benchmark::State& state) {
    HBITMAP source = grey_bitmap(k_side, k_side * 3 / 4);
    HDC screen = GetDC(HWND());
    HDC src = CreateCompatibleDC(screen), dst = CreateCompatibleDC(screen);
    for (auto _ : state) {
        // The target is made and deleted within the loop, as each framing also hands out a new
        // bitmap.
        HBITMAP out = CreateCompatibleBitmap(screen, k_side, k_side);
        HGDIOBJ a = SelectObject(src, source), b = SelectObject(dst, out);
        // The 90 rows start at 120 / 8 = 15, which leaves 15 rows below and centres the picture in
        // the square.
        BitBlt(dst, 0, k_side / 8, k_side, k_side * 3 / 4, src, 0, 0, SRCCOPY);
        // Both bitmaps leave their DCs before the deletion, since a bitmap that is still selected
        // cannot be deleted.
        SelectObject(src, a);
        SelectObject(dst, b);
        DeleteObject(out);
    }
    ReleaseDC(HWND(), screen);
    DeleteDC(src);
    DeleteDC(dst);
    DeleteObject(source);
}
BENCHMARK(BM_one_blit_of_a_thumbnail)->Unit(benchmark::kMicrosecond);

}  // namespace
