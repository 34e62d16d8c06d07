/*
 * Undo entries for an image's values, captions and displayables, and for the order of a series'
 * images. Each entry holds the state the node is not in, and apply exchanges it with the present
 * one, so the same entry undoes a change and then redoes it. Entries that read their state on
 * construction must be built before the change. study_record_undo_entry then hands them to the
 * undo service. Entries on an image keep its undo_recording off while they apply, because
 * restoring goes partly through the image's own setters.
 */
#include "study/image_undo.h"

#include "base/norva_log.h"
#include "study/presentation_window.h"

namespace {

// The image records nothing of its own while one of its entries applies.
class recording_off {
public:
    // Keeps the former value rather than assuming 1, so a nested guard leaves recording off until
    // the outer one ends. The destructor also restores it on early error returns.
    explicit recording_off(int& flag) : flag_(flag), was_(flag) { flag_ = 0; }
    ~recording_off() { flag_ = was_; }

private:
    int& flag_;
    int was_;
};

}  // namespace

// With previous set, the entry joins the action already recorded and no new one is opened. Without
// an undo service or an entry, nothing is recorded and the caller is not told.
void study_record_undo_entry(const study_undo_entry_ref& entry, int previous) {
    study_undo_service* undo = study_get_services().undo;
    if (!undo || !entry) return;
    if (previous) {
        undo->add_entry_to_previous_action(entry);
        return;
    }
    // Only the call that opened an action closes it. Entries recorded inside a caller's open
    // action thus stay together as one undo step.
    const bool own_action = !undo->is_action_in_progress();
    if (own_action) undo->begin_action();
    undo->add_entry_to_current_action(entry);
    if (own_action) undo->end_action();
}

// read() uses image_ and kind_, so both must be declared before held_ in the class.
image_value_undo_entry::image_value_undo_entry(image_tree_class& image, image_undo_kind kind)
    : image_(&image), kind_(kind), held_(read()) {}

const char* image_value_undo_entry::get_attribute() const {
    // Indexed by the kind's value, so the names must keep the order of image_undo_kind.
    static const char* const names[] = {"rotation", "smooth_rotation", "window_level", "histogram_equalization",
                                        "invert",   "palette",         "tabstop",      "sharpen_level",
                                        "collimation"};
    return names[kind_];
}

// The slots of words and reals mean something different for each kind; write() must use the same
// layout.
image_value_undo_entry::value image_value_undo_entry::read() const {
    const image_tree_class& i = *image_;
    value v;
    switch (kind_) {
        case IMAGE_UNDO_ROTATION: v.words[0] = i.rotation; break;
        case IMAGE_UNDO_SMOOTH_ROTATION:
            v.words[0] = i.smooth_rotation_on;
            v.reals[0] = i.smooth_angle;
            break;
        case IMAGE_UNDO_WINDOW_LEVEL:
            if (!i.attributes) break;
            v.words[0] = i.attributes->get_window_center();
            v.words[1] = i.attributes->get_window_width();
            v.words[2] = i.attributes->get_window_mode();
            v.words[3] = i.attributes->get_apply_fractions();
            v.reals[0] = i.attributes->get_centre_fraction();
            v.reals[1] = i.attributes->get_width_fraction();
            i.attributes->get_region(v.region);
            break;
        case IMAGE_UNDO_HISTOGRAM: v.histogram = i.histogram_lut; break;
        case IMAGE_UNDO_INVERT: v.words[0] = i.attributes ? i.attributes->get_inverted() : 0; break;
        case IMAGE_UNDO_PALETTE: v.words[0] = i.attributes ? i.attributes->get_palette() : 0; break;
        case IMAGE_UNDO_TABSTOP: v.words[0] = i.tabstop; break;
        case IMAGE_UNDO_SHARPEN_LEVEL: v.words[0] = i.sharpen_level; break;
        case IMAGE_UNDO_COLLIMATION:
            for (int k = 0; k < 4; ++k) v.words[k] = i.collimation[k];
            v.words[4] = i.collimation_mode;
            v.reals[0] = i.collimation_angle;
            break;
    }
    return v;
}

