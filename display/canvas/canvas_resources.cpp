/*
 * Loads the fixed icon sets, the lookup cache and the two font choosers in the constructor, so the
 * getters afterwards just pick from what is already there. Font requests go by monitor type and
 * geometry icons by code. The instance that other code shares sits behind one static reference,
 * which stays null until a set is published, so a reader must expect null before that.
 */
#include "display/canvas/canvas_resources.h"

#include "resources/zeltog32/zeltog32.h"

using port::win::HICON;

namespace {

constexpr int icon_size = 32;
// Marker icons by index; index 10, the geometry marker, is filled per image.
constexpr int marker_icon_ids[default_image_canvas_icons_class::marker_icon_count] = {
    20010, 20012, 20015, 20013, 20016, 20014, 20017, 20011, 20032, 20034, 0, 20042, 20043};
// The id table holds 0 at this place. The constructor tests the index first and stores a null
// handle, so the 0 is not used as an icon id.
constexpr int geometry_marker_index = 10;
constexpr int first_bottom_icon = 20018, last_bottom_icon = 20031;
// By rotation and flip code 1..7.
constexpr int geometry_icon_ids[] = {20036, 20037, 20035, 20039, 20041, 20038, 20040};
constexpr int32_t lookup_cache_size = 20;

bool is_large_monitor(int32_t monitor_type) { return monitor_type == 1 || monitor_type == 5; }

}  // namespace

canvas_resources_class::canvas_resources_class() : icons_(new default_image_canvas_icons_class) {
    for (int index = 0; index < default_image_canvas_icons_class::marker_icon_count; ++index) {
        HICON icon = index == geometry_marker_index ? nullptr : get_icon(marker_icon_ids[index], icon_size, icon_size);
        icons_->add_icon(index, icon_size, icon_size, icon);
    }
    std::vector<HICON> bottom;
    // Both ends are included: 20018 to 20031 gives 14 handles, kept in id order.
    for (int id = first_bottom_icon; id <= last_bottom_icon; ++id) bottom.push_back(get_icon(id, icon_size, icon_size));
    icons_->set_bottom_icon_list(icon_size, icon_size, bottom);
    for (int id : geometry_icon_ids) geometry_icons_.push_back(get_icon(id, icon_size, icon_size));
    lookup_cache_ = new canvas_lookup_cache_class(lookup_cache_size);
    large_font_chooser_ = new base_font_chooser_class(40, 60, 20, nullptr, 0.4f, 12);
    small_font_chooser_ = new base_font_chooser_class(25, 60, 20, nullptr, 0.4f, 12);
}

canvas_resources_class::~canvas_resources_class() = default;

int canvas_resources_class::get_font_chooser(int32_t monitor_type,
                                             norva_ref_ptr<base_font_chooser_class>& chooser) const {
    chooser = is_large_monitor(monitor_type) ? large_font_chooser_ : small_font_chooser_;
    return 0;
}

int canvas_resources_class::get_font_by_size(int32_t client_width, int32_t client_height, int32_t monitor_type,
                                             int32_t* font_width, int32_t* font_height) {
    base_font_chooser_class* chooser = is_large_monitor(monitor_type) ? large_font_chooser_.get()
                                                                       : small_font_chooser_.get();
    chooser->getFontBySize(client_width, client_height, font_width, font_height);
    return 0;
}

HICON canvas_resources_class::get_geometry_icon(int32_t code) const {
    // Codes start at 1 and the vector at 0, so code 7 reads slot 6. The test comes first because
    // the vector access itself is unchecked.
    if (code < 1 || code > geometry_icon_count()) return nullptr;
    return geometry_icons_[static_cast<size_t>(code - 1)];
}

namespace {
// A static inside the function is built on the first call, so callers that run during program
// start still find a constructed reference.
norva_ref_ptr<canvas_resources_class>& published() {
    static norva_ref_ptr<canvas_resources_class> resources;
    return resources;
}
}  // namespace

const norva_ref_ptr<canvas_resources_class>& shared_canvas_resources() { return published(); }

void set_shared_canvas_resources(const norva_ref_ptr<canvas_resources_class>& resources) { published() = resources; }
