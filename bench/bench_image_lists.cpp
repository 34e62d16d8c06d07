// Image lists and the list view: an icon view of 100 thumbnails of
// 140 x 140 with overlays painted, next to 100 masked blits (SRCAND then
// SRCPAINT) of the same pictures; SortItems over 10,000 items next to
// std::sort of their lParams through the same callback; one masked Draw of
// 70 x 70 next to the two blits it stands for.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "port/controls/controls.h"
#include "port/controls/image_list.h"
#include "port/controls/list_view.h"

namespace {

using namespace port::win;

// Pictures of side x side: a grey square per picture with a cyan corner
// (masked), and an overlay picture of a small dot.
struct pictures {
    // Holds count + 1 images: the pictures at 0 to count - 1 and the overlay dot at index count.
    HIMAGELIST list;
    HBITMAP colour, mask;  // the 100 pictures as the blits take them
    int side;
    // Paints one long strip on a cyan ground, derives the colour and mask pair from it, then hands
    // the strip to the image list, so both drawing paths show the same pictures. With side 140 and
    // count 100 the strip is 14,140 wide, and picture 3 is a grey square from x 437 to 560 and y
    // 17 to 140.
    pictures(int side_, int count) : side(side_) {
        list = ImageList_Create(side, side, ILC_COLOR24 | ILC_MASK, count + 1, 8);
        HDC screen = GetDC(HWND());
        HBITMAP strip = CreateCompatibleBitmap(screen, side * (count + 1), side);
        colour = CreateCompatibleBitmap(screen, side * count, side);
        mask = CreateCompatibleBitmap(screen, side * count, side);
        ReleaseDC(HWND(), screen);
        HDC dc = CreateCompatibleDC(HDC());
        HGDIOBJ old = SelectObject(dc, strip);
        HBRUSH cyan = CreateSolidBrush(RGB(0, 255, 255));
        RECT all{0, 0, side * (count + 1), side};
        FillRect(dc, &all, cyan);
        for (int k = 0; k < count; ++k) {
            // Each picture gets its own grey, picture 99 being 198. The step of 2 fits a byte up
            // to picture 127 (254), so a larger count needs another formula.
            HBRUSH grey = CreateSolidBrush(RGB(k * 2, k * 2, k * 2));
            // Leaves the left and top eighth of the cell cyan, 17 pixels for a side of 140, which
            // becomes the masked part.
            RECT r{k * side + side / 8, side / 8, (k + 1) * side, side};
            FillRect(dc, &r, grey);
            DeleteObject(grey);
        }
        HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
        RECT dot{count * side + 2, 2, count * side + 12, 12};
        FillRect(dc, &dot, red);
        DeleteObject(red);
        // The blits' own pair: colour with black where masked, mask white there.
        HDC c = CreateCompatibleDC(HDC()), m = CreateCompatibleDC(HDC());
        // The previous objects are kept so that both bitmaps can be selected out again before the
        // contexts go; the benchmarks later select the same bitmaps into contexts of their own.
        HGDIOBJ oc = SelectObject(c, colour), om = SelectObject(m, mask);
        RECT pics{0, 0, side * count, side};
        FillRect(c, &pics, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        FillRect(m, &pics, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        for (int k = 0; k < count; ++k) {
            RECT r{k * side + side / 8, side / 8, (k + 1) * side, side};
            // Copies the grey square alone. No cyan reaches the colour bitmap, whose border must
            // stay black for SRCPAINT to leave the target as it was.
            BitBlt(c, r.left, r.top, r.right - r.left, r.bottom - r.top, dc, r.left, r.top, SRCCOPY);
            FillRect(m, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        }
        SelectObject(c, oc);
        SelectObject(m, om);
        DeleteDC(c);
        DeleteDC(m);
        // The strip has to leave this context before the image list reads it, since a bitmap can
        // be selected into one context at a time.
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(cyan);
        // The strip is cut into images by the list's width, and cyan pixels become the transparent
        // ones.
        ImageList_AddMasked(list, strip, RGB(0, 255, 255));
        // Makes the last image overlay number 1; overlay numbers start at 1, not 0.
        ImageList_SetOverlayImage(list, count, 1);
        DeleteObject(strip);
    }
    ~pictures() {
        ImageList_Destroy(list);
        DeleteObject(colour);
        DeleteObject(mask);
    }
};

constexpr int thumbnails = 100;

// Returns a view that has already been painted once, so the first paint stays out of the timings.
// The window draws from p.list, so p must outlive it; the caller destroys the window.
HWND icon_view(const pictures& p) {
    port::register_control_classes();
    HWND h = CreateWindowEx(0, WC_LISTVIEW, "", WS_POPUP | WS_VISIBLE | LVS_ICON, 0, 0, 1700, 2400, HWND(), 0,
                            HINSTANCE(), nullptr);
    SendMessage(h, LVM_SETIMAGELIST, LVSIL_NORMAL, static_cast<LPARAM>(p.list.id()));
    for (int i = 0; i < thumbnails; ++i) {
        LVITEM it{};
        it.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_STATE;
        it.iItem = i;
        it.pszText = const_cast<char*>("Series 12 image 4");
        it.iImage = i;
        // The overlay number sits in bits 8 to 11 of the state, so 0x100 is overlay 1. Items 0, 3,
        // 6 up to 99 go without, leaving 66 of the 100 with a dot.
        it.state = (i % 3) ? 0x100u : 0u;  // overlay 1 on two in three
        it.stateMask = LVIS_OVERLAYMASK;
        SendMessage(h, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&it));
    }
    UpdateWindow(h);
    return h;
}

void BM_icon_view_of_100_thumbnails_painted(benchmark::State& state) {
    pictures p(140, thumbnails + 0);
    HWND h = icon_view(p);
    for (auto _ : state) {
        // Invalidates the whole client area with its background, then UpdateWindow paints at once
        // instead of waiting for a message loop, so each turn times one full repaint.
        InvalidateRect(h, nullptr, TRUE);
        UpdateWindow(h);
    }
    DestroyWindow(h);
    state.SetItemsProcessed(state.iterations() * thumbnails);
}
BENCHMARK(BM_icon_view_of_100_thumbnails_painted);

// Draws to the same kind of window as the icon view benchmark, but straight to its device context,
// without the control's layout, text or overlays.
void BM_100_masked_blits_of_the_thumbnails(benchmark::State& state) {
    pictures p(140, thumbnails);
    HWND h = icon_view(p);
    HDC dc = GetDC(h);
    HDC c = CreateCompatibleDC(dc), m = CreateCompatibleDC(dc);
    HGDIOBJ oc = SelectObject(c, p.colour), om = SelectObject(m, p.mask);
    for (auto _ : state) {
        for (int k = 0; k < thumbnails; ++k) {
            // Ten to a row: picture 57 lands at x 1148, y 950. The last one ends at 1616 by 1850,
            // inside the 1700 x 2400 window.
            const int x = (k % 10) * 164, y = (k / 10) * 190;
            // The mask must go first. Where it is black the target is cleared and the second blit
            // fills in the grey (0 OR 100 is 100 for picture 50); where it is white the target is
            // kept and OR with black changes nothing.
            BitBlt(dc, x, y, 140, 140, m, k * 140, 0, SRCAND);
            BitBlt(dc, x, y, 140, 140, c, k * 140, 0, SRCPAINT);
        }
    }
    SelectObject(c, oc);
    SelectObject(m, om);
    DeleteDC(c);
    DeleteDC(m);
    ReleaseDC(h, dc);
    DestroyWindow(h);
    state.SetItemsProcessed(state.iterations() * thumbnails);
}
BENCHMARK(BM_100_masked_blits_of_the_thumbnails);

constexpr int sorted_items = 10000;

// Compares instead of subtracting, as a difference of two LPARAMs may not fit an int. For 3 and 7
// it gives -1, or 1 when descending is nonzero; equal values give 0 either way.
int by_param(LPARAM a, LPARAM b, LPARAM descending) {
    const int c = a < b ? -1 : a > b ? 1 : 0;
    return descending ? -c : c;
}

// Holds each value from 0 to 9999 once, so no comparison of two items ties. The fixed seed starts
// both sort benchmarks from the same order.
std::vector<LPARAM> shuffled_params() {
    std::vector<LPARAM> out(sorted_items);
    for (int i = 0; i < sorted_items; ++i) out[static_cast<size_t>(i)] = i;
    std::shuffle(out.begin(), out.end(), std::mt19937(7));
    return out;
}

// Each turn sorts the other way round, so every turn has work to do.
void BM_sort_items_of_10000(benchmark::State& state) {
    port::register_control_classes();
    HWND h = CreateWindowEx(0, WC_LISTVIEW, "", WS_POPUP | LVS_REPORT, 0, 0, 400, 300, HWND(), 0, HINSTANCE(), nullptr);
    for (LPARAM v : shuffled_params()) {
        LVITEM it{};
        it.mask = LVIF_TEXT | LVIF_PARAM;
        // An index past the end appends the item, so the rows keep the shuffled order.
        it.iItem = sorted_items;
        it.pszText = const_cast<char*>("item");
        it.lParam = v;
        SendMessage(h, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&it));
    }
    LPARAM descending = 0;
    for (auto _ : state) {
        // The WPARAM reaches the callback as its third argument, so the direction needs no global.
        SendMessage(h, LVM_SORTITEMS, static_cast<WPARAM>(descending), reinterpret_cast<LPARAM>(&by_param));
        descending ^= 1;
    }
    DestroyWindow(h);
    state.SetItemsProcessed(state.iterations() * sorted_items);
}
BENCHMARK(BM_sort_items_of_10000);

void BM_std_sort_of_10000_params(benchmark::State& state) {
    std::vector<LPARAM> v = shuffled_params();
    // Hiding the pointer from the optimiser keeps the comparison an indirect call, as it is
    // through the control.
    PFNLVCOMPARE compare = &by_param;
    benchmark::DoNotOptimize(compare);
    LPARAM descending = 0;
    for (auto _ : state) {
        // The test for below zero yields false for equal values, the strict ordering std::sort
        // requires.
        std::sort(v.begin(), v.end(), [&](LPARAM a, LPARAM b) { return compare(a, b, descending) < 0; });
        benchmark::DoNotOptimize(v.data());
        descending ^= 1;
    }
    state.SetItemsProcessed(state.iterations() * sorted_items);
}
BENCHMARK(BM_std_sort_of_10000_params);

void BM_masked_draw_of_70(benchmark::State& state) {
    // One picture of side 70, a 62 x 62 square behind an 8 pixel masked border.
    pictures p(70, 1);
    HDC screen = GetDC(HWND());
    HBITMAP target = CreateCompatibleBitmap(screen, 70, 70);
    ReleaseDC(HWND(), screen);
    HDC dc = CreateCompatibleDC(HDC());
    HGDIOBJ old = SelectObject(dc, target);
    for (auto _ : state) ImageList_Draw(p.list, 0, dc, 0, 0, ILD_TRANSPARENT);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(target);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_masked_draw_of_70);

void BM_two_blits_of_70(benchmark::State& state) {
    pictures p(70, 1);
    HDC screen = GetDC(HWND());
    HBITMAP target = CreateCompatibleBitmap(screen, 70, 70);
    ReleaseDC(HWND(), screen);
    HDC dc = CreateCompatibleDC(HDC());
    HGDIOBJ old = SelectObject(dc, target);
    HDC c = CreateCompatibleDC(HDC()), m = CreateCompatibleDC(HDC());
    HGDIOBJ oc = SelectObject(c, p.colour), om = SelectObject(m, p.mask);
    for (auto _ : state) {
        // With a single picture both sources start at 0, 0, and the pair covers the same 70 x 70
        // area as the masked draw.
        BitBlt(dc, 0, 0, 70, 70, m, 0, 0, SRCAND);
        BitBlt(dc, 0, 0, 70, 70, c, 0, 0, SRCPAINT);
    }
    SelectObject(c, oc);
    SelectObject(m, om);
    DeleteDC(c);
    DeleteDC(m);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(target);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_two_blits_of_70);

}  // namespace
