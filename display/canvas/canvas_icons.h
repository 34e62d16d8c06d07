// The icons a canvas's painter draws: thirteen marker icons by index and one
// row of icons of equal size along the bottom. The handles are shared images
// of the graphics library; nothing here destroys them.
#pragma once
#include <cstdint>
#include <vector>

#include "base/norva_list.h"
#include "base/norva_refable.h"
#include "port/gdi/gdi.h"

// One marker icon of a list (get_icon_list hands out copies of them).
class canvas_icon_entry : public norva_listable_class {
public:
    canvas_icon_entry(int32_t index_value, port::win::HICON icon_value) : index(index_value), icon(icon_value) {}
    int32_t index;
    port::win::HICON icon;
};

class base_image_canvas_icons_class : public norva_refable_class {
public:
    virtual ~base_image_canvas_icons_class() = default;
    virtual void get_marker_icon_size(int32_t* width, int32_t* height) const = 0;
    virtual port::win::HICON get_icon_by_index(int32_t index) const = 0;
    virtual void get_bottom_icon_size(int32_t* width, int32_t* height) const = 0;
    // The caller's array is resized to the count and takes the handles.
    virtual void get_bottom_icon_list(std::vector<port::win::HICON>& out) const = 0;
    virtual int32_t get_bottom_icon_count() const = 0;
    // 0, or -1 (logged) when refused.
    virtual int add_icon(int32_t index, int32_t width, int32_t height, port::win::HICON icon) = 0;
    // Appends a copy of every marker entry (canvas_icon_entry nodes the
    // caller deletes) to an empty list: 0, or -1 (logged) when the list was
    // not empty.
    virtual int get_icon_list(norva_list_class& out) const = 0;
};

class default_image_canvas_icons_class : public base_image_canvas_icons_class {
public:
    static constexpr int32_t marker_icon_count = 13;

    default_image_canvas_icons_class() = default;
    ~default_image_canvas_icons_class() override;
    default_image_canvas_icons_class(const default_image_canvas_icons_class&) = delete;
    default_image_canvas_icons_class& operator=(const default_image_canvas_icons_class&) = delete;

    // The largest width and height of the marker icons added.
    void get_marker_icon_size(int32_t* width, int32_t* height) const override;
    // Null for an index without an icon.
    port::win::HICON get_icon_by_index(int32_t index) const override;
    void get_bottom_icon_size(int32_t* width, int32_t* height) const override;
    void get_bottom_icon_list(std::vector<port::win::HICON>& out) const override;
    int32_t get_bottom_icon_count() const override { return static_cast<int32_t>(bottom_icons_.size()); }
    // Indexes 0..12, each once: another index or a second icon at one index
    // is refused and what is there kept.
    int add_icon(int32_t index, int32_t width, int32_t height, port::win::HICON icon) override;
    int get_icon_list(norva_list_class& out) const override;

    // The bottom row: its icons' size and the handles, copied.
    void set_bottom_icon_list(int32_t width, int32_t height, const std::vector<port::win::HICON>& icons);
    void clear_bottom_icon_list();

private:
    int32_t marker_width_ = 0;
    int32_t marker_height_ = 0;
    mutable norva_list_class marker_icons_;
    int32_t bottom_width_ = 0;
    int32_t bottom_height_ = 0;
    std::vector<port::win::HICON> bottom_icons_;
};
