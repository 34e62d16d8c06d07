// The painter's GDI path: two device-independent bitmaps stand in for the
// offscreen surfaces (the second takes the looked-up image, the back one the
// composed picture) and only the changed rectangle reaches the window.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "base/norva_log.h"
#include "display/canvas/canvas_paint_rects.h"
#include "display/canvas/canvas_painter.h"
#include "display/canvas/display_depth.h"
#include "port/ddraw/ddraw.h"

using port::win::HBITMAP;
using port::win::HDC;
using port::win::HGDIOBJ;
using port::win::HPALETTE;
using port::win::HWND;
using port::win::RECT;
using port::win::RGBQUAD;
using namespace canvas_rects;

namespace {

// The painters' DIBs are bottom-up, as the platform's are by default; the
// lookups then write their rows reversed.
const int32_t k_bottom_up = 1;

// A memory DC holding a bitmap, with the bitmap's palette realised in the
// DC it is copied to, for the life of the object.
class bitmap_dc {
public:
    // The bitmap goes into a memory DC while the palette goes into the target, because the target
    // is where the colours are matched during the copy.
    bitmap_dc(HDC target, HBITMAP bitmap, HPALETTE palette) : target_(target), dc_(port::win::CreateCompatibleDC(target)) {
        old_bitmap_ = port::win::SelectObject(dc_, bitmap);
        if (palette) {
            old_palette_ = port::win::SelectPalette(target_, palette, port::win::FALSE);
            port::win::RealizePalette(target_);
        }
    }
    // Undoes the selections before the DC is deleted. A bitmap can be selected into one DC at a
    // time, so other code can select it only once this object is gone.
    ~bitmap_dc() {
        if (old_palette_) port::win::SelectPalette(target_, old_palette_, port::win::FALSE);
        port::win::SelectObject(dc_, old_bitmap_);
        port::win::DeleteDC(dc_);
    }
    bitmap_dc(const bitmap_dc&) = delete;
    bitmap_dc& operator=(const bitmap_dc&) = delete;
    HDC dc() const { return dc_; }

private:
    HDC target_;
    HDC dc_;
    HGDIOBJ old_bitmap_;
    HPALETTE old_palette_;
};

HPALETTE palette_of(const image_canvas_bitmap_class& b) {
    HPALETTE p;
    b.get_palette_handle(p);
    return p;
}

}  // namespace

// Brings both bitmaps to the client's size and the format that suits the screen and the data. It
// runs at each GDI paint and reports through the valid flags and full_repaint what the rest of the
// paint has to redo.
int display_2d_image_class::verify_bitmaps(HDC dc, HWND, const RECT& client) {
    static const char name[] = "display_2d_image_class::verify_bitmaps";
    const int32_t bits = port::win::GetDeviceCaps(dc, port::win::BITSPIXEL);
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        norva_log_error() << name << ": display depth of " << bits << " unsupported" << norva_log_eol;
        return -1;
    }
    // The primary surface's masks tell 5-5-5 from 5-6-5; an 8-bit screen's
    // system palette tells the fixed grey one from a variable one.
    port::win::DDSURFACEDESC primary{};
    port::primary_surface_desc(&primary);
    // The depth comes from the DC being painted; the primary's description supplies the other
    // fields.
    primary.ddpfPixelFormat.dwRGBBitCount = static_cast<uint32_t>(bits);
    const int32_t display = find_display_depth(dc, primary);
    if (display == DISPLAY_DEPTH_8_BIT_VARIABLE_PALETTE && norva_log_debug().live())
        norva_log_debug() << name << ": pseudocolor 8-bit palette found" << norva_log_eol;
    int32_t format = DISPLAY_DEPTH_8_BIT_FIXED_PALETTE;
    // The bitmaps follow the data more than the screen. A grey image on a 32-bit screen still gets
    // 8-bit bitmaps, an RGB one gets 32 bits, and a screen with the fixed grey palette gets 8 bits
    // for both.
    if (display != DISPLAY_DEPTH_8_BIT_FIXED_PALETTE)
        format = pixel_store->is_rgb ? DISPLAY_DEPTH_32_BIT : DISPLAY_DEPTH_8_BIT_VARIABLE_PALETTE;
    // The store has to know the format before it is asked for the palette below.
    pixel_store->set_display_format(format, 0);
    RGBQUAD palette[256] = {};
    int32_t key = 0;
    const bool eight = display_depth_bits_per_pixel(format) == 8;
    if (eight) pixel_store->get_8_bit_pseudo_palette(palette, key);
    struct {
        norva_ref_ptr<image_canvas_bitmap_class>& bitmap;
        // Holding references lets one loop treat both bitmaps and write straight to the painter's
        // own flags.
        int32_t& valid;
    } both[2] = {{back_bitmap, back_bitmap_valid}, {second_bitmap, second_bitmap_valid}};
    for (auto& b : both) {
        if (!b.bitmap) {
            b.bitmap = new image_canvas_bitmap_class();
            b.valid = 0;
        }
        int32_t recreated = 0, palette_changed = 0;
        if (b.bitmap->verify_bitmap(dc, client, format, k_bottom_up, key, eight ? palette : nullptr, recreated,
                                    palette_changed) != 0) {
            norva_log_error() << name << ": unable to create correct bitmap for back buffer" << norva_log_eol;
            return -1;
        }
        // A new bitmap holds no picture, so everything is drawn again. A changed palette alone
        // just marks the bitmap as needing a new lookup.
        if (recreated) full_repaint = 1;
        if (recreated || palette_changed) b.valid = 0;
        // The colour table of a DIB can be set only while it is selected into a DC, hence the
        // short-lived memory DC. The old object is selected back before that DC is deleted.
        if (palette_changed && eight) {
            HBITMAP handle;
            b.bitmap->get_bitmap_handle(handle);
            HDC mem = port::win::CreateCompatibleDC(dc);
            HGDIOBJ old = port::win::SelectObject(mem, handle);
            port::win::SetDIBColorTable(mem, 0, 256, palette);
            port::win::SelectObject(mem, old);
            port::win::DeleteDC(mem);
        }
    }
    return 0;
}

