/*
 * Makes the host's font once per face and size and sends it to the direct children of a window,
 * owning the handle until another replaces it or the object ends.
 */
#include "hosted/core/host_font.h"

namespace hosted {

using namespace port::win;

host_font::~host_font() {
    if (font_) DeleteObject(font_);
}

void host_font::apply(HWND parent, const std::string& face, int32_t points) {
    if (!parent || face.empty() || points <= 0 || points > 72) return;
    // The same font again is kept, but still set: children made since lack it.
    if (!font_ || face != face_ || points != points_) {
        // The size is handed on in tenths of a point at 96 dots per inch: 12 points go in as 120.
        const HFONT font = CreateFont(point_font_height(points * 10, 96), 0, 0, 0, FW_NORMAL, 0, 0, 0,
                                      DEFAULT_CHARSET, 0, 0, 0, DEFAULT_PITCH, face.c_str());
        // Leaving here keeps the earlier font, face and size together.
        if (!font) return;
        if (font_) DeleteObject(font_);
        font_ = font;
        face_ = face;
        points_ = points;
    }
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        SendMessage(child, WM_SETFONT, static_cast<WPARAM>(font_.id()), TRUE);
}

}  // namespace hosted
