// The dictation mode's wizard steps: "start_dictation" and
// "finish_dictation", without parameters. Replayed, each asks the mode (55)
// to start or finish dictating every study of its context, stopping at the
// first study that fails.
#pragma once
#include "tools/wizards/wizard_change_base.h"

class start_dictate_wizard_class : public wizard_step<start_dictate_wizard_class> {
public:
    int specific_apply(wizard_object_lists_ref context) override;
};

class finish_dictate_wizard_class : public wizard_step<finish_dictate_wizard_class> {
public:
    int specific_apply(wizard_object_lists_ref context) override;
};

// Both actions with the wizard master (once each): 0, or -1.
int register_dictation_wizard_actions();
