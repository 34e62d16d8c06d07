// The painter's DirectDraw path: the second offscreen surface takes the
// looked-up image (RGB, or UYVY for the card to convert), the first the
// composed picture, and only the changed rectangle reaches the primary. A
// zoomed image the card can stretch is looked up unscaled and stretched by
// the blit to the back surface; panning inside what was looked up then
// needs no lookup at all.
#include <algorithm>
#include <cmath>

#include "base/norva_log.h"
#include "display/canvas/canvas_paint_rects.h"
#include "display/canvas/canvas_painter.h"
#include "display/canvas/display_depth.h"

using namespace port::win;
using namespace canvas_rects;

namespace {

// The card stretches at most this many source pixels across in UYVY.
const int32_t k_widest_yuv_source = 1024;

void log_rect(const char* label, const char* what, const region_rect& r) {
    norva_log_debug() << label << what << r.x << "," << r.y << ") size (" << r.width << "x" << r.height << ")"
                      << norva_log_eol;
}

// The rectangle is taken by value, so the caller's client rectangle keeps its place when the
// screen position is worked out from it.
region_rect moved_by(region_rect r, const POINT& by) {
    r.offset(by.x, by.y);
    return r;
}

}  // namespace

// directx_paint calls this whenever a paint does not scale by hardware. The empty source rectangle
// it leaves makes use_buffer_portion refuse until a scaled lookup has recorded a new one.
void display_2d_image_class::reset_hardware_scale_state() {
    hardware_scale_source.clear();
    hardware_scale_portion.clear();
    hardware_scale_descriptor.release();
}

// Finds out whether source lies wholly inside what the last scaled lookup left on the second
// surface, and where. With 400x300 kept from (100,50), a source of 200x150 at (150,80) gives a
// portion of 200x150 at (50,30). One at (350,80) sticks out by 50 columns and gets -1, with
// portion left as it was.
int display_2d_image_class::use_buffer_portion(const region_rect& source, region_rect& portion,
                                               int32_t& changed) const {
    changed = 0;
    if (second_content != 3 || last_zoom_mode == 0 || hardware_scale_source.is_empty()) return -1;
    region_rect overlap;
    overlap.intersect(source, hardware_scale_source);
    if (overlap.width != source.width || overlap.height != source.height) return -1;
    portion = region_rect(source.width, source.height, source.x - hardware_scale_source.x,
                          source.y - hardware_scale_source.y);
    // 0 when the portion is the one stretched last, 1 when the view has moved inside the kept
    // pixels.
    changed = hardware_scale_portion.x == portion.x && hardware_scale_portion.y == portion.y &&
                      hardware_scale_portion.width == portion.width && hardware_scale_portion.height == portion.height
                  ? 0
                  : 1;
    return 0;
}

