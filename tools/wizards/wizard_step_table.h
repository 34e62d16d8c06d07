// The general wizard actions that belong to no tool, registered by the
// wizard mode in this order: select_script, set_state, set_state_screen,
// set_screen_format, set_scope, set_study_mode, set_series_mode,
// set_series_hanging_protocol, limit_window_level, markup, wizard.
#pragma once

class wizard_master_base_class;

// 0, or -1 without a master.
int register_general_wizard_actions(wizard_master_base_class* master);