// Blackens what the image does not cover. The target is the surface if one is given, else the
// bitmap, else the DC. With whole set the complete client is filled, image area included.
int display_2d_image_class::fill_outside_image(port::win::IDirectDrawSurface2* surface, HDC dc,
                                               const norva_ref_ptr<image_canvas_bitmap_class>& bitmap, int32_t whole,
                                               const region_rect& client, const region_rect& image,
                                               const region_rect& area) {
    auto fill = [&](const region_rect& r) {
        // An empty strip counts as done, so callers need not test for it.
        if (r.is_empty()) return 0;
        RECT box = rect_of(r);
        if (surface) {
            port::win::DDBLTFX fx{};
            fx.dwSize = sizeof fx;
            fx.dwFillColor = 0;
            return surface->Blt(&box, nullptr, nullptr, port::win::DDBLT_COLORFILL | port::win::DDBLT_WAIT, &fx) ==
                           port::win::DD_OK
                       ? 0
                       : -1;
        }
        if (bitmap) return zero_region_of_dib(bitmap, box);
        return port::win::FillRect(dc, &box, static_cast<port::win::HBRUSH>(port::win::GetStockObject(port::win::BLACK_BRUSH)))
                   ? 0
                   : -1;
    };
    if (whole) return fill(client);
    const region_rect visible = cut(client, image);
    // With no image in view there is nothing to go round, and the part of area inside the client
    // is filled in one piece.
    if (visible.is_empty()) return fill(cut(area, client));
    // The strips are measured from the client's corner, which is not the
    // origin when the rectangles are in screen coordinates.
    const int32_t cx = client.x, cy = client.y, cw = client.width, ch = client.height;
    const int32_t vx = visible.x, vy = visible.y, vw = visible.width, vh = visible.height;
    // Strips above and below take the full width, those at the sides just the image's height, so
    // they do not overlap. A 100 x 80 client with a 60 x 40 image at 20,10 gives 100 x 10 at 0,0,
    // 100 x 30 at 0,50, 20 x 40 at 0,10 and 20 x 40 at 80,10.
    const region_rect strips[4] = {region_rect(cw, vy - cy, cx, cy), region_rect(cw, cy + ch - vy - vh, cx, vy + vh),
                                   region_rect(vx - cx, vh, cx, vy), region_rect(cx + cw - vx - vw, vh, vx + vw, vy)};
    int rc = 0;
    for (const region_rect& strip : strips) {
        // Limiting the strips to area leaves black that is already on the target untouched.
        const region_rect r = cut(strip, area);
        if (!r.is_empty()) rc = fill(r);
    }
    return rc;
}

// Gives the image's place on the canvas from its unscaled size, or an empty rectangle without a
// descriptor. It adds the origin kept by the last lookup, so it has to be called after that
// lookup.
region_rect display_2d_image_class::caption_image_rect(const pixel_info_class* descriptor) const {
    if (!descriptor) return region_rect();
    int32_t w = 0, h = 0;
    descriptor->get_unrotated_unscaled_size(w, h);
    // An odd rotation is a quarter turn, which exchanges the sides before scaling. A 512 x 256
    // image at scale 1.5 then covers 384 x 768.
    if (descriptor->rotation & 1) std::swap(w, h);
    return region_rect(static_cast<int32_t>(std::lround(w * descriptor->x_scale_factor)),
                       static_cast<int32_t>(std::lround(h * descriptor->y_scale_factor)),
                       origin_x + descriptor->actual_x_origin, origin_y + descriptor->actual_y_origin);
}

