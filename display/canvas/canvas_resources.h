// What every image cell draws with, held once for the program: the marker
// icons, the icons of the seven rotation and flip codes, the lookup cache of
// final tables and the two font choosers (large for monitor types 1 and 5,
// small for the others). The image controller makes the one instance; each
// canvas keeps its own references to the icons and the cache.
#pragma once
#include <cstdint>
#include <vector>

#include "base/norva_refable.h"
#include "display/canvas/canvas_font_chooser.h"
#include "display/canvas/canvas_icons.h"
#include "display/canvas/canvas_lookup_cache.h"
#include "port/gdi/gdi.h"

class canvas_resources_class : public norva_refable_class {
public:
    // Icons come from the graphics library at 32 x 32; a missing one is a
    // null handle.
    canvas_resources_class();
    virtual ~canvas_resources_class();
    canvas_resources_class(const canvas_resources_class&) = delete;
    canvas_resources_class& operator=(const canvas_resources_class&) = delete;

    // The chooser for the monitor type; 0.
    int get_font_chooser(int32_t monitor_type, norva_ref_ptr<base_font_chooser_class>& chooser) const;
    // The font size the monitor type's chooser gives a client area of that
    // size; 0.
    int get_font_by_size(int32_t client_width, int32_t client_height, int32_t monitor_type, int32_t* font_width,
                         int32_t* font_height);

    const norva_ref_ptr<default_image_canvas_icons_class>& icons() const { return icons_; }
    const norva_ref_ptr<canvas_lookup_cache_class>& lookup_cache() const { return lookup_cache_; }
    // The icon of rotation and flip code 1..7; null for any other code.
    port::win::HICON get_geometry_icon(int32_t code) const;
    int32_t geometry_icon_count() const { return static_cast<int32_t>(geometry_icons_.size()); }

private:
    norva_ref_ptr<default_image_canvas_icons_class> icons_;
    std::vector<port::win::HICON> geometry_icons_;
    norva_ref_ptr<canvas_lookup_cache_class> lookup_cache_;
    norva_ref_ptr<base_font_chooser_class> large_font_chooser_;
    norva_ref_ptr<base_font_chooser_class> small_font_chooser_;
};

// The program's one set, which every image cell's canvas draws with: the
// image controller publishes it when it makes it. Null until then.
const norva_ref_ptr<canvas_resources_class>& shared_canvas_resources();
void set_shared_canvas_resources(const norva_ref_ptr<canvas_resources_class>& resources);
