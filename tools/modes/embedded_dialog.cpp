/*
 * Docks tool windows against one edge of a screen's image area and floats them again. Embedding
 * measures the window, checks that it fits, records its size, asks for the strip by message, moves
 * the window and lists it in the container. Unembedding sends the matching give-back code with the
 * recorded size and lets the container close up the windows that remain. The direct route,
 * restore_image_area, edits the shared screen area record instead and is what the destructor runs.
 * The embedded flag ties these paths together: it stops a second embedding, a second give-back and
 * dragging by the frame.
 */
#include "tools/modes/embedded_dialog.h"

#include <algorithm>

#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "display/layout/screen_format.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_router.h"
#include "shell/seam/shell_messages.h"

using namespace port::win;

namespace {
// The size box's hit code, which the window system's table leaves out.
constexpr int32_t k_size_box = 4;
}  // namespace

// Built on the first call, so no start-up order between source files matters.
embedded_dialog_container_class& the_embedded_dialog_container() {
    static embedded_dialog_container_class container;
    return container;
}

void embedded_dialog_container_class::add_dialog(embedded_dialog_class_nt* dialog) {
    // Inserting at the front is what remove_dialog relies on: whatever stands before an entry was
    // embedded later. Duplicates are not looked for here; the embedded flag in embed_window_now
    // keeps a window from being listed twice.
    if (dialog) m_embedded_dialog_vector.insert(m_embedded_dialog_vector.begin(), dialog);
}

bool embedded_dialog_container_class::contains(const embedded_dialog_class_nt* dialog) const {
    return std::find(m_embedded_dialog_vector.begin(), m_embedded_dialog_vector.end(), dialog) !=
           m_embedded_dialog_vector.end();
}

int embedded_dialog_container_class::remove_dialog(embedded_dialog_class_nt* dialog) {
    static const char name[] = "embedded_dialog_container_class::remove_dialog";
    norva_log_debug() << name << " there are " << static_cast<int32_t>(m_embedded_dialog_vector.size())
                      << " embedded dialogs" << norva_log_eol;
    if (m_embedded_dialog_vector.empty()) {
        norva_log_debug() << name << ": m_embedded_dialog_vector is empty." << norva_log_eol;
        return -1;
    }
    // This iterator bounds the loop below and is then erased, so nothing in between may add to the
    // list or take from it.
    const auto found = std::find(m_embedded_dialog_vector.begin(), m_embedded_dialog_vector.end(), dialog);
    if (found == m_embedded_dialog_vector.end()) {
        norva_log_error() << name << ": the dialog could not be found.  Could not unembed dialog" << norva_log_eol;
        return -1;
    }
    // The windows in front were embedded later, so they lie further from
    // the edge than the one leaving.
    for (auto it = m_embedded_dialog_vector.begin(); it != found; ++it) {
        embedded_dialog_class_nt* later = *it;
        if (later->embed_screen != dialog->embed_screen || later->embed_location != dialog->embed_location) continue;
        if (!later->m_hWnd) continue;
        RECT r{};
        later->GetWindowRect(&r);
        int dx = 0, dy = 0;
        // The shift is the leaving window's recorded size, so width and height must still hold
        // their embedding values here. With top windows 100 and 60 pixels high at y 0 and y 100,
        // removing the first gives dy = -100 and the second lands at y 0.
        switch (dialog->embed_location) {
        case EMBED_TOP: dy = -dialog->height; break;
        case EMBED_BOTTOM: dy = dialog->height; break;
        case EMBED_LEFT: dx = -dialog->width; break;
        case EMBED_RIGHT: dx = dialog->width; break;
        default: break;
        }
        later->move_window_in_screen_coordinates(r.left + dx, r.top + dy, r.right - r.left, r.bottom - r.top, TRUE);
    }
    m_embedded_dialog_vector.erase(found);
    return 0;
}

int embedded_dialog_class_nt::image_right_up(int32_t x, int32_t y, int32_t cell) {
    image_controller_class* controller = the_image_controller();
    // Without a controller, or with a negative operating mode, the click is left alone and the
    // base class never sees it.
    if (!controller || operating_mode < 0 || controller->get_current_operating_mode() != operating_mode) return 1;
    return controller_mode_dialog_class::image_right_up(x, y, cell);
}

// The call below is not virtual and needs no window handle, so it still works when the derived
// part of the object is already gone.
embedded_dialog_class_nt::~embedded_dialog_class_nt() {
    // A window that goes while embedded gives its strip back, so that the
    // container never lists a freed window.
    restore_image_area();
}

BOOL embedded_dialog_class_nt::OnInitDialog() {
    controller_mode_dialog_class::OnInitDialog();
    SetFocus();
    return TRUE;
}

int embedded_dialog_class_nt::embed_screen_is_multiple_study() {
    image_controller_class* c = the_image_controller();
    int32_t format = 0;
    if (!c || c->get_current_screen_format(embed_screen, format) != 0) return -1;
    const screen_format_class* formats = station_screen_formats();
    // A missing format table reads as 0, while an unreadable format gives -1 above. Both callers
    // here test for 1, so neither case blocks embedding.
    return formats && formats->is_multiple_study_format(format) ? 1 : 0;
}