void image_value_undo_entry::write(const value& v) {
    image_tree_class& i = *image_;
    switch (kind_) {
        case IMAGE_UNDO_ROTATION: i.set_rotation(v.words[0]); break;
        case IMAGE_UNDO_SMOOTH_ROTATION:
            i.smooth_rotation_on = v.words[0];
            i.smooth_angle = v.reals[0];
            // These fields are set directly, so the changed flag is worked out here. With a stored
            // angle of 0, putting back 12.5 gives 1 and putting back 0 gives 0.
            if (i.shared_info) i.shared_info->smooth_rotation_changed = i.smooth_angle != i.stored_smooth_angle ? 1 : 0;
            break;
        case IMAGE_UNDO_WINDOW_LEVEL:
            if (!i.attributes) break;
            i.attributes->set_window_center(v.words[0]);
            i.attributes->set_window_width(v.words[1]);
            i.attributes->set_window_mode(v.words[2]);
            i.attributes->set_apply_fractions(v.words[3]);
            i.attributes->set_centre_fraction(v.reals[0]);
            i.attributes->set_width_fraction(v.reals[1]);
            i.attributes->set_region(v.region);
            // The lookup record carries the window too and must follow the attributes. The call
            // takes the width before the centre.
            if (i.presentation_lut) study_set_table_window(*i.presentation_lut, v.words[1], v.words[0]);
            i.check_attribute_changed_enum_for_window_level();
            break;
        case IMAGE_UNDO_HISTOGRAM: i.histogram_lut = v.histogram; break;
        case IMAGE_UNDO_INVERT: i.set_invert(v.words[0]); break;
        case IMAGE_UNDO_PALETTE: i.set_palette(v.words[0]); break;
        case IMAGE_UNDO_TABSTOP: i.set_tabstop(v.words[0]); break;
        case IMAGE_UNDO_SHARPEN_LEVEL: i.set_sharpen_level(v.words[0]); break;
        case IMAGE_UNDO_COLLIMATION:
            // The final 0 is the undo argument: putting the collimation back must not ask for
            // another entry.
            i.set_collimation(v.words[0], v.words[1], v.words[2], v.words[3], v.reals[0], v.words[4], 0);
            break;
    }
}

int image_value_undo_entry::apply() {
    recording_off off(image_->undo_recording);
    // Read before write() overwrites it. With rotation 1 on the image and 0 held, apply leaves 0
    // on the image and 1 held; the next apply reverses that.
    value present = read();
    write(held_);
    held_ = present;
    return 0;
}

// present tells whether an item stands at index when the entry is applied. Present with nothing
// held undoes an addition, held without present undoes a deletion, and both together undo a
// replacement.
caption_undo_entry::caption_undo_entry(image_tree_class& image, int32_t index,
                                       const norva_ref_ptr<base_caption_item_class>& held, int present)
    : image_(&image), index_(index), held_(held), present_(present) {}

int caption_undo_entry::apply() {
    static const char name[] = "caption_undo_entry::apply";
    image_tree_class& i = *image_;
    recording_off off(i.undo_recording);
    if (!i.markup_list) i.markup_list = new caption_class;
    norva_ref_ptr<base_caption_item_class> standing;
    if (present_) {
        // The standing item is fetched before it is deleted, so that a reference survives for the
        // opposite step.
        if (i.markup_list->get_caption(index_, standing) != 0 || i.markup_list->delete_caption(index_) != 0) {
            norva_log_error() << name << ": no caption at " << index_ << norva_log_eol;
            return -1;
        }
    }
    if (held_ && i.markup_list->add_a_caption(held_, index_) < 0) {
        norva_log_error() << name << ": could not put caption " << index_ << " back" << norva_log_eol;
        return -1;
    }
    // Must come before held_ is overwritten: whether an item now stands at the index depends on
    // the one just put back.
    present_ = held_ ? 1 : 0;
    held_ = standing;
    // Any result other than 1 counts as unchanged.
    i.markup_changed = i.check_if_caption_list_changed() == 1 ? 1 : 0;
    return 0;
}

// Copies the child list, so it must be built before the images are reordered.
series_order_undo_entry::series_order_undo_entry(base_tree_class& series)
    : series_(&series), order_(series.child_list()) {}

int series_order_undo_entry::apply() {
    std::vector<base_tree_ref>& children = series_->child_list();
    // The entry restores an order, not membership. Swapping lists of different lengths would drop
    // or bring back images, so the series is left as it is.
    if (children.size() != order_.size()) {
        norva_log_error() << "series_order_undo_entry::apply: the series holds " << children.size()
                          << " images, the entry " << order_.size() << norva_log_eol;
        return -1;
    }
    // After the swap order_ holds the order just left, ready for redo; the children are then
    // renumbered to match their new places.
    children.swap(order_);
    return series_->renumber_children();
}

displayables_undo_entry::displayables_undo_entry(image_tree_class& image) : image_(&image), held_(read()) {}

std::vector<displayables_undo_entry::view> displayables_undo_entry::read() const {
    std::vector<view> out;
    for (const base_tree_ref& child : image_->child_list()) {
        view v;
        // A child that is not a displayable is kept as well, without view values, so that the
        // restored list is complete.
        v.node = child;
        if (auto* d = dynamic_cast<displayable_image_class*>(child.get())) {
            d->get_magnification_level(v.level);
            v.centre_x = d->get_view_center_x();
            v.centre_y = d->get_view_center_y();
        }
        out.push_back(v);
    }
    return out;
}

int displayables_undo_entry::apply() {
    recording_off off(image_->undo_recording);
    // Taken before the list is cleared: its references keep displayables alive that the held list
    // lacks, and it becomes the state for redo.
    std::vector<view> present = read();
    std::vector<base_tree_ref>& children = image_->child_list();
    children.clear();
    for (const view& v : held_) {
        children.push_back(v.node);
        // A displayable put back may have left the image since, so its parent is set again.
        v.node->set_parent(image_.get());
        if (auto* d = dynamic_cast<displayable_image_class*>(v.node.get())) {
            d->set_magnification_level(v.level);
            d->set_view_center_x(v.centre_x);
            d->set_view_center_y(v.centre_y);
        }
    }
    held_.swap(present);
    return image_->renumber_children();
}