// Composes in stages: collect what changed, look the image up, copy it to the back bitmap, blacken
// the surroundings, draw captions and markers, then copy the result to the window. blit grows
// through these stages and ends as the area to show. Without a back buffer the later stages draw
// on the window itself.
int display_2d_image_class::non_directx_paint(HDC dc, HWND window, const RECT& client, RECT& update, int32_t whole) {
    static const char name[] = "non_directx_paint()";
    const bool debug = norva_log_debug().live();
    if (!pixel_store || !caption_handler) {
        norva_log_error() << name << ": no pixel data store or caption handler" << norva_log_eol;
        return -1;
    }
    canvas_pixel_data_store_class& store = *pixel_store;
    const region_rect client_region = region_of(client);
    // This paint takes the change flags: the DirectDraw surfaces no longer
    // hold what the screen shows, nor is the stretched picture's mapping
    // the one to use.
    first_content = second_content = 0;
    reset_hardware_scale_state();
    // A whole paint widens the caller's update rectangle to the client; otherwise the rectangle is
    // added to what is already waiting in dirty_region.
    if (whole)
        update = client;
    else
        dirty_region.unite(region_of(update));
    if (verify_bitmaps(dc, window, client) != 0) {
        norva_log_error() << name << ": can't set up bitmaps" << norva_log_eol;
        return -1;
    }

    // What changed since the last paint, and what of the canvas that touches.
    region_rect blit;
    // The store's flag is cleared a few lines down, so it is first copied to the painter's own,
    // which stays set if this paint fails part way.
    if (store.pixel_data_changed) data_changed = 1;
    const bool has_data = store.has_pixel_data();
    if (!has_data) {
        // An empty image rectangle lets the fill further down turn the whole background black.
        drawn_rect = RECT{0, 0, 0, 0};
        if (store.pixel_data_changed) full_repaint = 1;
    }
    if (full_repaint) blit.unite(client_region);
    store.clear_pixel_data_changed();
    if (store.lookup_needs_recalculation) lookup_changed = 1;
    if (store.palette_changed) blit.unite(client_region);
    if (back_image_stale || second_image_stale) {
        // A paint that looks up anew or moves the image writes its whole
        // area again; any other finds the bitmaps as the paint through them
        // left them.
        if (!(data_changed || lookup_changed || position_changed)) {
            // The second bitmap has no captions on it, so nothing there needs keeping, while the
            // back bitmap has them drawn over the image. A repair that fails clears the valid
            // flags and sets full_repaint, so it must come before the decisions below that read
            // them.
            if (second_image_stale) repair_image(second_bitmap, std::vector<region_rect>());
            if (back_image_stale) repair_image(back_bitmap, stale_kept);
        }
        back_image_stale = second_image_stale = 0;
    }
    region_rect captions_area;
    // Asked here just to learn whether captions changed. The area is fetched again further down,
    // after the image's own changes have marked more captions.
    caption_handler->get_repaint_area(client, captions_area);
    if (!captions_area.is_empty()) captions_changed = 1;
    if (data_changed) {
        // The old image area joins before the lookup replaces drawn_rect. Otherwise a smaller or
        // shifted image would leave remains of the last one on the screen.
        blit.unite(region_of(drawn_rect));
        caption_handler->mark_image_captions_changed();
    }
    const bool moved = position_changed || zoom_changed || captions_changed;
    // A full repaint recomposes too: fresh bitmaps hold no picture yet.
    const bool redraw = moved || data_changed || lookup_changed || full_repaint;
    if (position_changed || lookup_changed || zoom_changed) {
        // A move or zoom shifts the image under the captions, so they are marked for drawing
        // again. A change of the lookup alone does not mark them.
        if (position_changed || zoom_changed) caption_handler->mark_all_changed();
        blit.unite(region_of(drawn_rect));
    }
    caption_handler->take_repaint_area(client, captions_area);
    blit.unite(captions_area);

    // Which bitmaps this paint goes through.
    const int32_t zoom_mode = zoom_info.mode;
    // The second bitmap holds the image without captions. If just a caption changes and
    // smooth_scroll_mode is 1, the paint goes through it, and a valid second bitmap can be copied
    // under the new caption without another lookup.
    bool use_second = (data_changed && smooth_scroll_mode == 0) || (moved && smooth_scroll_mode != 2) ||
                      zoom_mode != CANVAS_ZOOM_NONE;
    const bool use_back = double_buffer != CANVAS_DOUBLE_BUFFER_NO;
    // Without a back buffer the lookup still needs a bitmap to write to.
    if (!use_second && !use_back) use_second = true;
    // A back bitmap that missed earlier paints may be out of date anywhere, so the whole client is
    // composed and shown.
    if (use_back && !back_bitmap_valid) {
        if (debug) norva_log_debug() << name << ": NOTE: fix for back buffer redraw happening" << norva_log_eol;
        blit.unite(client_region);
    }
    const norva_ref_ptr<image_canvas_bitmap_class>& target = use_second ? second_bitmap : back_bitmap;
    const bool target_valid = use_second ? second_bitmap_valid : back_bitmap_valid;
    // The target's own state counts too: switching from one bitmap to the other forces a lookup if
    // the new target is out of date.
    bool lookup_needed = lookup_changed || data_changed || !target_valid;
    bool zoom_lookup = false;
    if (zoom_mode != CANVAS_ZOOM_NONE)
        zoom_lookup = redraw || last_zoom_mode == 0 || position_changed || zoom_changed || lookup_changed ||
                      (captions_changed && !second_bitmap_valid);
    else if (last_zoom_mode != 0 || position_changed)
        lookup_needed = true;
    // A lookup into the back bitmap leaves the second one behind; a paint
    // that looks nothing up leaves it as good as it was.
    if (!use_second && lookup_needed) second_bitmap_valid = 0;

    // The lookup into the target bitmap.
    const bool zoomed_lookup = has_data && zoom_mode != CANVAS_ZOOM_NONE && zoom_lookup;
    const bool plain_lookup = has_data && zoom_mode == CANVAS_ZOOM_NONE && lookup_needed;
    // The direct path answers 1 when it cannot be used, and the usual lookup below then runs. With
    // 0 or -1 the paint is over.
    if (plain_lookup && use_back && direct_lookup_allowed) {
        const int rc = direct_paint(dc, client, update, whole, use_second, blit);
        if (rc == 0 && debug) norva_log_debug() << name << ": lookup done" << norva_log_eol;
        if (rc != 1) return rc;
    }
    if (zoomed_lookup || plain_lookup) {
        uint8_t* bits = nullptr;
        int32_t height = 0, width = 0, stride = 0, bytes_per_pixel = 0;
        if (target->get_bitmap_info(bits, height, width, stride, bytes_per_pixel) != 0) {
            norva_log_error() << name << ": problem getting bitmap info.  Can't draw" << norva_log_eol;
            return -1;
        }
        region_box drawn{0, 0, 0, 0};
        int rc = 0;
        region_rect changed;
        if (zoomed_lookup) {
            if (debug) norva_log_debug() << name << ": Doing zoom lookup." << norva_log_eol;
            // Says whether the target still holds the picture of an earlier zoomed paint; one left
            // by an unzoomed paint does not count.
            const int32_t previous_valid = target_valid && last_zoom_mode != 0 ? 1 : 0;
            const region_rect blit_copy = blit;
            // Zooming forces use_second above, so the target here is the second bitmap and no blit
            // area is handed in.
            rc = store.do_zoom_buffer_lookup(zoom_info, screen_pixel_size, previous_valid,
                                             use_second ? nullptr : &blit_copy, bits, nullptr, width, height, stride,
                                             k_bottom_up, drawn, origin_x, origin_y, changed);
        } else {
            if (debug) norva_log_debug() << name << ": lookup done" << norva_log_eol;
            rc = store.do_lookup(bits, width, height, position_x, position_y, position_centered, keep_inside, stride,
                                 k_bottom_up, drawn, origin_x, origin_y);
            // A plain lookup rewrites its whole drawn area, while the zoom lookup reports its
            // changed part itself.
            changed = region_of(drawn);
        }
        if (rc != 0) {
            norva_log_error() << name << ": problem doing the lookup" << norva_log_eol;
            // With no image rectangle the copy below finds nothing to take and the fill blackens
            // the client, so a failed lookup does not leave half an image on show.
            drawn_rect = RECT{0, 0, 0, 0};
            blit.unite(client_region);
        } else {
            drawn_rect = RECT{drawn.left, drawn.top, drawn.right, drawn.bottom};
            blit.unite(changed);
        }
    }

    // The looked-up image into the back bitmap, or straight to the window.
    if (use_second && has_data && (redraw || !use_back)) {
        region_rect source_area;
        if (use_back) {
            source_area = blit;
        } else if (whole) {
            blit.unite(dirty_region);
            source_area = blit;
        } else {
            // The window asked for this part alone, so a partial paint without a back buffer
            // copies no more than that.
            source_area = region_of(update);
        }
        // Pixels of the second bitmap outside the looked-up image are not to be relied on; that
        // area is blackened by the fill below.
        source_area = cut(source_area, region_of(drawn_rect));
        if (!source_area.is_empty()) {
            blit.unite(source_area);
            HBITMAP second_handle;
            if (second_bitmap->get_bitmap_handle(second_handle) != 0) {
                norva_log_error() << name << ": cannot get second offscreen bitmap handle" << norva_log_eol;
                return -1;
            }
            const RECT r = rect_of(source_area);
            if (use_back) {
                // Both bitmaps have the client's size, so the same rectangle serves as source and
                // destination.
                blit_between_dibs(second_bitmap, back_bitmap, r, r);
            } else {
                bitmap_dc source(dc, second_handle, palette_of(*second_bitmap));
                uint8_t* bits = nullptr;
                int32_t height = 0, width = 0, stride = 0, bytes_per_pixel = 0;
                second_bitmap->get_bitmap_info(bits, height, width, stride, bytes_per_pixel);
                dome_blit(dome_info, 1, dc, window, r.left, r.top, r.right - r.left, r.bottom - r.top, source.dc(),
                          bits, r.left, r.top, stride, bytes_per_pixel * 8);
            }
        }
    }

    // Black around the image.
    if (!use_back) blit.unite(dirty_region);
    // The black goes where the image copy went: to the back bitmap, or straight to the window. A
    // partial paint without a back buffer stays inside the update rectangle.
    fill_outside_image(nullptr, dc, use_back ? back_bitmap : norva_ref_ptr<image_canvas_bitmap_class>(), 0,
                       client_region, region_of(drawn_rect), use_back || whole ? blit : region_of(update));

    // Captions and markers over the picture.
    {
        HBITMAP back_handle;
        if (use_back && back_bitmap->get_bitmap_handle(back_handle) != 0) {
            norva_log_error() << name << ": Can't get bitmap handle" << norva_log_eol;
            return -1;
        }
        // Captions and markers are drawn through a DC holding the back bitmap, or directly on the
        // window when there is none.
        HDC composed = dc;
        HDC mem = nullptr;
        HGDIOBJ old = nullptr;
        if (use_back) {
            mem = port::win::CreateCompatibleDC(dc);
            old = port::win::SelectObject(mem, back_handle);
            composed = mem;
        }
        norva_ref_ptr<pixel_info_class> descriptor;
        region_rect image_rect;
        // Without data or a descriptor image_rect stays empty, and the captions are still drawn
        // with the data flag at 0.
        if (has_data && store.get_output_pixel_info(descriptor) == 0 && descriptor)
            image_rect = caption_image_rect(descriptor.get());
        region_rect drawn;
        caption_handler->redisplay_caption(composed, has_data ? 1 : 0, 0, client_region, image_rect, descriptor.get(),
                                           blit, drawn);
        // Captions may reach beyond the area they were asked to redraw. Adding what was really
        // drawn makes the markers and the final copy cover it.
        blit.unite(drawn);
        draw_link_markers(composed, nullptr, nullptr, client_region.width, client_region.height, blit, drawn);
        blit.unite(drawn);
        markers_redraw = 0;
        // The back bitmap must leave this DC before bitmap_dc selects it again for the copy to the
        // window.
        if (mem) {
            port::win::SelectObject(mem, old);
            port::win::DeleteDC(mem);
        }
    }

    // To the window: what changed, or what the window asked for.
    region_rect shown = shown_part(blit, dirty_region, whole, update);
    // Without a back buffer the steps above have drawn on the window already and nothing is left
    // to copy.
    if (use_back) {
        uint8_t* bits = nullptr;
        int32_t height = 0, width = 0, stride = 0, bytes_per_pixel = 0;
        back_bitmap->get_bitmap_info(bits, height, width, stride, bytes_per_pixel);
        // Cutting to the bitmap's size keeps the copy from reading outside it when the area to
        // show is larger.
        const region_rect r = cut(region_rect(width, height, 0, 0), shown);
        if (!r.is_empty()) {
            HBITMAP back_handle;
            if (back_bitmap->get_bitmap_handle(back_handle) != 0) {
                norva_log_error() << name << ": cannot get back buffer bitmap handle" << norva_log_eol;
                return -1;
            }
            bitmap_dc source(dc, back_handle, palette_of(*back_bitmap));
            dome_blit(dome_info, 1, dc, window, r.x, r.y, r.width, r.height, source.dc(), bits, r.x, r.y, stride,
                      bytes_per_pixel * 8);
        }
    }

    // The flags are cleared after the last step that can fail. A paint that returned -1 earlier
    // leaves them set, and the next one does the work again.
    data_changed = position_changed = zoom_changed = lookup_changed = captions_changed = full_repaint = 0;
    last_zoom_mode = zoom_mode;
    // Without a back buffer the back bitmap missed this paint, so it must be composed in full if
    // double buffering is turned on later.
    back_bitmap_valid = use_back ? 1 : 0;
    if (use_second) second_bitmap_valid = 1;
    return 0;
}

