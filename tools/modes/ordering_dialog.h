// The image ordering tool, operating mode 138: a left click on an image cell
// opens a menu of orders for the clicked series (Reverse, Original order,
// then each ordering attribute up and down); the chosen order re-sorts the
// series and shows it again, and sorts by attribute are recorded as
// "ordering_dialog" steps while a wizard records.
#pragma once
#include <cstdint>
#include <vector>

#include "display/widgets/widget_series.h"
#include "tools/modes/controller_mode.h"
#include "tools/wizards/wizard_change_base.h"

enum {
    ORDERING_MODE = 138,
    ORDERING_REVERSE = 200,
    ORDERING_ORIGINAL = 201,
    ORDERING_LAST_COMMAND = 300,
};

// One entry of the ordering list: the attribute's class and name, and its
// text's id (below 1: none, the name is shown).
struct ordering_attribute {
    char attribute_class[33];
    char attribute_name[33];
    int32_t message_index;
};

// The ordering list as a menu or a wizard step reads it: the site's rows,
// else image number, acquisition time and slice location.
std::vector<ordering_attribute> read_ordering_attributes(const char* name);

class ordering_dialog_class : public controller_mode_dialog_class {
public:
    // Commands 200 to 300 reach OnMenuOrdering.
    ordering_dialog_class();

    int register_wizard_actions() override;
    // 1 after showing the menu; -1 when no menu is shown (a series of one
    // image, no series); 1 for a cell that cannot be found.
    int image_left_up(int32_t x, int32_t y, int32_t cell) override;
    // The chosen entry sorts the kept series and shows it again.
    void OnMenuOrdering(uint32_t id);

    // The menu of the last click: Reverse, Original order, then the
    // attributes, as image_left_up built it.
    const std::vector<ordering_attribute>& menu_list() const { return menu_list_; }
    // Which of the menu's commands were greyed at the last click.
    const std::vector<uint32_t>& greyed() const { return greyed_; }
    // Shows no menu: the tests choose the command themselves.
    static void set_menu_shown(bool shown);

    int32_t sort_direction = 0;
    uint8_t no_image_plane = 1;
    uint8_t no_acquisition_time = 1;

private:
    widget_series_ref series_cell_;
    series_tree_ref series_;
    std::vector<ordering_attribute> menu_list_;
    std::vector<uint32_t> greyed_;
    char last_class_[33] = "object";
    char last_name_[33] = "original_order";
};

class ordering_wizard_class : public wizard_step<ordering_wizard_class> {
public:
    ordering_wizard_class(int32_t sort_by = 1, int32_t order_type = 0);

    int get_parameter_count() override { return 2; }
    int get_parameter_type(int32_t index) override;
    int get_parameter_values_list(int32_t index, wizard_parameter_value_list& out) override;
    // Each series cell of the context sorted by the numbered attribute and
    // its images refreshed; nothing shown again. 0, or -1 (logged).
    int specific_apply(wizard_object_lists_ref context) override;

private:
    // Original order first, then the ordering attributes.
    std::vector<ordering_attribute> attributes_;
};
