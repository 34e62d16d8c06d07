// Spine labelling: the label table, the writing and removal of label
// captions with their undo entries, and the walk over the axial slices.
#include "tools/markup/spine_annotation.h"

#include <algorithm>
#include <strings.h>

#include "base/norva_log.h"
#include "markup/captions/caption_list.h"
#include "markup/captions/caption_text.h"
#include "tools/markup/display_markup.h"

// Runs from the neck downward, with vertebrae at even positions and the spaces between them at odd
// ones: C1 is 0, C1/2 is 1, C7 is 12. is_vertebra_label passes every entry to strcasecmp, so the
// count must not exceed the strings given, or the spare entries would be null. A changed spelling
// would leave labels written with the old one unrecognised.
const char* const vertebra_labels[VERTEBRA_LABEL_COUNT] = {
    "C1",     "C1/2",    "C2",  "C2/3",    "C3",  "C3/4",    "C4",  "C4/5",    "C5",  "C5/6",   "C6",  "C6/7",
    "C7",     "C7/T1",   "T1",  "T1/2",    "T2",  "T2/3",    "T3",  "T3/4",    "T4",  "T4/5",   "T5",  "T5/6",
    "T6",     "T6/7",    "T7",  "T7/8",    "T8",  "T8/9",    "T9",  "T9/T10",  "T10", "T10/T11", "T11", "T11/T12",
    "T12",    "T12/L1",  "L1",  "L1/2",    "L2",  "L2/3",    "L3",  "L3/4",    "L4",  "L4/5",   "L5",  "L5/S1"};

// Position in the table of the label to write next. The walk over the slices does not move it, and
// write_vertebra_label clamps it before use.
int32_t current_vertebra_label_index = DEFAULT_VERTEBRA_LABEL_INDEX;

namespace {

// A null on either side never matches, so two empty references do not count as the same image.
bool same_image(const image_tree_ref& a, const image_tree_ref& b) { return a && b && a->is_same_image(b) == 1; }

// Takes out every entry for the image, not just the first; a null image leaves the list unchanged.
void drop_image(std::vector<image_tree_ref>& list, const image_tree_ref& image) {
    list.erase(std::remove_if(list.begin(), list.end(), [&](const image_tree_ref& e) { return same_image(e, image); }),
               list.end());
}

}  // namespace

// A label is known by its text alone, whole and with letter case ignored; its position plays no
// part. A text typed by hand as "l4" therefore counts as a label and is removed with the others.
int is_vertebra_label(const base_caption_item_class& caption) {
    if (caption.get_caption_type() != CAPTION_TYPE_TEXT) return 0;
    const caption_text_class* text = dynamic_cast<const caption_text_class*>(&caption);
    if (!text) return 0;
    norva_string_class value;
    float x = 0, y = 0;
    int32_t pos = 0, justify = 0;
    text->get_text_and_position(value, x, y, pos, justify);
    for (const char* label : vertebra_labels)
        if (strcasecmp(value.c_str(), label) == 0) return 1;
    return 0;
}

// ---- the base: one image's labels

int spine_annotation_class::remove_vertebra_labels(const char* name, const image_tree_ref& image) {
    // Returns the number of labels removed, 0 also for an image without a list. A caption that
    // fails at some step is logged and stays, and the loop goes on to the next.
    if (!image || !image->get_markup_list()) return 0;
    caption_class& list = *image->get_markup_list();
    display_markup_class* engine = the_display_markup().get();
    int removed = 0;
    // Downward, so that the lower indices stay valid after a deletion.
    for (int32_t i = list.get_number_of_captions() - 1; i >= 0; --i) {
        norva_ref_ptr<base_caption_item_class> item;
        if (list.get_caption(i, item) != 0 || !item) {
            norva_log_error() << name << ": could not get last caption " << i << norva_log_eol;
            continue;
        }
        if (!is_vertebra_label(*item)) continue;
        // The undo entry is taken while the caption still stands at index i. Without an engine, or
        // when the entry fails, the label is kept, because its removal could not be undone.
        if (!engine || engine->undo_for_erase(image, i) != 0) {
            norva_log_error() << name << ": could not save information for undo" << norva_log_eol;
            continue;
        }
        if (list.delete_caption(i) != 0) {
            norva_log_error() << name << ": could not delete last caption" << norva_log_eol;
            continue;
        }
        ++removed;
    }
    return removed;
}