// Settles two linked questions: whether the card is to stretch the image, and whether the second
// surface is UYVY or RGB. It remakes the surface only when its present form does not fit. The
// result is 0 even when no surface could be made, so the caller has to test second_surface itself.
int display_2d_image_class::directx_paint_make_2nd_surface(const RECT& client, int32_t& hardware_scale,
                                                           int32_t& second_uyvy,
                                                           norva_ref_ptr<pixel_info_class>& descriptor,
                                                           region_rect& source, region_rect& destination) {
    static const char name[] = "display_2d_image_class::directx_paint_make_2nd_surface";
    hardware_scale = second_uyvy = 0;
    if (!pixel_store || !pixel_store->has_pixel_data()) return 0;
    canvas_pixel_data_store_class& store = *pixel_store;
    const pixel_info_class* frame = store.pixel_info.get();
    const int32_t cw = client.right - client.left, ch = client.bottom - client.top;
    const int32_t suits = store.suits_yuv_surface();
    int32_t scale_ok = 0;
    // The other modes and algorithms are left to the software zoom; scale_ok then stays 0 and
    // source and destination are not filled here.
    if ((hardware_scale_mode == 0 || hardware_scale_mode == 1) &&
        (zoom_info.magnify_algorithm == 2 || zoom_info.magnify_algorithm == 7) && zoom_info.mode != CANVAS_ZOOM_NONE &&
        zoom_info.pan_mode == 0) {
        // The width limit is tested before the format is settled, so it holds for an RGB source as
        // well.
        scale_ok = zoom_info.hardware_scale_info(suits && yuv_usable && yuv_stretch_usable, frame,
                                                 screen_pixel_size, cw, ch, source, destination, descriptor) == 0 &&
                           source.width <= k_widest_yuv_source
                       ? 1
                       : 0;
    }
    const int32_t suits_32 = store.can_use_yuv_surface(primary_format != DISPLAY_DEPTH_32_BIT);
    // want_uyvy says that UYVY would do for this image, make_uyvy that it is the form to go for.
    // When only the first is set, a UYVY surface can still be kept if RGB has failed before.
    int32_t want_uyvy = 0, make_uyvy = 0;
    if (scale_ok) {
        want_uyvy = suits && yuv_usable && yuv_stretch_usable;
        // With scaling, UYVY is also chosen when the card cannot stretch RGB, since the stretch
        // would otherwise be lost.
        make_uyvy = want_uyvy && (!hardware_stretch_usable || suits_32);
    } else {
        want_uyvy = suits && yuv_usable;
        make_uyvy = want_uyvy && suits_32;
    }
    if (!yuv_allowed) want_uyvy = make_uyvy = 0;
    // Without scaling by the card the surface takes the image at its shown size, so the limit
    // applies to the zoomed width, capped at the client's. An image 512 wide at factor 3 with
    // square pixels is 1536 wide: in a client of 1280 it counts as 1280 and UYVY is dropped, in
    // one of 800 it counts as 800 and UYVY stays.
    if (!scale_ok && want_uyvy) {
        float factor = 1.0f;
        double cx = 0, cy = 0;
        if (zoom_info.find_pixel_scaling_factor(frame, screen_pixel_size, cw, ch, factor, cx, cy) != 0) factor = 1.0f;
        double ax = 1, ay = 1;
        get_unity_scaling_factors(frame->square_x_scale_factor, frame->square_y_scale_factor, ax, ay);
        const double zoomed = std::min<double>(cw, std::lround(frame->width * static_cast<double>(factor) * ax));
        if (zoomed > k_widest_yuv_source) {
            if (norva_log_debug().live())
                norva_log_debug() << name << ": did YUV > 1024 fix for width = " << zoomed << norva_log_eol;
            want_uyvy = make_uyvy = 0;
        }
    }
    const bool is_yuv = second_surface && display_depth_is_yuv(second_format);
    // Remade when there is no surface, when an RGB one should be UYVY, or when a UYVY one should
    // be RGB. The failure flags stop a form that could not be made from being tried again at each
    // paint. A UYVY surface stays after an RGB failure only while UYVY still suits the image.
    if (!second_surface || (!is_yuv && make_uyvy && !yuv_second_failed) ||
        (is_yuv && !make_uyvy && (!rgb_second_failed || !want_uyvy))) {
        if (create_second_offscreen_surface(client, make_uyvy, want_uyvy) != 0 && norva_log_debug().live())
            norva_log_debug() << name << ": unable to create second offscreen surface" << norva_log_eol;
    }
    // Judged by the surface that was really obtained, which may differ from the form asked for:
    // the card may be able to stretch one format and not the other.
    if (second_surface) {
        second_uyvy = display_depth_is_yuv(second_format) ? 1 : 0;
        if (scale_ok) hardware_scale = second_uyvy ? yuv_stretch_usable : hardware_stretch_usable;
    }
    return 0;
}