bool embedded_dialog_class_nt::image_area_on_screen(RECT& out) const {
    const screen_area_record& areas = get_screen_area_record();
    // The index is held under both the recorded count and the array size, so a count larger than
    // the array cannot lead past its end.
    if (embed_screen < 0 || embed_screen >= std::min<int32_t>(areas.count, STATION_MAX_SCREENS)) return false;
    const screen_area& a = areas.current[embed_screen];
    out = RECT{static_cast<LONG>(a.x), static_cast<LONG>(a.y), static_cast<LONG>(a.x + a.width),
               static_cast<LONG>(a.y + a.height)};
    // The recorded area is relative to the parent's client area. Without a parent window the
    // numbers are handed out unconverted.
    if (areas.parent && areas.parent->m_hWnd) areas.parent->ClientToScreen(&out);
    return true;
}

void embedded_dialog_class_nt::embed_window_now() {
    static const char name[] = "embedded_dialog_class_nt::embed_window_now";
    if (embed_screen_is_multiple_study() == 1) {
        norva_log_debug() << name << ": Is multistudy screen format.  Not embedding" << norva_log_eol;
        return;
    }
    if (embedded) return;
    RECT area{};
    if (!m_hWnd || !image_area_on_screen(area)) {
        norva_log_debug() << name << ": no window or no image area on screen " << embed_screen << norva_log_eol;
        return;
    }
    RECT r{};
    GetWindowRect(&r);
    const int32_t w = r.right - r.left, h = r.bottom - r.top;
    const int32_t x = area.left, y = area.top, W = area.right - area.left, H = area.bottom - area.top;
    // The whole window must fit first; the switch below then asks for twice its depth from the
    // chosen edge.
    if (H < h || W < w) {
        norva_log_debug() << name << ": dialog is larger than image area.  Not embedding" << norva_log_eol;
        return;
    }
    int32_t px = 0, py = 0, code = 0, pixels = 0;
    switch (embed_location) {
    case EMBED_TOP:
    case EMBED_BOTTOM:
        // At least half of the area must remain for images. With H = 800 a window 300 high passes,
        // since 600 fits, and one 450 high is refused, since it would need 900.
        if (H < 2 * h) {
            norva_log_error() << name << ": dialog is larger than image area.  Not embedding" << norva_log_eol;
            return;
        }
        // Centred along the edge and flush against it: with x = 0, W = 1000 and w = 400, px is
        // 300. The position is worked out before the resize message, from the area as it was with
        // the strip still in it.
        px = x + (W - w) / 2;
        py = embed_location == EMBED_TOP ? y : y + H - h;
        code = embed_location == EMBED_TOP ? 2 : 3;
        pixels = h;
        break;
    case EMBED_LEFT:
    case EMBED_RIGHT:
        if (W < 2 * w) {
            norva_log_error() << name << ": dialog is larger than half image area.  Not embedding" << norva_log_eol;
            return;
        }
        px = embed_location == EMBED_LEFT ? x : x + W - w;
        py = y + (H - h) / 2;
        code = embed_location == EMBED_LEFT ? 0 : 1;
        pixels = w;
        break;
    default:
        norva_log_debug() << name << ": embed location '" << embed_location << "' unexpected.  Not resizing image area"
                          << norva_log_eol;
        return;
    }
    // Reached for the four known edges alone, as the other cases have returned. The size is kept
    // because unembedding must give back exactly the pixels taken here, whatever size the window
    // has by then.
    width = w;
    height = h;
    embedded = 1;
    send_message_words(resize_image_area_message, {embed_screen, pixels, code});
    move_window_in_screen_coordinates(px, py, w, h, TRUE);
    the_embedded_dialog_container().add_dialog(this);
    norva_log_info() << name << ": " << log_name() << " embedded at location " << embed_location << " of screen "
                     << embed_screen << ", " << pixels << " pixels" << norva_log_eol;
}

void embedded_dialog_class_nt::unembed_window_now() {
    static const char name[] = "embedded_dialog_class_nt::unembed_window_now";
    if (!embedded) return;
    int32_t pixels = 0, code = 0;
    // The give-back codes are the embedding codes plus 4: bottom takes with 3 and returns with 7.
    // The edge is read again here, so embed_location and embed_screen must not change while the
    // window is embedded.
    switch (embed_location) {
    case EMBED_TOP: pixels = height, code = 6; break;
    case EMBED_BOTTOM: pixels = height, code = 7; break;
    case EMBED_LEFT: pixels = width, code = 4; break;
    case EMBED_RIGHT: pixels = width, code = 5; break;
    default:
        norva_log_debug() << name << ": embed location '" << embed_location << "' unexpected.  Not resizing image area"
                          << norva_log_eol;
        return;
    }
    // Cleared before the message and the move, so that a nested call returns at once. The recorded
    // size stays, because remove_dialog still needs it to shift the other windows.
    embedded = 0;
    send_message_words(resize_image_area_message, {embed_screen, pixels, code});
    if (m_hWnd) move_to_screen(embed_screen);
    the_embedded_dialog_container().remove_dialog(this);
}