namespace {

// The parts of a that b leaves: up to four strips.
void cut_out(const region_rect& a, const region_rect& b, std::vector<region_rect>& out) {
    // For a 10 x 10 area with a 4 x 4 hole at 3,3 the strips are 10 x 3 at 0,0, 10 x 3 at 0,7, 3 x
    // 4 at 0,3 and 3 x 4 at 7,3, which together cover the 84 pixels left. If the two do not meet,
    // the area is passed on whole.
    const region_rect in = cut(a, b);
    if (in.is_empty()) {
        if (!a.is_empty()) out.push_back(a);
        return;
    }
    const int32_t ar = static_cast<int32_t>(a.right()), ab = static_cast<int32_t>(a.bottom());
    const int32_t ir = static_cast<int32_t>(in.right()), ib = static_cast<int32_t>(in.bottom());
    const region_rect strips[4] = {region_rect(a.width, in.y - a.y, a.x, a.y), region_rect(a.width, ab - ib, a.x, ib),
                                   region_rect(in.x - a.x, in.height, a.x, in.y),
                                   region_rect(ar - ir, in.height, ir, in.y)};
    for (const region_rect& r : strips)
        if (!r.is_empty()) out.push_back(r);
}

// Shared edges count as inside, so a rectangle holds itself.
bool holds(const region_rect& outer, const region_rect& inner) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.right() <= outer.right() &&
           inner.bottom() <= outer.bottom();
}

}  // namespace

