// Which of an image's caption items a cell shows: the filter collects them
// into a second caption list that the display draws, by the user's markup
// show state, and adds the drawings and labels of the image's implant
// templates on request.
#pragma once
#include <cstdint>

#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "markup/captions/caption_list.h"
#include "study/image_tree.h"

// Markup show states: which items pass.
enum {
    MARKUP_SHOW_NONE = 0,
    MARKUP_SHOW_ALL = 1,
    MARKUP_SHOW_OWN = 2,
    MARKUP_SHOW_UNCALCULATED = 3,
    MARKUP_SHOW_OTHERS = 4,
};

class shown_markup_filter_base_class : public norva_refable_class {
public:
    // Items whose owner is user_id (compared without case) are the user's
    // own; an item without an owner is "other"'s.
    shown_markup_filter_base_class(const char* user_id, int32_t show_state);
    virtual ~shown_markup_filter_base_class() = default;

    int set_show_ortho_overlays(int32_t on) {
        show_ortho_overlays = on;
        return 0;
    }
    // Whether the implant templates' items join the output.
    int set_implant_toggle(int32_t on) {
        show_ortho_overlays = on;
        return 0;
    }
    // The word put in brackets after the label of a retired component.
    int set_retired_label(const char* text) {
        retired_label = text;
        return 0;
    }
    const norva_string_class& get_retired_label() const { return retired_label; }

    // The image's items that the show state admits in output (a new list
    // when it holds none, else cleared first), then the implant templates'
    // items and labels when asked for. 1 when a markup item passed, else 0;
    // a smoothly turned or suppressed image leaves output alone.
    int filter(image_tree_class* image, norva_ref_ptr<caption_class>& output);

    norva_string_class user_id;
    norva_string_class retired_label;
    int32_t show_ortho_overlays;
    int32_t show_state;
};
