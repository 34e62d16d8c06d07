// The program's one undo history: actions of undo entries the study model
// makes. Nested begin and end count depth and the outermost pair makes one
// action, so a wizard's or a tool's several changes undo as one step; an
// action that ends empty leaves no step, and a new one empties the redo
// list. Undo applies an action's entries last first, redo first last, each
// entry swapping its value with the image's.
#pragma once
#include <cstdint>
#include <vector>

#include "base/norva_refable.h"
#include "study/study_seams.h"

class undo_redo_controller_class : public norva_refable_class, public study_undo_service {
public:
    undo_redo_controller_class() = default;
    ~undo_redo_controller_class() override = default;

    void begin_action() override;
    void end_action() override;
    int is_action_in_progress() override { return depth_ > 0 ? 1 : 0; }
    // Outside an action the entry is dropped with a line.
    void add_entry_to_current_action(const study_undo_entry_ref& entry) override;
    // To the last action on the undo list; a line and nothing without one.
    void add_entry_to_previous_action(const study_undo_entry_ref& entry) override;
    // Empties both lists and ends the action in progress.
    void clear_history() override;

    // One action each: 0, or -1 (a line) with nothing to apply, during an
    // action, or when an entry failed (the action still moves across, as
    // far as it went being unknowable).
    int undo();
    int redo();
    int can_undo() const { return undo_list_.empty() ? 0 : 1; }
    int can_redo() const { return redo_list_.empty() ? 0 : 1; }
    // 1 when the last undo or redo found an action to apply.
    int last_step_done() const { return last_step_done_; }

private:
    typedef std::vector<study_undo_entry_ref> action;
    int step(const char* name, std::vector<action>& from, std::vector<action>& to, bool backwards);

    std::vector<action> undo_list_, redo_list_;
    action current_;
    int32_t depth_ = 0;
    int last_step_done_ = 0;
};
// The names the tools use for it.
typedef undo_redo_controller_class undo_redo_base;
typedef undo_redo_controller_class undo_redo_controller;

// The program's one undo controller, which start-up makes and hands the
// study model; null before.
undo_redo_controller_class*& the_undo_controller();