int spine_annotation_class::write_vertebra_label(const char* name, const image_tree_ref& image) {
    if (!image) return -1;
    norva_ref_ptr<caption_text_class> caption(new caption_text_class);
    // Keeps the table access in range whatever the shared index holds: -3 becomes C1, and a number
    // past the end becomes the last label.
    const int32_t index = std::clamp<int32_t>(current_vertebra_label_index, 0, VERTEBRA_LABEL_COUNT - 1);
    caption->set_text_and_position(vertebra_labels[index], SPINE_LABEL_X, SPINE_LABEL_Y, 0, 0);
    if (!image->get_markup_list()) image->set_markup_list(norva_ref_ptr<caption_class>(new caption_class));
    // A second reference is built from the raw pointer while caption still holds the object, which
    // requires the reference count to live in the object itself.
    image->get_markup_list()->add_a_caption(norva_ref_ptr<base_caption_item_class>(caption.get()), -1);
    image->set_markup_changed(1);
    display_markup_class* engine = the_display_markup().get();
    // The engine learns only the image, so the caption must be in its list by now. On -1 from here
    // the label is already on the image.
    if (!engine || engine->undo_for_new_caption(image) != 0) {
        norva_log_error() << name << ": cannot perform undo for new caption" << norva_log_eol;
        return -1;
    }
    norva_log_info() << name << ": " << vertebra_labels[index] << " on image " << image->get_image_sop_instance_uid()
                     << norva_log_eol;
    return 0;
}

// ---- the scout's object: the walk over the axial slices

void spine_annotate_scout_class::set_axial_slices(const std::vector<image_tree_ref>& slices) {
    // The current slice is remembered as an image, not a number, because the cursor's index refers
    // to the old list. If the image is in the new list too, the cursor moves to its new place.
    image_tree_ref current;
    get_current_axial_slice(current);
    axial_slices = slices;
    if (!current || !seek(current)) slice_cursor.reset();
}

bool spine_annotate_scout_class::seek(const image_tree_ref& image) {
    // Walked on a copy of the cursor, so that a miss leaves it where it was.
    axial_slice_cursor walk;
    // Each step comes before the read, so a fresh cursor has to stand ahead of slice 0. Of several
    // equal images the first is found.
    while (walk.step_forward(slice_count()))
        if (same_image(axial_slices[walk.index()], image)) {
            slice_cursor = walk;
            return true;
        }
    return false;
}

int spine_annotate_scout_class::get_current_axial_slice(image_tree_ref& out) const {
    const int32_t at = slice_cursor.index();
    // An index outside the list gives a null image and the result is still 0, so callers have to
    // test out and not the return value.
    out = at >= 0 && at < slice_count() ? axial_slices[at] : image_tree_ref();
    return 0;
}

int spine_annotate_scout_class::advance_axial_slice(image_tree_ref& out, int32_t direction) {
    // Direction 0 goes forward and any other value backward. The walk wraps round: with five
    // slices, forward from index 4 leads to 0, and backward from 0 leads to 4. With no slices out
    // becomes null.
    if (direction == 0) {
        if (!slice_cursor.step_forward(slice_count())) {
            slice_cursor.reset();
            slice_cursor.step_forward(slice_count());
        }
    } else if (!slice_cursor.step_backward(slice_count())) {
        slice_cursor.reset_to_end(slice_count());
        slice_cursor.step_backward(slice_count());
    }
    return get_current_axial_slice(out);
}

void spine_annotate_scout_class::move_pending_to_labelled() {
    // Older entries go first, so that an image labelled again is listed once and at the back,
    // where delete_last_spine_annotation looks for the latest.
    for (const image_tree_ref& image : pending_slices) drop_image(labelled_slices, image);
    while (!pending_slices.empty()) {
        labelled_slices.push_back(pending_slices.back());
        pending_slices.pop_back();
    }
}

// The image waits in pending_slices while its label is written and moves to labelled_slices on
// success; after a failure it stays pending.
int spine_annotate_scout_class::write_pending(const char* name, const image_tree_ref& image) {
    pending_slices.clear();
    pending_slices.push_back(image);
    if (write_vertebra_label(name, image) != 0) return -1;
    move_pending_to_labelled();
    return 0;
}

