/*
 * Builds the list of captions to draw from the image's own markup list, which is read and never
 * changed. Each item's owner, or its need of calculation, is tested against the show state and the
 * user id given at construction. Items that pass go to output, followed by the implant overlays'
 * items and labels when that switch is 1. The state, user id and switch are read afresh on each
 * call, so a change shows only after filter runs again.
 */
#include "study/shown_markup_filter.h"

#include "base/norva_log.h"

shown_markup_filter_base_class::shown_markup_filter_base_class(const char* user_id_value, int32_t show_state_value)
    : user_id(user_id_value ? user_id_value : ""), show_ortho_overlays(0), show_state(show_state_value) {}

int shown_markup_filter_base_class::filter(image_tree_class* image, norva_ref_ptr<caption_class>& output) {
    static const char name[] = "shown_markup_filter_base_class::filter";
    // This 0 equals the result of a run that admitted nothing, so the return value does not tell
    // whether output was rebuilt.
    if (!image || image->get_smooth_rotation_on() || image->get_markup_filter_suppressed()) return 0;
    const norva_ref_ptr<caption_class> markup = image->get_markup_list();
    // Clearing the image's own list would lose its markup.
    if (!output || output.get() == markup.get())
        output = new caption_class();
    else
        output->clear();
    int result = 0;
    const int32_t count = markup ? markup->get_number_of_captions() : 0;
    for (int32_t i = 0; i < count; ++i) {
        norva_ref_ptr<base_caption_item_class> item;
        if (markup->get_caption(i, item) != 0 || !item) {
            norva_log_error() << name << ": could not get caption item" << norva_log_eol;
            continue;
        }
        norva_string_class owner;
        item->get_owner(owner);
        // Named before the comparison, so an unowned item counts as another user's unless the user
        // id is itself "other".
        if (owner.empty()) owner = "other";
        bool shown = false;
        switch (show_state) {
            case MARKUP_SHOW_NONE: break;
            case MARKUP_SHOW_ALL: shown = true; break;
            case MARKUP_SHOW_OWN: shown = owner == user_id; break;
            case MARKUP_SHOW_UNCALCULATED: shown = item->get_needs_calculation() != 0; break;
            case MARKUP_SHOW_OTHERS: shown = owner != user_id; break;
            default: norva_log_error() << name << ": unhandled default markup show state" << norva_log_eol;
        }
        if (shown && output->add_a_caption(item, -1) >= 0) result = 1;
    }
    // Overlay items leave result alone: output can hold captions although 0 is returned.
    if (show_ortho_overlays == 1) {
        for (const norva_ref_ptr<orthopedic_vector_overlay_class>& overlay : image->get_implant_overlays()) {
            if (!overlay) continue;
            norva_ref_ptr<base_caption_item_class> item;
            if (overlay->get_caption_item(item) == 0 && item) output->add_a_caption(item, -1);
            norva_ref_ptr<base_caption_item_class> label;
            if (overlay->get_label_caption(label, retired_label.c_str()) == 0 && label)
                output->add_a_caption(label, -1);
            else
                norva_log_error() << name << ": could not get ortho overlay label" << norva_log_eol;
        }
    }
    return result;
}