// Paints in a fixed order: repair the surfaces, collect what changed in blit, choose the surfaces,
// look the image up, copy it, fill the borders, draw captions and markers, and show the result.
// Content codes link one paint to the next: 1 is the composed picture, 2 an image looked up at its
// shown size, 3 an unscaled source for the card to stretch, 0 unknown. A return of -1 comes before
// the change flags are cleared, so the next paint still finds them set.
int display_2d_image_class::directx_paint(HDC dc, HWND window, const RECT& client, RECT& update, int32_t whole) {
    static const char name[] = "directx_paint()";
    static const char label[] = "display_2d_image_class::directx_paint";
    const bool debug = norva_log_debug().live();
    if (!pixel_store || !caption_handler || !primary_surface) return -1;
    canvas_pixel_data_store_class& store = *pixel_store;
    const region_rect client_region = region_of(client);

    // Lost surfaces, and surfaces made for another client size.
    int32_t lost = 0;
    if (primary_surface->IsLost() != DD_OK) {
        norva_log_info() << name << ": primary surface lost" << norva_log_eol;
        lost = 1;
        if (restore_directx_surfaces(window, dc) != 0) return -1;
    } else if ((first_surface && first_surface->IsLost() != DD_OK) ||
               (second_surface && second_surface->IsLost() != DD_OK)) {
        norva_log_info() << name << ": offscreen surface lost" << norva_log_eol;
        lost = 1;
        if (recreate_offscreen_surfaces(client) != 0) return -1;
    } else if (first_surface &&
               (first_desc.dwWidth != static_cast<DWORD>((client_region.width + 1) & ~1) ||
                first_desc.dwHeight != static_cast<DWORD>(client_region.height))) {
        lost = 1;
        if (recreate_offscreen_surfaces(client) != 0) return -1;
    }
    if (!first_surface || !primary_surface || client_region.is_empty()) return -1;

    // The second surface in the form this paint needs.
    int32_t scale = 0, uyvy = 0;
    norva_ref_ptr<pixel_info_class> scale_descriptor;
    region_rect source, destination;
    directx_paint_make_2nd_surface(client, scale, uyvy, scale_descriptor, source, destination);
    // The other combinations can go on with the first surface alone, as the choice of targets
    // below shows.
    if (!second_surface && smooth_scroll_mode == 0 && double_buffer != CANVAS_DOUBLE_BUFFER_NO) {
        if (debug)
            norva_log_debug() << name << ": we need to double buffer and smooth scroll, "
                              << "but we couldn't get the second offscreen surface" << norva_log_eol;
        return -1;
    }

    // What changed since the last paint.
    back_bitmap_valid = second_bitmap_valid = 0;
    region_rect blit;
    // update belongs to the caller and is widened to the client for a whole paint. For a partial
    // one it is added to dirty_region instead and keeps its size, because it later limits what is
    // drawn straight to the screen.
    if (whole)
        update = client;
    else
        dirty_region.unite(region_of(update));
    // An RGB second surface shares the primary's format, so second_format matters only for UYVY.
    const int32_t format = uyvy ? second_format : primary_format;
    store.set_display_format(format, yuv_family);
    // Copied into the painter's own flag before the store's is cleared below. If this paint gives
    // up later, the change is still known to the next one.
    if (store.pixel_data_changed) data_changed = 1;
    const bool has_data = store.has_pixel_data();
    if (!has_data) {
        drawn_rect = RECT{0, 0, 0, 0};
        // Pixel data that has just gone away leaves the old image on the screen, so the whole
        // client is painted over. This has to be read before the store's flag is cleared.
        if (store.pixel_data_changed) full_repaint = 1;
    }
    if (full_repaint) blit.unite(client_region);
    store.clear_pixel_data_changed();
    if (store.lookup_needs_recalculation) lookup_changed = 1;
    if (store.palette_changed && display_depth_bits_per_pixel(format) == 8) blit.unite(client_region);
    region_rect captions_area;
    // Only a look at the area. The mark calls below can still add to it, so it is taken after
    // them.
    caption_handler->get_repaint_area(client, captions_area);
    if (!captions_area.is_empty()) captions_changed = 1;
    if (lost) {
        // Restored surfaces have lost their pixels. Code 0 forces a new lookup and a newly
        // composed back surface, and makes use_buffer_portion refuse.
        first_content = second_content = 0;
        last_zoom_mode = 0;
        blit.unite(client_region);
    }
    if (data_changed) {
        // drawn_rect is still the place of the old image here. It must be joined before the lookup
        // overwrites it, or the parts the new image does not cover would stay on the screen.
        blit.unite(region_of(drawn_rect));
        caption_handler->mark_image_captions_changed();
    }

    // Hardware scaling. An odd source column cannot be placed by the
    // lookup (it places in pairs), so the column before it comes along and
    // the stretch starts one column in.
    const int32_t zoom_mode = zoom_info.mode;
    const int32_t odd = source.x & 1;
    int32_t scaled = 0, reuse = 0;
    region_rect portion, reuse_portion;
    // The extra column must fit too. A source of 301 columns from 37 is looked up as 302 columns
    // from 36, so the surface has to be at least 302 wide; if it is not, the software zoom takes
    // over.
    if (scale && second_surface && static_cast<int64_t>(source.width) + odd <= second_desc.dwWidth) {
        if (debug) {
            log_rect(label, ": hardware_scale_source (", source);
            log_rect(label, ": hardware_scale_destination (", destination);
        }
        last_zoom_mode = zoom_mode;
        scaled = 1;
        // This is the portion after a fresh lookup, where the source starts at column 0 or 1 of
        // the surface. It gives way to reuse_portion further down when no lookup is needed.
        portion = region_rect(source.width, source.height, odd, 0);
        int32_t changed = 0;
        if (use_buffer_portion(source, reuse_portion, changed) == 0) {
            if (debug) log_rect(label, ": use_buffer_portion (", reuse_portion);
            reuse = 1;
        }
    } else {
        reset_hardware_scale_state();
    }

    // What moved, and the areas that must be shown again for it.
    const bool moved = position_changed || zoom_changed || captions_changed;
    const bool redraw = moved || data_changed || lookup_changed;
    if (position_changed || lookup_changed || zoom_changed) {
        // A changed lookup alters the image's pixels but not its place, so the captions need no
        // full redraw for it.
        if (position_changed || zoom_changed) caption_handler->mark_all_changed();
        blit.unite(region_of(drawn_rect));
    }
    caption_handler->take_repaint_area(client, captions_area);
    blit.unite(captions_area);

    // Targets. A UYVY second surface is always the lookup surface, with
    // the first as back surface: nothing else converts it.
    bool use_second = (data_changed && smooth_scroll_mode == 0) || (moved && smooth_scroll_mode != 2) ||
                      zoom_mode != CANVAS_ZOOM_NONE;
    bool use_back = double_buffer != CANVAS_DOUBLE_BUFFER_NO;
    if (uyvy) use_second = use_back = true;
    if (!use_second && !use_back) use_second = true;
    IDirectDrawSurface2* back = use_back ? first_surface : nullptr;
    IDirectDrawSurface2* lookup = nullptr;
    int32_t* lookup_content = nullptr;
    if (use_second) {
        if ((double_buffer != CANVAS_DOUBLE_BUFFER_NO || uyvy) && second_surface) {
            lookup = second_surface;
            lookup_content = &second_content;
            back = first_surface;
        } else if (double_buffer == CANVAS_DOUBLE_BUFFER_YES && !second_surface) {
            second_content = 0;
        } else {
            lookup = first_surface;
            lookup_content = &first_content;
            back = nullptr;
        }
    }
    // The first surface does not hold the composed picture, so a partial copy would show old
    // pixels around the changed area. The whole client is composed again.
    const bool back_stale = back && first_content != 1;
    if (back_stale) {
        if (debug) norva_log_debug() << name << ": NOTE: fix for back buffer redraw happening" << norva_log_eol;
        blit.unite(client_region);
    }

    // Whether to look up, and how.
    bool lookup_needed = lookup_changed || data_changed || (moved && !lookup);
    if (lookup) {
        if (zoom_mode != CANVAS_ZOOM_NONE) {
            // Panning inside the kept source passes this test, and the image is then just
            // stretched from another portion.
            if (*lookup_content != 3 || last_zoom_mode == 0 || !reuse) lookup_needed = true;
        } else if (*lookup_content != 2) {
            lookup_needed = true;
        }
    } else if (first_content != 1) {
        lookup_needed = true;
    }
    const bool software_zoom = zoom_mode != CANVAS_ZOOM_NONE && !scaled;
    bool zoom_lookup = false;
    // Comes down to three cases: something changed, the last paint was not zoomed, or there is no
    // separate surface that still holds the clean zoomed image.
    if (software_zoom)
        zoom_lookup = redraw || last_zoom_mode == 0 || position_changed || zoom_changed || lookup_changed ||
                      (captions_changed && (!lookup || *lookup_content != 2)) || !lookup;
    else if (zoom_mode == CANVAS_ZOOM_NONE && (position_changed || last_zoom_mode != 0))
        // Also on leaving a zoom: the lookup surface holds the zoomed picture.
        lookup_needed = true;
    if (!lookup_needed && reuse) portion = reuse_portion;
    if (!has_data) drawn_rect = RECT{0, 0, 0, 0};

    // The lookup.
    IDirectDrawSurface2* target = lookup ? lookup : back;
    const DDSURFACEDESC& target_desc = target == second_surface ? second_desc : first_desc;
    const int32_t target_width = std::min<int32_t>(client_region.width, static_cast<int32_t>(target_desc.dwWidth));
    const int32_t target_height = std::min<int32_t>(client_region.height, static_cast<int32_t>(target_desc.dwHeight));
    bool looked_up = false;
    // Lock requires dwSize to be filled in beforehand. After a failure nothing is locked, so the
    // callers may return without an unlock.
    auto lock = [&](DDSURFACEDESC& d) {
        d = DDSURFACEDESC{};
        d.dwSize = sizeof d;
        const HRESULT hr = target->Lock(nullptr, &d, DDLOCK_WAIT, nullptr);
        if (hr != DD_OK && debug)
            norva_log_debug() << name << ": failed to lock offscreen buffer, error is " << directdraw_error_name(hr)
                              << norva_log_eol;
        return hr == DD_OK;
    };
    auto unlock = [&]() {
        const HRESULT hr = target->Unlock(nullptr);
        if (hr != DD_OK)
            norva_log_error() << name << ": ERROR: failed to unlock the offscreen surface, error is "
                              << directdraw_error_name(hr) << norva_log_eol;
    };
    if (has_data && software_zoom && zoom_lookup) {
        if (debug) norva_log_debug() << name << ": Doing zoom lookup." << norva_log_eol;
        // Tells the zoom lookup whether the target still holds the result of the paint before:
        // code 2 on a lookup surface, code 1 on the back surface.
        const int32_t previous_valid = lookup ? (*lookup_content == 2) : (first_content == 1);
        DDSURFACEDESC d;
        // Locked just to learn the pitch. The zoom lookup is given the surface itself, so the lock
        // is released before the call.
        if (!lock(d)) return -1;
        unlock();
        const region_rect blit_copy = blit;
        region_box drawn{0, 0, 0, 0};
        region_rect changed;
        if (store.do_zoom_buffer_lookup(zoom_info, screen_pixel_size, previous_valid, lookup ? nullptr : &blit_copy,
                                        nullptr, target, target_width, target_height, d.lPitch, 0, drawn, origin_x,
                                        origin_y, changed) != 0) {
            norva_log_error() << name << ": problem doing the lookup" << norva_log_eol;
            // The paint goes on after a failed lookup. With an empty drawn_rect the whole client
            // counts as outside the image, so no stale picture stays.
            drawn_rect = RECT{0, 0, 0, 0};
            blit.unite(client_region);
        } else {
            drawn_rect = RECT{drawn.left, drawn.top, drawn.right, drawn.bottom};
        }
        blit.unite(changed);
        looked_up = true;
    } else if (has_data && !software_zoom && lookup_needed) {
        if (debug) norva_log_debug() << name << ": lookup done" << norva_log_eol;
        DDSURFACEDESC d;
        if (!lock(d)) return -1;
        region_box drawn{0, 0, 0, 0};
        int32_t x = 0, y = 0;
        if (scaled) {
            // The negative position brings the source's corner to the surface's corner. For a
            // source of 301x200 at (37,12) the image is placed at (-36,-12), so its column 36
            // lands in column 0.
            if (store.do_lookup(d.lpSurface, source.width + odd, source.height, -(source.x - odd), -source.y, 0, 0,
                                d.lPitch, 0, drawn, x, y) != 0) {
                norva_log_error() << name << ": problem doing the lookup" << norva_log_eol;
                blit.unite(client_region);
                // The empty destination makes drawn_rect empty and skips the stretch further down.
                destination.clear();
            }
            hardware_scale_descriptor = scale_descriptor;
            // Recorded with the extra column, because use_buffer_portion measures from the
            // surface's column 0. After 302x200 from (36,12), a source of 300x200 at (38,12) is
            // found at portion (2,0).
            hardware_scale_source = region_rect(source.width + odd, source.height, source.x - odd, source.y);
            hardware_scale_portion = portion;
            origin_x = destination.x;
            origin_y = destination.y;
            drawn_rect = rect_of(destination);
        } else if (store.do_lookup(d.lpSurface, target_width, target_height, position_x, position_y,
                                   position_centered, keep_inside, d.lPitch, 0, drawn, origin_x, origin_y) != 0) {
            norva_log_error() << name << ": problem doing the lookup" << norva_log_eol;
            drawn_rect = RECT{0, 0, 0, 0};
            blit.unite(client_region);
        } else {
            drawn_rect = RECT{drawn.left, drawn.top, drawn.right, drawn.bottom};
        }
        // Must come before the copies below: a surface cannot be the source or target of a Blt
        // while it is locked.
        unlock();
        blit.unite(region_of(drawn_rect));
        looked_up = true;
    }

    // The looked-up image into the back surface (stretched by the card
    // when scaled), or straight to the primary. A back surface that is
    // stale or a fresh lookup always takes the image.
    POINT screen{0, 0};
    // The primary surface covers the screen, so each rectangle sent to it is moved by the client's
    // origin. The offscreen surfaces use client coordinates.
    ClientToScreen(window, &screen);
    if (lookup && has_data && (redraw || !back || back_stale || looked_up || full_repaint)) {
        region_rect source_area;
        if (!back) {
            if (whole) {
                blit.unite(dirty_region);
                source_area = blit;
            } else {
                source_area = region_of(update);
            }
        } else {
            source_area = blit;
        }
        // UYVY pixels share their colour in pairs, so a copy starts on an even column. An area 10
        // wide at 7 becomes 11 wide at 6, and its right edge stays at 17.
        if (source_area.x & 1) {
            source_area.x -= 1;
            source_area.width += 1;
        }
        region_rect from, to;
        if (scaled) {
            // The full portion is stretched over the full destination, whatever source_area says.
            from = portion;
            to = destination;
            // Needed for a paint that reuses the surface without a lookup: the portion and the
            // destination have moved, while hardware_scale_source still describes what was looked
            // up.
            hardware_scale_descriptor = scale_descriptor;
            hardware_scale_portion = portion;
            origin_x = destination.x;
            origin_y = destination.y;
            drawn_rect = rect_of(destination);
        } else {
            // Both surfaces use the same coordinates here, so one rectangle serves both sides and
            // nothing is stretched.
            from = to = cut(source_area, region_of(drawn_rect));
        }
        if (!from.is_empty() && !to.is_empty()) {
            blit.unite(to);
            if (debug) {
                log_rect(label, ": Blt source (", from);
                log_rect(label, ": Back buffer Blit destination (", to);
            }
            RECT s = rect_of(from);
            if (back) {
                RECT t = rect_of(to);
                const HRESULT hr = back->Blt(&t, lookup, &s, DDBLT_WAIT, nullptr);
                if (hr != DD_OK) {
                    norva_log_info() << name << ": Blt to back buffer surface failed, error is "
                                     << directdraw_error_name(hr) << norva_log_eol;
                    return -1;
                }
            } else {
                RECT t = rect_of(moved_by(to, screen));
                const HRESULT hr = primary_surface->Blt(&t, lookup, &s, DDBLT_WAIT, nullptr);
                if (hr != DD_OK) {
                    norva_log_info() << name << ": Blt to primary surface failed, error is "
                                     << directdraw_error_name(hr) << norva_log_eol;
                    return -1;
                }
            }
        }
    }

    // Black around the image. The primary takes no colour fills: its
    // borders go through the paint DC, in client coordinates.
    if (!back) blit.unite(dirty_region);
    fill_outside_image(back, dc, norva_ref_ptr<image_canvas_bitmap_class>(), 0, client_region,
                       region_of(drawn_rect), back || whole ? blit : region_of(update));

    // Captions and markers.
    {
        HDC surface_dc{};
        HDC composed = dc;
        if (back) {
            const HRESULT hr = back->GetDC(&surface_dc);
            if (hr != DD_OK) {
                norva_log_info() << name << ": unable to get back surface HDC, error is " << directdraw_error_name(hr)
                                 << norva_log_eol;
                surface_dc = HDC();
            } else {
                composed = surface_dc;
            }
        }
        norva_ref_ptr<pixel_info_class> descriptor;
        region_rect image_rect;
        if (has_data) {
            if (scaled)
                descriptor = hardware_scale_descriptor;
            else
                store.get_output_pixel_info(descriptor);
            image_rect = caption_image_rect(descriptor.get());
        }
        region_rect drawn;
        // blit is the clip for slots that did not change, so the image and border areas must have
        // been joined to it by now. The boxes drawn may reach beyond it and are joined afterwards,
        // or parts of the captions would not reach the screen.
        caption_handler->redisplay_caption(composed, has_data ? 1 : 0, 0, client_region, image_rect, descriptor.get(),
                                           blit, drawn);
        blit.unite(drawn);
        // Markers are copied only onto the back surface: the primary is cut
        // by its clipper, which copies with a colour key cannot honour.
        draw_link_markers(composed, &surface_dc, surface_dc ? back : nullptr, client_region.width,
                          client_region.height, blit, drawn);
        blit.unite(drawn);
        markers_redraw = 0;
        // A DirectDraw surface stays locked while its DC is held, so the copy to the primary has
        // to wait for this release.
        if (surface_dc) back->ReleaseDC(surface_dc);
    }

    // To the screen.
    region_rect shown = shown_part(blit, dirty_region, whole, update);
    if (back) {
        // Cut to the surface, the client and the part to show. Source and target have the same
        // size, so this copy does not stretch.
        const region_rect r = cut(cut(region_rect(static_cast<int32_t>(first_desc.dwWidth),
                                                  static_cast<int32_t>(first_desc.dwHeight), 0, 0),
                                      client_region),
                                  shown);
        if (!r.is_empty()) {
            RECT s = rect_of(r);
            RECT t = rect_of(moved_by(r, screen));
            const HRESULT hr = primary_surface->Blt(&t, back, &s, DDBLT_WAIT, nullptr);
            if (hr != DD_OK) {
                norva_log_info() << name << ": Blt from back surface to primary failed, error is "
                                 << directdraw_error_name(hr) << norva_log_eol;
                return -1;
            }
        }
    }

    // Done: what each surface now holds.
    last_zoom_mode = zoom_mode;
    data_changed = position_changed = zoom_changed = lookup_changed = captions_changed = full_repaint = 0;
    back_bitmap_valid = second_bitmap_valid = 0;
    // Both codes are cleared first, so a surface this paint did not use is not trusted by the
    // next. With two surfaces the first ends at 1 and the second at 2 or 3; with lookup on the
    // first and no back, the first ends at 2.
    first_content = second_content = 0;
    if (back) first_content = 1;
    if (lookup_content) *lookup_content = scaled ? 3 : 2;
    return 0;
}
