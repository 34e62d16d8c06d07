// The undo entries the study model makes, one kind per attribute: each holds
// the whole value (both window values, the collimation rectangle with its
// angle and mode, the histogram, the smooth rotation with its flag, a
// caption item, a series' image order), since half a value cannot be put
// back. While an entry applies, the image records nothing of its own.
#pragma once
#include <cstdint>
#include <vector>

#include "study/image_tree.h"
#include "study/study_seams.h"

enum image_undo_kind : int32_t {
    IMAGE_UNDO_ROTATION,
    IMAGE_UNDO_SMOOTH_ROTATION,
    IMAGE_UNDO_WINDOW_LEVEL,
    IMAGE_UNDO_HISTOGRAM,
    IMAGE_UNDO_INVERT,
    IMAGE_UNDO_PALETTE,
    IMAGE_UNDO_TABSTOP,
    IMAGE_UNDO_SHARPEN_LEVEL,
    IMAGE_UNDO_COLLIMATION,
};

// One presentation attribute of an image.
class image_value_undo_entry : public study_undo_entry {
public:
    // Holds the image's present value of the kind.
    image_value_undo_entry(image_tree_class& image, image_undo_kind kind);
    const char* get_attribute() const override;
    int apply() override;
    image_undo_kind get_kind() const { return kind_; }

private:
    struct value {
        int32_t words[7] = {0, 0, 0, 0, 0, 0, 0};
        float reals[3] = {0.0f, 0.0f, 0.0f};
        region_rect region;
        norva_ref_ptr<histogram_class> histogram;
    };
    value read() const;
    void write(const value& v);

    norva_ref_ptr<image_tree_class> image_;
    image_undo_kind kind_;
    value held_;
};

// One caption item at an index of the image's markup list: the item that
// stood there before (null: none), and whether one stands there now.
class caption_undo_entry : public study_undo_entry {
public:
    caption_undo_entry(image_tree_class& image, int32_t index, const norva_ref_ptr<base_caption_item_class>& held,
                       int present);
    const char* get_attribute() const override { return "caption"; }
    int apply() override;
    int32_t get_index() const { return index_; }
    const norva_ref_ptr<base_caption_item_class>& get_held() const { return held_; }
    int get_present() const { return present_; }

private:
    norva_ref_ptr<image_tree_class> image_;
    int32_t index_;
    norva_ref_ptr<base_caption_item_class> held_;
    int present_;
};

// The order of a series' images.
class series_order_undo_entry : public study_undo_entry {
public:
    explicit series_order_undo_entry(base_tree_class& series);
    const char* get_attribute() const override { return "image_order"; }
    int apply() override;

private:
    base_tree_ref series_;
    std::vector<base_tree_ref> order_;
};

// The displayables of an image (one per screen format) with the
// magnification and view centre of each: a geometry reset drops them and a
// magnification reset changes them in place, so both come back together.
class displayables_undo_entry : public study_undo_entry {
public:
    explicit displayables_undo_entry(image_tree_class& image);
    const char* get_attribute() const override { return "displayables"; }
    int apply() override;

private:
    struct view {
        base_tree_ref node;
        float level = 0.0f, centre_x = -1.0f, centre_y = -1.0f;
    };
    std::vector<view> read() const;

    norva_ref_ptr<image_tree_class> image_;
    std::vector<view> held_;
};

// Adds the entry to the action in progress, or, outside one, as an action of
// its own; to the last action ended with previous 1. Nothing without an undo
// controller.
void study_record_undo_entry(const study_undo_entry_ref& entry, int previous);

// The markup tools' entry for caption index of the image's markup list (the
// image's store_caption_item_for_undo under the tools' name): with insert 1
// undoing puts a copy of caption back at index; with 0 it puts the copy in
// place of the caption there, or, without a caption, removes it. Every kind
// is copied (splines and graphs too), so an undone edit or erase of a spline
// restores it; the edit tool's start_markup_edit records its entry here too.
// new_action 1: an action of its own unless one is collected.
// 0, or -1 with a line for a negative index.
int replace_markup_list(image_tree_class& image, int32_t index, const norva_ref_ptr<base_caption_item_class>& caption,
                        int new_action, int insert);
