/*
 * Gives the thumbnail list its three pixel operations (make a bitmap from an image, frame one,
 * draw captions on one) and adds the row that makes the series leftovers. The hooks are set again
 * on each call, to the same functions; only the row is guarded by its name.
 */
#include "app/tray_tools.h"

#include <cstring>

#include "app/main_window.h"
#include "reports/output/bitmap_utilities.h"
#include "reports/output/image_thumbnail.h"
#include "tools/dialogs/series_leftovers.h"
#include "tools/modes/thumbnail_cache.h"

using namespace port::win;

void install_tray_tools() {
    thumbnail_hooks& hooks = get_thumbnail_hooks();
    hooks.make = [](const image_tree_ref& image, int32_t width, int32_t height, HBITMAP& bitmap, HPALETTE& palette) {
        norva_ref_ptr<pixel_info_class> layout;
        int32_t size[2] = {0, 0};
        BITMAPINFOHEADER* header = nullptr;
        void* bits = nullptr;
        int32_t image_size = 0;
        const int rc = bitmap_from_image_tree(image, width, height, bitmap, palette, layout, size, header, bits,
                                              image_size, 0);
        // A render that reports success but gives no bitmap counts as failed, so the caller does
        // not get 0 with nothing to show.
        return rc == 0 && bitmap ? 0 : -1;
    };
    hooks.frame = [](HBITMAP source, HBITMAP& out, int32_t x, int32_t y, int32_t width, int32_t height) {
        return frame_bitmap(source, 0, out, x, y, width, height);
    };
    // Markup and implants laid out as on the thumbnail: the pixel layout of
    // the image at the thumbnail's size gives their scale and turn. The
    // cache keeps bitmaps only, so an image with captions is read again.
    hooks.captions = [](const image_tree_ref& image, caption_class* captions, int32_t w, int32_t h, int32_t x,
                        int32_t y, int32_t target_w, int32_t target_h, HBITMAP bitmap) {
        norva_ref_ptr<pixel_info_class> layout;
        int32_t size[2] = {0, 0};
        BITMAPINFOHEADER* header = nullptr;
        void* bits = nullptr;
        int32_t image_size = 0;
        HBITMAP scratch;
        HPALETTE palette;
        // Rendered at w x h only for the pixel layout it fills in; the picture itself is thrown
        // away.
        const int rc =
            bitmap_from_image_tree(image, w, h, scratch, palette, layout, size, header, bits, image_size, 0);
        // Done before the result is tested, so a render that failed half way leaves no bitmap or
        // palette behind.
        if (scratch) DeleteObject(scratch);
        if (palette) DeleteObject(palette);
        if (rc != 0 || !layout) return -1;
        // The captions go onto the caller's bitmap, not the scratch one.
        return display_caption(layout.get(), captions, w, h, x, y, target_w, target_h, 0, bitmap);
    };
    std::vector<main_window_dialog_row>& rows = main_window_dialog_rows();
    for (const main_window_dialog_row& row : rows)
        if (std::strcmp(row.name, "series_leftovers_class") == 0) return;
    rows.push_back({"series_leftovers_class", [](CMainWindow& main) { return make_series_leftovers(&main); }});
}
