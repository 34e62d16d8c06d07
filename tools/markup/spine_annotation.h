// Spine labelling: vertebra and disc labels ("C1" to "L5/S1") written on
// axial slices as text captions of their markup, each with its undo entry.
// The base holds the label table and the per-image writing and removal; the
// scout's object walks the axial slices of the scout with a cursor and
// remembers the slices it labelled, so that the last label can be taken
// back. GUI thread only.
#pragma once
#include <cstdint>
#include <vector>

#include "display/controller/image_controller.h"
#include "display/widgets/widget_image.h"
#include "markup/captions/caption_item.h"
#include "study/image_tree.h"

enum { VERTEBRA_LABEL_COUNT = 48, DEFAULT_VERTEBRA_LABEL_INDEX = 38 };

// The labels, each vertebra followed by the disc below it.
extern const char* const vertebra_labels[VERTEBRA_LABEL_COUNT];
// The label the next apply writes; the spine dialog sets it from its list.
extern int32_t current_vertebra_label_index;

// Where a label caption stands on the image, in its pixels.
constexpr float SPINE_LABEL_X = 0.0f, SPINE_LABEL_Y = 102.4f;

// 1 when the caption is a text caption whose text is a table label, letter
// case aside; else 0.
int is_vertebra_label(const base_caption_item_class& caption);

class spine_annotation_class : public controller_companion_class {
public:
    spine_annotation_class() = default;
    ~spine_annotation_class() override = default;

    // Every vertebra label of the image's markup removed, from the highest
    // index down, each with the undo entry that puts it back; a caption
    // whose entry cannot be recorded stays. The labels removed.
    int remove_vertebra_labels(const char* name, const image_tree_ref& image);
    // The current label appended to the image's markup at the label's place,
    // the markup marked changed and the undo entry recorded: 0, or -1 when
    // the entry cannot be (the caption then stays without one).
    int write_vertebra_label(const char* name, const image_tree_ref& image);
};

// The cursor over the axial slices: before the first slice, on one, or
// past the last; on no slice there is no current slice.
class axial_slice_cursor {
public:
    void reset() { at_ = -1; }
    void reset_to_end(int32_t count) { at_ = count; }
    // Whether the cursor then stands on a slice of a list of count slices.
    bool step_forward(int32_t count) { return ++at_ >= 0 && at_ < count; }
    bool step_backward(int32_t count) {
        if (at_ > count) at_ = count;
        return --at_ >= 0 && at_ < count;
    }
    int32_t index() const { return at_; }
    void set(int32_t index) { at_ = index; }

private:
    int32_t at_ = -1;
};

class spine_annotate_scout_class : public spine_annotation_class {
public:
    spine_annotate_scout_class() = default;
    ~spine_annotate_scout_class() override = default;

    // The labelling operations (the scout's screen first; the direction 0
    // walks forward): 0, or -1 (logged).
    int apply_label_to_current_axial_slice(int32_t screen, image_tree_ref& out, int32_t direction);
    // The slice the cell shows, which must be one of the axial slices: the
    // cursor is left on it. -1 for another image, whose labels are kept.
    int apply_label_to_specific_axial_slice(int32_t screen, const widget_image_ref& cell);
    // The same for the image a cell shows.
    int apply_label_to_slice_image(int32_t screen, const image_tree_ref& image);
    int skip_labelling_of_slices(int32_t screen, image_tree_ref& out, int32_t direction);
    int delete_last_spine_annotation(int32_t screen, image_tree_ref& out, int32_t direction);
    // The image's vertebra labels removed and the image let go of from the
    // labelled slices: 0.
    int delete_current_spine_annotation(int32_t screen, const image_tree_ref& image);
    // One slice on (direction 0) or back, wrapping at the ends: 0.
    int advance_axial_slice(image_tree_ref& out, int32_t direction);
    // The current slice, or none: 0.
    int get_current_axial_slice(image_tree_ref& out) const;
    int has_labelled_slices() const { return labelled_slices.empty() ? 0 : 1; }
    int clear_labelled_slices() {
        labelled_slices.clear();
        return 0;
    }

    // The slices to walk, in walking order; the cursor stays on the image it
    // stood on when that is still listed, else it is reset.
    void set_axial_slices(const std::vector<image_tree_ref>& slices);
    const std::vector<image_tree_ref>& get_axial_slices() const { return axial_slices; }
    const std::vector<image_tree_ref>& get_labelled_slices() const { return labelled_slices; }
    const std::vector<image_tree_ref>& get_pending_slices() const { return pending_slices; }

private:
    // The pending images moved to the end of the labelled slices (the
    // labelled entries of the same images dropped first).
    void move_pending_to_labelled();
    // The pending slices hold the image alone and the label is written.
    int write_pending(const char* name, const image_tree_ref& image);
    // The cursor on the first slice that is the image: whether one is (a
    // miss leaves the cursor).
    bool seek(const image_tree_ref& image);
    int32_t slice_count() const { return static_cast<int32_t>(axial_slices.size()); }

    std::vector<image_tree_ref> axial_slices;
    std::vector<image_tree_ref> labelled_slices;
    std::vector<image_tree_ref> pending_slices;
    axial_slice_cursor slice_cursor;
};
typedef norva_ref_ptr<spine_annotate_scout_class> spine_annotate_scout_ref;

// The process's one labelling object, made by the image controller's maker;
// null before.
spine_annotate_scout_ref& the_spine_annotate_scout();
// Start-up: the image controller's makers of the two spine companions.
void install_spine_annotation();