void embedded_dialog_class_nt::hide_and_unembed() {
    if (m_hWnd) {
        Default();
        ShowWindow(SW_HIDE);
    }
    // Outside the window test, so the strip is returned and the list entry dropped even when the
    // window itself no longer exists.
    unembed_window_now();
}

void embedded_dialog_class_nt::restore_image_area() {
    if (!embedded) return;
    screen_area_record& areas = get_screen_area_record();
    if (embed_screen >= 0 && embed_screen < std::min<int32_t>(areas.count, STATION_MAX_SCREENS)) {
        screen_area& a = areas.current[embed_screen];
        const uint32_t w = static_cast<uint32_t>(std::max(0, width)), h = static_cast<uint32_t>(std::max(0, height));
        // In 64 bits, then held within the screen's whole area: the area may
        // have been reset to it already (a new patient resets every screen).
        const screen_area& full = areas.full[embed_screen];
        int64_t x = a.x, y = a.y, right = int64_t{a.x} + a.width, bottom = int64_t{a.y} + a.height;
        switch (embed_location) {
        // Signed 64-bit values let this pass below zero without wrapping. A top strip of 100 on an
        // area at y 100 gives y 0; on an area already reset to y 0 it gives -100, which the limits
        // below bring back to the full area's top.
        case EMBED_TOP: y -= h; break;
        case EMBED_BOTTOM: bottom += h; break;
        case EMBED_LEFT: x -= w; break;
        case EMBED_RIGHT: right += w; break;
        default: break;
        }
        const int64_t full_right = int64_t{full.x} + full.width, full_bottom = int64_t{full.y} + full.height;
        x = std::max<int64_t>(x, full.x);
        y = std::max<int64_t>(y, full.y);
        // The inner maximum keeps the right edge from falling left of x, the outer minimum keeps
        // it on the screen. If x itself lies beyond the full area, the width still comes out as 0
        // further down.
        right = std::min(std::max(right, x), full_right);
        bottom = std::min(std::max(bottom, y), full_bottom);
        a.x = static_cast<uint32_t>(x);
        a.y = static_cast<uint32_t>(y);
        a.width = static_cast<uint32_t>(std::max<int64_t>(0, right - x));
        a.height = static_cast<uint32_t>(std::max<int64_t>(0, bottom - y));
    }
    // Asked first because remove_dialog logs an error for a window it does not list. This part
    // also runs when the screen number is out of range, so the entry leaves the list in that case
    // too.
    if (the_embedded_dialog_container().contains(this)) the_embedded_dialog_container().remove_dialog(this);
    embedded = 0;
}

void embedded_dialog_class_nt::fit_to_image_area_width() {
    if (embed_location != EMBED_TOP && embed_location != EMBED_BOTTOM) return;
    RECT area{};
    if (!m_hWnd || !image_area_on_screen(area)) return;
    RECT r{};
    GetWindowRect(&r);
    const int32_t h = r.bottom - r.top;
    const int32_t y = embed_location == EMBED_TOP ? area.top : area.bottom - h;
    move_window_in_screen_coordinates(area.left, y, area.right - area.left, h, TRUE);
}

LRESULT embedded_dialog_class_nt::WindowProc(UINT message, WPARAM w, LPARAM l) {
    if (message == WM_NCLBUTTONDOWN) {
        const int32_t hit = static_cast<int32_t>(w);
        // HTLEFT to HTBOTTOMRIGHT is one unbroken range of codes covering the four borders and
        // four corners.
        const bool moves = hit == HTCAPTION || hit == k_size_box || hit == HTMINBUTTON || (hit >= HTLEFT && hit <= HTBOTTOMRIGHT);
        // Moving or sizing by the frame is locked while embedded; the
        // maximize box acts on the button's release only.
        if (moves) return embedded ? 0 : controller_mode_dialog_class::WindowProc(message, w, l);
        if (hit == HTCLOSE || hit == HTHELP) return controller_mode_dialog_class::WindowProc(message, w, l);
        // This swallows the press on the maximize box, among others. Default handling would track
        // the button itself and maximize the window; without it the release arrives as
        // WM_NCLBUTTONUP below.
        return 0;
    }
    if (message == WM_NCLBUTTONUP) {
        const int32_t hit = static_cast<int32_t>(w);
        // On a multiple-study screen releases on the frame are dropped here, so the maximize box
        // does nothing there.
        if (embed_screen_is_multiple_study() == 1) return 0;
        if (hit == HTCAPTION && embedded) return 0;
        if (hit == HTMINBUTTON) return 0;
        if (hit == HTMAXBUTTON) {
            // The box toggles embedding; it never maximizes the window.
            if (embedded)
                unembed_window_now();
            else
                embed_window_now();
            return 0;
        }
    }
    return controller_mode_dialog_class::WindowProc(message, w, l);
}