// Looks the image up straight into the window's memory and uses the back bitmap just for black,
// captions and markers. It returns 0 when the paint is done, -1 when a lookup failed, and 1 when
// this path does not apply. The answer 1 comes before the painter's members are changed, so the
// caller can carry on with the usual path.
int display_2d_image_class::direct_paint(HDC dc, const RECT& client, const RECT& update, int32_t whole,
                                         bool use_second, region_rect& blit) {
    static const char name[] = "display_2d_image_class::direct_paint";
    canvas_pixel_data_store_class& store = *pixel_store;
    // A dome needs its picture to go through dome_blit, which a direct write to the window would
    // bypass.
    if (dome_info.is_dome() || !store.can_look_up_through_colours()) return 1;
    uint8_t* bits = nullptr;
    int32_t height = 0, width = 0, stride = 0, bytes_per_pixel = 0;
    HBITMAP back_handle;
    // The path relies on an 8-bit back bitmap, whose values become window colours through a table.
    if (back_bitmap->get_bitmap_info(bits, height, width, stride, bytes_per_pixel) != 0 || bytes_per_pixel != 1 ||
        back_bitmap->get_bitmap_handle(back_handle) != 0)
        return 1;
    region_rect d, s;
    int32_t x = 0, y = 0;
    // Yields the image's place d on the canvas and the matching source area s, together with the
    // origin to store once the lookup has worked.
    if (store.lookup_place(width, height, position_x, position_y, position_centered, keep_inside, d, s, x, y) != 0 ||
        d.is_empty())
        return 1;
    const RECT image = rect_of(d);
    // Nothing may reach the window that the paint would not show.
    if (!whole && !holds(region_of(update), d)) return 1;
    port::direct_rows rows;
    {
        // The inner block ends the selection of the back bitmap, which has to be free when it is
        // selected into mem further down.
        bitmap_dc source(dc, back_handle, palette_of(*back_bitmap));
        if (!port::direct_rows_for_copy(dc, image, source.dc(), &rows)) return 1;
    }
    // The stride is passed on as a positive 32-bit number, so rows stored the other way up or too
    // far apart go through the bitmaps.
    if (rows.stride <= 0 || rows.stride > INT32_MAX) return 1;
    // Moves the pointer back from the image's first pixel to where canvas pixel 0,0 would be, at
    // four bytes per pixel. For an image at 20,10 and a stride of 4000 that is 40080 bytes, so
    // canvas coordinates can be used for writing.
    uint8_t* window_origin = rows.bits - static_cast<int64_t>(d.y) * rows.stride - static_cast<int64_t>(d.x) * 4;
    const int rc = store.lookup_through_colours(window_origin, static_cast<int32_t>(rows.stride), rows.colours, width,
                                                height, d, s);
    if (rc == 1) return 1;
    if (rc != 0) {
        norva_log_error() << name << ": problem doing the lookup" << norva_log_eol;
        return -1;
    }
    // The image is on the window from here on, so its place is recorded now and not before the
    // steps that could still answer 1.
    origin_x = x;
    origin_y = y;
    drawn_rect = image;
    blit.unite(d);
    const region_rect client_region = region_of(client);
    fill_outside_image(nullptr, dc, back_bitmap, 0, client_region, d, blit);

    // Captions and markers over the back bitmap as the paint through it draws
    // them. Where they fall on the image its pixels there are looked up and
    // the same drawing done again over them: every drawing here sets pixels
    // or masks and merges them, so a second one leaves the rest as it was.
    // Where the last such paint drew them (a little wider, for texts that
    // change) is looked up first: a drawing that stays inside is final.
    std::vector<region_rect> fresh;
    for (const region_rect& k : stale_kept) {
        const int32_t margin = 8;
        // A caption of 40 x 12 at 100,50 is widened to 56 x 28 at 92,42, then cut to the image.
        const region_rect wider(k.width + 2 * margin, k.height + 2 * margin, k.x - margin, k.y - margin);
        const region_rect part = cut(wider, d);
        if (part.is_empty()) continue;
        // The source part lies as far from the corner of s as the canvas part lies from the corner
        // of d.
        const region_rect from(part.width, part.height, s.x + part.x - d.x, s.y + part.y - d.y);
        if (store.lookup_part(bits, width, height, part, from, stride, k_bottom_up) != 0) {
            norva_log_error() << name << ": problem doing the lookup" << norva_log_eol;
            // With the list emptied, a caption that falls on the image fails the test below and
            // the drawing is done a second time.
            fresh.clear();
            break;
        }
        fresh.push_back(part);
    }
    HDC mem = port::win::CreateCompatibleDC(dc);
    HGDIOBJ old = port::win::SelectObject(mem, back_handle);
    norva_ref_ptr<pixel_info_class> descriptor;
    region_rect image_rect;
    if (store.get_output_pixel_info(descriptor) == 0 && descriptor) image_rect = caption_image_rect(descriptor.get());
    caption_handler_for_canvas_class::drawing_state kept;
    // Drawing changes the handler's state and markers_redraw, and a second pass must start from
    // the same point as the first.
    caption_handler->keep_drawing_state(kept);
    const int32_t kept_markers = markers_redraw;
    // A copy is needed because the first pass enlarges blit, while both passes have to be given
    // the same area.
    const region_rect area = blit;
    auto draw = [&](region_rect& all) {
        region_rect drawn;
        all = area;
        caption_handler->redisplay_caption(mem, 1, 0, client_region, image_rect, descriptor.get(), all, drawn);
        all.unite(drawn);
        draw_link_markers(mem, nullptr, nullptr, client_region.width, client_region.height, all, drawn);
        all.unite(drawn);
    };
    std::vector<RECT> touched;
    // Gathers the rectangles the drawing touches in mem, which shows where it really fell on the
    // image; the call with null ends the gathering.
    port::collect_drawn_rects(mem, &touched);
    draw(blit);
    port::collect_drawn_rects(mem, nullptr);
    std::vector<region_rect> parts;
    // Stays true when nothing was drawn over the image, and the second pass is then left out.
    // Otherwise each touched part has to lie within a single freshly looked-up one.
    bool drawn_over_fresh = true;
    for (const RECT& t : touched) {
        const region_rect part = cut(region_of(t), d);
        if (part.is_empty()) continue;
        parts.push_back(part);
        drawn_over_fresh = drawn_over_fresh && std::any_of(fresh.begin(), fresh.end(), [&](const region_rect& f) {
                               return holds(f, part);
                           });
    }
    if (!drawn_over_fresh) {
        // The back bitmap still held old image pixels here, and captions may have been merged with
        // them. The right pixels are put in first and the drawing is then repeated on top.
        for (const region_rect& part : parts) {
            const region_rect from(part.width, part.height, s.x + part.x - d.x, s.y + part.y - d.y);
            if (store.lookup_part(bits, width, height, part, from, stride, k_bottom_up) != 0) {
                norva_log_error() << name << ": problem doing the lookup" << norva_log_eol;
                break;
            }
        }
        caption_handler->restore_drawing_state(kept);
        markers_redraw = kept_markers;
        // The area of the second pass is not needed, since blit already has that of the first.
        region_rect again;
        draw(again);
    }
    markers_redraw = 0;
    port::win::SelectObject(mem, old);
    port::win::DeleteDC(mem);
    // Away from the parts drawn over, the back bitmap does not hold the new image. The stale
    // rectangle and the kept parts tell repair_image what to look up later and what to leave
    // alone.
    back_image_stale = 1;
    stale_rect = image;
    stale_kept = parts;

    // To the window: what the paint shows, but the image where nothing was
    // drawn over it, which is there already.
    region_rect shown = shown_part(blit, dirty_region, whole, update);
    shown = cut(region_rect(width, height, 0, 0), shown);
    std::vector<region_rect> copies;
    // The image's own area is left out because the window already shows it; the parts under
    // captions and markers are then added back, as the window lacks those drawings.
    cut_out(shown, d, copies);
    for (const region_rect& part : parts) {
        const region_rect r = cut(part, shown);
        if (!r.is_empty()) copies.push_back(r);
    }
    if (!copies.empty()) {
        // The copies come from the back bitmap, so mem had to let go of it before this point.
        bitmap_dc source(dc, back_handle, palette_of(*back_bitmap));
        for (const region_rect& r : copies)
            port::win::BitBlt(dc, r.x, r.y, r.width, r.height, source.dc(), r.x, r.y, port::win::SRCCOPY);
    }

    data_changed = position_changed = zoom_changed = lookup_changed = captions_changed = full_repaint = 0;
    last_zoom_mode = zoom_info.mode;
    back_bitmap_valid = 1;
    // The second bitmap counts as looked up, as after the paint through it.
    if (use_second) {
        second_bitmap_valid = 1;
        // Counting as valid keeps the next paint's choices the same as after the usual path, while
        // the stale mark makes that paint fill in the pixels before it uses them.
        second_image_stale = 1;
    }
    return 0;
}

