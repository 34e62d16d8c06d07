// The general steps that work on a context: a series order from a list of
// up to twenty series descriptions, the window-level limits of the
// context's images, and an annotation (an XML element) added to each of its
// images as the user's own, undoable.
#pragma once
#include <cstdint>
#include <vector>

#include "base/norva_string.h"
#include "tools/wizards/wizard_change_base.h"

enum {
    SERIES_DESCRIPTION_SLOTS = 20,
    // A slot's text and its terminator.
    SERIES_DESCRIPTION_SLOT_SIZE = 64,
    // The routers' message after a wizard added markup: {study ref, 65}.
    WIZARD_MARKUP_ADDED_MESSAGE = 1198,
};

class set_series_hanging_protocol_wizard_class
    : public wizard_step<set_series_hanging_protocol_wizard_class> {
public:
    // The texts fill the slots in order, each cut at 63 bytes on a
    // character boundary; of more than twenty the first twenty are kept
    // (a line).
    explicit set_series_hanging_protocol_wizard_class(const std::vector<norva_string_class>& descriptions = {});

    int get_parameter_count() override { return SERIES_DESCRIPTION_SLOTS; }
    int get_parameter_type(int32_t) override { return PARAMETER_STRING; }
    int get_parameter_display_value(int32_t index, norva_wide_string_class& out) override;
    int get_parameter_script_value(int32_t index, norva_string_class& out) override;
    int set_parameter_by_script_value(int32_t index, const char* text) override;
    // The site's descriptions of the selected study's modality, then the
    // modality's fixed views and an empty one.
    int get_parameter_values_list(int32_t index, wizard_parameter_value_list& out) override;
    int specific_apply(wizard_object_lists_ref context) override;

    const char* slot(int32_t index) const { return slots_[index]; }
    // The process-wide description cache is emptied (a new site table).
    static void forget_cached_descriptions();

private:
    void set_slot(int32_t index, const char* text);
    char slots_[SERIES_DESCRIPTION_SLOTS][SERIES_DESCRIPTION_SLOT_SIZE] = {};
};

class limit_window_level_wizard_class : public wizard_step<limit_window_level_wizard_class> {
public:
    limit_window_level_wizard_class(int32_t minimum = 0, int32_t maximum = 0);
    // Equal limits leave the images without limits.
    int specific_apply(wizard_object_lists_ref context) override;
};

class markup_wizard_class : public wizard_step<markup_wizard_class> {
public:
    markup_wizard_class(const char* xml = "", int32_t text_id = 0);
    // Each image gets a caption of the element (the caption factory's
    // tag, its attributes), owned by the user, as an undoable change; then
    // 1198 {study ref, 65}. An element the factory does not know adds
    // nothing: -1.
    int specific_apply(wizard_object_lists_ref context) override;
    // The text of parameter 1; "Markup" when it cannot be loaded.
    int get_action_display_name(norva_wide_string_class& out) override;
};
