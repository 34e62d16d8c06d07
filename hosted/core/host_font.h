// The font the host puts (face name and size in points) made for a
// control's child windows: one making, so that every control shows the
// host's size alike.
#pragma once
#include <cstdint>
#include <string>

#include "port/gdi/gdi.h"
#include "port/ui/ui.h"

namespace hosted {

// Kept while the children show it.
class host_font {
public:
    host_font() = default;
    host_font(const host_font&) = delete;
    host_font& operator=(const host_font&) = delete;
    ~host_font();

    // Made (once for one face and size) and set on each child of parent;
    // nothing when the host gave no face or size (the children keep the
    // system font then).
    void apply(port::win::HWND parent, const std::string& face, int32_t points);
    // For a control's own drawing; null before a font was made.
    port::win::HFONT handle() const { return font_; }

private:
    port::win::HFONT font_{};
    std::string face_;
    int32_t points_ = 0;
};

}  // namespace hosted