int spine_annotate_scout_class::delete_current_spine_annotation(int32_t, const image_tree_ref& image) {
    static const char name[] = "spine_annotate_scout_class::delete_current_spine_annotation";
    if (!image || !image->get_markup_list() || image->get_markup_list()->get_number_of_captions() == 0) return 0;
    // The number of labels removed is not looked at: the image leaves labelled_slices even if none
    // was found.
    remove_vertebra_labels(name, image);
    drop_image(labelled_slices, image);
    return 0;
}

int spine_annotate_scout_class::apply_label_to_current_axial_slice(int32_t screen, image_tree_ref& out, int32_t) {
    static const char name[] = "spine_annotate_scout_class::apply_label_to_current_axial_slice";
    get_current_axial_slice(out);
    // Without a current slice nothing is labelled.
    if (!out) {
        norva_log_error() << name << ": there is no current axial slice" << norva_log_eol;
        return -1;
    }
    // A copy of its own, since out is filled again at the end. The old label is removed before the
    // new one is written, so that the slice does not carry two. The cursor stays here;
    // skip_labelling_of_slices moves it on.
    const image_tree_ref image = out;
    delete_current_spine_annotation(screen, image);
    if (write_pending(name, image) != 0) return -1;
    get_current_axial_slice(out);
    return 0;
}

int spine_annotate_scout_class::apply_label_to_specific_axial_slice(int32_t screen, const widget_image_ref& cell) {
    static const char name[] = "spine_annotate_scout_class::apply_label_to_specific_axial_slice";
    image_controller_class* controller = the_image_controller();
    widget_study_ref study;
    // The study is not used further on, but without a selected one on this screen the click is
    // refused.
    if (!controller || controller->get_currently_selected_study(screen, study) != 0) {
        norva_log_error() << name << ": could not get current study" << norva_log_eol;
        return -1;
    }
    image_tree_ref image;
    if (!cell || cell->get_associated_image(image) != 0 || !image) {
        norva_log_debug() << name << ": could not get the image associated to the widget" << norva_log_eol;
        return -1;
    }
    return apply_label_to_slice_image(screen, image);
}

int spine_annotate_scout_class::apply_label_to_slice_image(int32_t screen, const image_tree_ref& image) {
    static const char name[] = "spine_annotate_scout_class::apply_label_to_specific_axial_slice";
    // Found before anything is removed: a click on another image keeps its
    // labels.
    if (!image || !seek(image)) return -1;
    // By now seek has moved the cursor to this image, so a later step goes on from the slice
    // clicked.
    delete_current_spine_annotation(screen, image);
    return write_pending(name, image);
}

// Settles what is still pending before moving on, so the slice left behind counts as labelled.
int spine_annotate_scout_class::skip_labelling_of_slices(int32_t, image_tree_ref& out, int32_t direction) {
    move_pending_to_labelled();
    return advance_axial_slice(out, direction);
}

int spine_annotate_scout_class::delete_last_spine_annotation(int32_t screen, image_tree_ref& out, int32_t) {
    static const char name[] = "spine_annotate_scout_class::delete_last_spine_annotation";
    if (labelled_slices.empty()) {
        norva_log_error() << name << ": List is empty, why are we trying to delete last annotation?" << norva_log_eol;
        return -1;
    }
    out = labelled_slices.back();
    const image_tree_ref image = out;
    delete_current_spine_annotation(screen, image);
    // The cursor returns to the slice whose label was taken away, ready for labelling it again. If
    // that image is no longer among the slices, the cursor goes to the end.
    if (!seek(image)) slice_cursor.reset_to_end(slice_count());
    return 0;
}

// ---- the process's object

spine_annotate_scout_ref& the_spine_annotate_scout() {
    // Created on the first call and null until the factory below has stored an object in it.
    static spine_annotate_scout_ref object;
    return object;
}

void install_spine_annotation() {
    controller_factories& f = get_controller_factories();
    f.spine_annotation = [] { return controller_companion_ref(new spine_annotation_class); };
    f.spine_annotate_scout = [] {
        spine_annotate_scout_ref object(new spine_annotate_scout_class);
        // Each run of this factory replaces the shared object, so the_spine_annotate_scout gives
        // the newest one, the same that is returned to the caller.
        the_spine_annotate_scout() = object;
        return controller_companion_ref(object.get());
    };
}
