// The thumbnail list of the trays: a list view (large icons or a report)
// in which each entry is one image as a square, framed thumbnail with a
// label. Filling does no pixel work: entries show a "Loading" face until
// the list's timer (10149) loads the visible ones, then the rest within
// 100 ms a tick, none while an image cell plays cine. Raw thumbnails come
// from the station's thumbnail_bitmap_cache and are framed and captioned
// here; an image that cannot be drawn falls back to its series' other
// images, else shows "Error" ("Structured report" for an SR series).
//
// Owners: the series tray (one entry per series, drag enabled) and the
// image tray dialog (summary series images, no drag). An owner subclasses
// its list control (1073), calls initialize_image_tray, then
// add_image_from_tray per entry. Entries carry ids (running number +
// 10000 x the series' view position), found, removed and gathered by them.
// A drag of an entry sends WM_IMAGE_TRAY_BEGIN_DRAG to the parent before
// the drag loop and posts WM_IMAGE_TRAY_END_DRAG after it; a click sends
// WM_IMAGE_TRAY_ITEM_CLICK with a copy of the drag text. GUI thread only.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "base/norva_refable.h"
#include "base/norva_wide_string.h"
#include "port/afx/list_ctrl.h"
#include "study/series_tree.h"

enum : uint32_t {
    WM_IMAGE_TRAY_BEGIN_DRAG = 1530,  // wParam the list's id, lParam the drag text
    WM_IMAGE_TRAY_END_DRAG = 1531,    // posted; the same words
    WM_IMAGE_TRAY_ITEM_CLICK = 1532,  // wParam a copy of the drag text, lParam 1
};
enum {
    IMAGE_TRAY_LOAD_TIMER = 10149,
    IMAGE_TRAY_DRAG_TEXT_BYTES = 255,  // the block; at most 254 characters
    IMAGE_TRAY_MAX_ITEMS = 9999,       // per fill: past it ids of two series could meet
};
enum { IMAGE_TRAY_OVERLAY_NONE = 0, IMAGE_TRAY_DISPLAYED = 1, IMAGE_TRAY_VIEWED = 2, IMAGE_TRAY_BOTH = 3 };

class image_tray_item : public norva_refable_class {
public:
    image_tree_ref image;
    norva_wide_string_class label;
    norva_wide_string_class drag_text;
    norva_wide_string_class key_text;
    int32_t image_index = -1;
    int32_t image_object_ref = 0;
    int32_t item_id = 0;
    int32_t position = 0;
    int32_t loaded = 0;
    norva_wide_string_class extra_text;
};
using image_tray_item_ref = norva_ref_ptr<image_tray_item>;

class image_tray_class : public port::afx::CListCtrl {
public:
    image_tray_class();
    ~image_tray_class() override;

    // The size when non-zero; empties the list and makes both image lists.
    // 0, or -1 (logged).
    int initialize_image_tray(int32_t thumbnail_size);
    int setup_image_lists();
    // One entry at index 0 showing the image (the placeholder unless
    // load_now); key_text and extra_text may be null. 0, or -1 (logged).
    int add_image_from_tray(const image_tree_ref& image, const norva_wide_string_class& label,
                            const norva_wide_string_class& drag_text, const norva_wide_string_class* key_text,
                            int32_t position, const norva_wide_string_class* extra_text, int32_t load_now);
    // rebuild 1 remakes the thumbnails at the new size; 0 only stores it.
    int set_image_list(int32_t thumbnail_size, int32_t rebuild);
    int rebuild_image_list(int32_t thumbnail_size);
    int set_report_view();
    int set_icon_view();
    void delete_all_items();
    void remove_item(int list_index);
    // 1 found, 0 not.
    int find_item_by_id(int32_t item_id, image_tray_item_ref& out) const;
    int get_item_at(int list_index, image_tray_item_ref& out) const;
    int find_list_index(const image_tray_item& item) const;
    void set_item_overlay(int list_index, int32_t overlay);
    void gather_images(std::vector<image_tree_ref>& out) const;
    // The entries in the order of their positions (entries go in at the
    // front): 0.
    int sort_by_position();
    // The entries' images in list order into out (emptied first): 0.
    int get_image_list(std::vector<image_tree_ref>& out) const {
        out.clear();
        gather_images(out);
        return 0;
    }
    // A new size x size bitmap the caller deletes: 0, or -1 (logged).
    int get_framed_bitmap(const image_tree_ref& image, port::win::HBITMAP& out);
    // As get_framed_bitmap, falling back to the series' other images, else
    // the error face with -1 (out null only when even that failed).
    int load_thumbnail(const image_tree_ref& image, port::win::HBITMAP& out);
    void update_thumbnail_in_list(image_tray_item& item);
    void load_visible_thumbnails();
    void load_tick();

    int32_t get_thumbnail_size() const { return thumbnail_size; }
    int32_t item_count() const { return static_cast<int32_t>(items.size()); }
    const std::vector<image_tray_item_ref>& get_items() const { return items; }
    void set_drag_enabled(int32_t flag) { drag_enabled = flag; }
    int32_t get_drag_enabled() const { return drag_enabled; }
    // The running drag's image, or null.
    port::afx::CImageList* get_drag_image() const { return drag_image.get(); }
    port::afx::CImageList& large_list() { return large_image_list; }
    // The overlay bitmaps the size takes: {displayed, viewed}.
    static void overlay_bitmaps(int32_t thumbnail_size, int32_t& viewed, int32_t& both);

    // Reflected from the parent.
    void OnBegindragImageList(port::win::NMHDR* header, port::win::LRESULT* result);
    void OnItemclick(port::win::NMHDR* header, port::win::LRESULT* result);
    void OnTimer(port::win::UINT_PTR id);

private:
    // A new size x size bitmap of text on black framed 4 pixels in.
    port::win::HBITMAP face(const char* name, const norva_string_class& text);
    port::win::HBITMAP placeholder(const char* name);
    // The list's index of the shared placeholder, made at its first use:
    // -1 without a large list, -2 when it cannot be drawn.
    int placeholder_image(const char* name);
    void restart_timer();
    // A click or a drag of the entry under the notification.
    bool item_of(port::win::NMHDR* header, const char* name, image_tray_item_ref& out) const;

    std::unique_ptr<port::afx::CImageList> drag_image;
    std::vector<image_tray_item_ref> items;
    port::afx::CImageList large_image_list;
    port::afx::CImageList small_image_list;
    port::win::HBITMAP displayed_mark;
    port::win::HBITMAP second_mark;
    int32_t thumbnail_size;
    port::win::COLORREF key_colour;
    port::win::COLORREF window_colour;
    port::win::COLORREF mask_colour;
    int32_t drag_enabled = 0;
    int32_t next_item_number = 1;
    int placeholder_index = -1;

    DECLARE_MESSAGE_MAP()
};