// Makes good the lookup that direct_paint left out of a bitmap. The parts in keep, which hold
// finished captions and markers, are saved, the image is looked up over its whole area, and the
// parts are put back.
void display_2d_image_class::repair_image(const norva_ref_ptr<image_canvas_bitmap_class>& bitmap,
                                          const std::vector<region_rect>& keep) {
    static const char name[] = "display_2d_image_class::repair_image";
    uint8_t* bits = nullptr;
    int32_t height = 0, width = 0, stride = 0, bytes_per_pixel = 0;
    region_rect d, s;
    int32_t x = 0, y = 0;
    const region_rect stale = region_of(stale_rect);
    // The repair holds only if the image would land exactly where the direct paint put it. A
    // different place or size, or a bitmap that is not 8-bit, leads to a full repaint instead.
    if (!bitmap || bitmap->get_bitmap_info(bits, height, width, stride, bytes_per_pixel) != 0 ||
        bytes_per_pixel != 1 || !pixel_store ||
        pixel_store->lookup_place(width, height, position_x, position_y, position_centered, keep_inside, d, s, x,
                                  y) != 0 ||
        d.x != stale.x || d.y != stale.y || d.width != stale.width || d.height != stale.height) {
        // Nothing to look up the same image with: the bitmaps are made anew.
        back_bitmap_valid = second_bitmap_valid = 0;
        full_repaint = 1;
        return;
    }
    // The rows of a kept part, bottom-up as the bitmap is.
    auto row = [&](int32_t r) { return bits + static_cast<int64_t>(height - 1 - r) * stride; };
    std::vector<std::vector<uint8_t>> kept(keep.size());
    for (size_t i = 0; i < keep.size(); ++i) {
        const region_rect& p = keep[i];
        // One byte per pixel is enough, as the test above let through 8-bit bitmaps alone.
        kept[i].resize(static_cast<size_t>(p.width) * p.height);
        for (int32_t r = 0; r < p.height; ++r)
            std::memcpy(kept[i].data() + static_cast<size_t>(r) * p.width, row(p.y + r) + p.x, p.width);
    }
    // This overwrites the captions lying on the image, which is why their parts were copied out
    // beforehand.
    if (pixel_store->lookup_part(bits, width, height, d, s, stride, k_bottom_up) != 0) {
        norva_log_error() << name << ": problem doing the lookup" << norva_log_eol;
        back_bitmap_valid = second_bitmap_valid = 0;
        // The failed lookup may have left the bitmap partly written, so the next steps must treat
        // both bitmaps as holding no picture.
        full_repaint = 1;
        return;
    }
    // Returns the saved rows to the places they came from. The parts were cut to the image when
    // they were recorded, so they stay within the bitmap.
    for (size_t i = 0; i < keep.size(); ++i) {
        const region_rect& p = keep[i];
        for (int32_t r = 0; r < p.height; ++r)
            std::memcpy(row(p.y + r) + p.x, kept[i].data() + static_cast<size_t>(r) * p.width, p.width);
    }
}
