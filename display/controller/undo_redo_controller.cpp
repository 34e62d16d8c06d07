/*
 * Keeps undo and redo as two stacks of actions, each action a list of entries. Entries collect in
 * the current action while the depth is above zero, and the outermost end moves it to the undo
 * stack. Undo and redo share one routine that takes the top action off one stack, applies it and
 * puts it on the other.
 */
#include "display/controller/undo_redo_controller.h"

#include "base/norva_log.h"

// Returns the pointer by reference, so the owner sets it by assigning to the result; nothing is
// created here.
undo_redo_controller_class*& the_undo_controller() {
    static undo_redo_controller_class* controller = nullptr;
    return controller;
}

void undo_redo_controller_class::begin_action() {
    if (depth_++ == 0) current_.clear();
}

void undo_redo_controller_class::end_action() {
    if (depth_ == 0) {
        norva_log_error() << "undo_redo_controller_class::end_action: no action in progress" << norva_log_eol;
        return;
    }
    // For begin, begin, end, end the depth runs 1, 2, 1, 0, and only the last end stores a step.
    if (--depth_ > 0 || current_.empty()) return;
    undo_list_.push_back(std::move(current_));
    // A moved-from vector has unspecified contents, so it is emptied explicitly.
    current_.clear();
    redo_list_.clear();
}

void undo_redo_controller_class::add_entry_to_current_action(const study_undo_entry_ref& entry) {
    if (!entry) return;
    if (depth_ == 0) {
        norva_log_error() << "undo_redo_controller_class::add_entry_to_current_action: no action in progress for "
                          << entry->get_attribute() << norva_log_eol;
        return;
    }
    current_.push_back(entry);
}

void undo_redo_controller_class::add_entry_to_previous_action(const study_undo_entry_ref& entry) {
    if (!entry) return;
    if (undo_list_.empty()) {
        norva_log_error() << "undo_redo_controller_class::add_entry_to_previous_action: no previous action for "
                          << entry->get_attribute() << norva_log_eol;
        return;
    }
    undo_list_.back().push_back(entry);
}

void undo_redo_controller_class::clear_history() {
    undo_list_.clear();
    redo_list_.clear();
    current_.clear();
    depth_ = 0;
    last_step_done_ = 0;
}

int undo_redo_controller_class::step(const char* name, std::vector<action>& from, std::vector<action>& to,
                                     bool backwards) {
    last_step_done_ = 0;
    if (depth_ > 0) {
        norva_log_error() << name << ": an action is in progress" << norva_log_eol;
        return -1;
    }
    if (from.empty()) {
        norva_log_debug() << name << ": nothing to apply" << norva_log_eol;
        return -1;
    }
    action taken = std::move(from.back());
    from.pop_back();
    int result = 0;
    const size_t n = taken.size();
    for (size_t k = 0; k < n; ++k) {
        // Backwards with three entries the indices run 2, 1, 0. Entries are not null, as both add
        // methods refuse null ones.
        study_undo_entry& entry = *taken[backwards ? n - 1 - k : k];
        if (entry.apply() != 0) {
            norva_log_error() << name << ": could not apply " << entry.get_attribute() << norva_log_eol;
            result = -1;
        }
    }
    // The entries keep their order, so the same action serves the opposite direction.
    to.push_back(std::move(taken));
    last_step_done_ = 1;
    return result;
}

int undo_redo_controller_class::undo() {
    return step("undo_redo_controller_class::undo", undo_list_, redo_list_, true);
}

int undo_redo_controller_class::redo() {
    return step("undo_redo_controller_class::redo", redo_list_, undo_list_, false);
}
