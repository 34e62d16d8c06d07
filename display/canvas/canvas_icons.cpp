/*
 * Keeps two separate sets of icon handles, a node list of marker entries searched by index and a
 * plain vector for the bottom row. Markers arrive one at a time through add_icon, which also grows
 * the shared marker size, while set_bottom_icon_list replaces the whole row and its size at once.
 * The list and row getters hand out copies, so a caller can change what it receives without
 * disturbing the stored sets.
 */
#include "display/canvas/canvas_icons.h"

#include <algorithm>

#include "base/norva_log.h"

using port::win::HICON;

default_image_canvas_icons_class::~default_image_canvas_icons_class() { marker_icons_.delete_all(); }

void default_image_canvas_icons_class::get_marker_icon_size(int32_t* width, int32_t* height) const {
    // Either pointer may be null when the caller wants just one dimension.
    if (width) *width = marker_width_;
    if (height) *height = marker_height_;
}

HICON default_image_canvas_icons_class::get_icon_by_index(int32_t index) const {
    static const char name[] = "default_image_canvas_icons_class::get_icon_by_index";
    norva_iterator_class it(marker_icons_);
    while (it.next()) {
        auto* entry = static_cast<canvas_icon_entry*>(it.node());
        if (entry->index == index) return entry->icon;
    }
    norva_log_debug() << name << ": icon not found " << index << norva_log_eol;
    return nullptr;
}

void default_image_canvas_icons_class::get_bottom_icon_size(int32_t* width, int32_t* height) const {
    if (width) *width = bottom_width_;
    if (height) *height = bottom_height_;
}

void default_image_canvas_icons_class::get_bottom_icon_list(std::vector<HICON>& out) const { out = bottom_icons_; }

int default_image_canvas_icons_class::add_icon(int32_t index, int32_t width, int32_t height, HICON icon) {
    static const char name[] = "default_image_canvas_icons_class::add_icon";
    if (index < 0 || index >= marker_icon_count) {
        norva_log_error() << name << ": icon " << index << " not valid" << norva_log_eol;
        return -1;
    }
    norva_iterator_class it(marker_icons_);
    while (it.next()) {
        if (static_cast<canvas_icon_entry*>(it.node())->index == index) {
            norva_log_info() << name << " icon " << index << " is already in the default icon list " << norva_log_eol;
            return -1;
        }
    }
    // Reached after both refusals, so a rejected icon never affects the size. The two maxima are
    // independent: 16x32 followed by 24x20 gives 24x32, a size neither icon has.
    marker_width_ = std::max(marker_width_, width);
    marker_height_ = std::max(marker_height_, height);
    marker_icons_.push_back(new canvas_icon_entry(index, icon));
    return 0;
}

int default_image_canvas_icons_class::get_icon_list(norva_list_class& out) const {
    static const char name[] = "default_image_canvas_icons_class::get_icon_list";
    if (!out.is_empty()) {
        norva_log_error() << name << ": requested icon list was not empty" << norva_log_eol;
        return -1;
    }
    norva_iterator_class it(marker_icons_);
    while (it.next()) {
        auto* entry = static_cast<canvas_icon_entry*>(it.node());
        // A node carries its own list links, so the stored one can't also sit in the caller's
        // list; the new node shares the same icon handle.
        out.push_back(new canvas_icon_entry(entry->index, entry->icon));
    }
    if (norva_log_debug().live()) {
        norva_log_debug() << name << ": number of items on icon list is " << out.count() << norva_log_eol;
        norva_log_debug() << name << ": number of items on  member icon list is " << marker_icons_.count()
                          << norva_log_eol;
    }
    return 0;
}

void default_image_canvas_icons_class::set_bottom_icon_list(int32_t width, int32_t height,
                                                            const std::vector<HICON>& icons) {
    bottom_width_ = width;
    bottom_height_ = height;
    bottom_icons_ = icons;
}

// The width and height stay as last set, so get_bottom_icon_size still reports them while the
// count is 0.
void default_image_canvas_icons_class::clear_bottom_icon_list() { bottom_icons_.clear(); }
