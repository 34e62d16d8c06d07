// Paging the current patient's studies through the slots, and keeping the
// patient views in step when studies or patients leave.
#include "shell/seam/message_router.h"
#include "shell/seam/shell_messages.h"

#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "display/engine/screen_format_engine.h"
#include "study/topnode_tree.h"

namespace {
const char k_no_view[] = ": couldn' get the view for the current patient ";
const char k_not_hung[] = ": couldn't hang the studies in study slots ";
const char k_not_displayed[] = ":couldn't display all the studies";

// Sends the message with a null payload of length zero. Without a router the message is dropped
// silently, so callers need no check of their own.
void send_bare(uint32_t message) {
    if (message_router_class* router = get_message_router()) router->send_message(message, nullptr, 0);
}

// Receivers of the opening message never stay mid-redisplay: the closing
// one goes on every exit.
struct paging_messages {
    paging_messages() { send_bare(study_position_change_start_message); }
    ~paging_messages() { send_bare(study_positions_changed_message); }
    // Copying is ruled out because each copy would send another closing message when it is
    // destroyed.
    paging_messages(const paging_messages&) = delete;
    paging_messages& operator=(const paging_messages&) = delete;
};

// Runs the viewed-study hook after a paging move. An unset hook counts as success; a nonzero
// result from the hook is logged and becomes -1.
int trigger_viewed_wizards(const char* name) {
    const std::function<int()>& trigger = get_controller_hooks().trigger_study_viewed_automation;
    if (trigger && trigger() != 0) {
        norva_log_error() << name << ":trigger study viewed automation failed." << norva_log_eol;
        return -1;
    }
    return 0;
}
}  // namespace

// The finder's own return value is ignored. Because found starts at 0, a finder that leaves it
// untouched makes the answer position 0.
int32_t screen_format_engine_controller_class::find_next_unpinned_study(patient_view_controller_class& view,
                                                                        int32_t position) {
    int32_t found = 0;
    view.find_unpinned_at_or_after(position, found);
    return found;
}

int32_t screen_format_engine_controller_class::find_previous_unpinned_study(patient_view_controller_class& view,
                                                                            int32_t position) {
    int32_t found = 0;
    view.find_unpinned_at_or_before(position, found);
    return found;
}

// Shared worker of advance and retreat, with direction 1 or -1. It first decides whether a move is
// possible at all, then either shifts the start and rehangs everything, or moves each unpinned
// slot by itself. Reaching the limit is not an error: at_limit becomes 1, the result is 0, and no
// message goes out.
int screen_format_engine_controller_class::step_study_positions(const char* name, int32_t direction,
                                                                int32_t& at_limit) {
    // Cleared before anything can fail, so a caller that gets -1 still reads a defined value.
    at_limit = 0;
    patient_view_ref view;
    image_controller_class* c = controller();
    if (!c || get_current_patient_view(view) != 0) {
        norva_log_error() << name << k_no_view << norva_log_eol;
        return -1;
    }
    const int32_t screens = screen_count();
    const int32_t count = static_cast<int32_t>(view->get_children().size());
    auto unpinned_from = [&view, direction](int32_t position) {
        return direction > 0 ? find_next_unpinned_study(*view, position)
                             : find_previous_unpinned_study(*view, position);
    };
    // The study shown furthest in the direction of the move.
    int32_t edge = -1;
    // Negative positions are skipped as screens with nothing to compare. Stepping forward with
    // last positions 1, 3 and -1 gives edge 3; stepping backward with first positions 2 and 4
    // gives edge 2.
    for (int32_t s = 0; s < screens; ++s) {
        const int32_t p = direction > 0 ? view->last_position[s] : view->first_position[s];
        if (p >= 0 && (edge < 0 || (direction > 0 ? p > edge : p < edge))) edge = p;
    }
    // Three cases stop the move: no screen shows a position, a backward step already stands at 0,
    // or the finder's answer is at or past the study count, which is read as none left. With 5
    // studies and edge 4, a forward step searches from 5 and ends here. The test for edge 0 comes
    // first so that -1 isn't handed to the finder.
    if (edge < 0 || (direction < 0 && edge == 0) || unpinned_from(edge + direction) >= count) {
        at_limit = 1;
        return 0;
    }
    // Outside one-screen mode, or when no screen has a multiple-study format, the whole display
    // moves: the new start is one beside the first position of screen 0, and the studies are hung
    // again from there.
    if (c->get_study_mode() != STUDY_MODE_ONE_SCREEN || is_multiple_study_format_on_any_screen() != 1) {
        const int32_t start = view->first_position[0] + direction;
        if (start < 0 || start >= count) {
            norva_log_debug() << name
                              << (direction > 0 ? ":stepping forward by one study is an invalid position "
                                                : ":stepping backward by one study position to an invalid position ")
                              << start << norva_log_eol;
            return 0;
        }
        view->current_position = start;
        // The bracket is destroyed after the return expression has run, so the closing message
        // follows the finished redisplay. The second argument below is quiet, which keeps the
        // format change messages from being sent as well.
        paging_messages bracket;
        return setup_and_redisplay_current_patient(0, 1);
    }
    int result = 0;
    {
        // The inner scope ends before the viewed-study automation, so receivers get the closing
        // message before that hook runs.
        paging_messages bracket;
        // Copied because the loop changes current_position. Compared with the live value, a start
        // of 2 moved to 3 would match the slot that held 3 and move again to 4. The copies of
        // first and last below serve the same purpose.
        const int32_t start = view->current_position;
        for (int32_t s = 0; s < screens; ++s) {
            if (!screen_formats[s]) continue;
            const screen_format_record_ref record = screen_formats[s];
            const int32_t first = view->first_position[s], last = view->last_position[s];
            for (int32_t row = 0; row < record->study_rows; ++row)
                for (int32_t column = 0; column < record->study_columns; ++column) {
                    norva_string_class uid;
                    // Slots in the layout area and pinned slots keep their study; the others step
                    // past them.
                    if (record->is_study_in_layout_area({row, column}) ||
                        (pins() && pins()->is_study_pinned(record, row, column, uid)))
                        continue;
                    // Slots are numbered row by row: with 2 columns, row 1, column 0 is slot 2.
                    const int32_t slot = row * record->study_columns + column;
                    const int32_t was = find_positional_info(s, slot);
                    if (was < 0) continue;
                    int32_t now = unpinned_from(was + direction);
                    // A slot that runs out of studies gets the marker instead of a position past
                    // the end. With 5 studies, slots at 3 and 4 become 4 and the marker.
                    if (now >= count) now = POSITION_NO_STUDY_LEFT;
                    positional_info[{s, slot}] = now;
                    if (was == first) view->first_position[s] = now;
                    if (was == last) view->last_position[s] = now;
                    // The start moves along with the slot that held it, but not onto the marker
                    // for an empty slot.
                    if (was == start && now >= 0) view->current_position = now;
                }
        }
        initialize_series_position_information(*view);
        if (display_all_studies() == -1) {
            norva_log_error() << name << k_not_displayed << norva_log_eol;
            result = -1;
        }
    }
    // The automation runs even when the display failed; a failure of either makes the result -1.
    if (trigger_viewed_wizards(name) != 0) result = -1;
    return result;
}

int screen_format_engine_controller_class::advance_study_positions(int32_t& at_end) {
    return step_study_positions("SFEC::advance_study_positions", 1, at_end);
}

int screen_format_engine_controller_class::retreat_study_positions(int32_t& at_beginning) {
    return step_study_positions("SFEC::retreat_study_positions", -1, at_beginning);
}

// Jumps to a position instead of stepping. If it is already the current one, the call returns 0
// before any message is sent.
int screen_format_engine_controller_class::advance_study_positions_to_given_position(int32_t position) {
    static const char name[] = "SFEC::advance_study_positions_to_given_position";
    patient_view_ref view;
    if (get_current_patient_view(view) != 0) {
        norva_log_error() << "SFEC::advance_study_positions_to_given_position: couldn't get current study view"
                          << norva_log_eol;
        return -1;
    }
    if (view->current_position == position) {
        norva_log_debug() << name << ": the start study position hasn't changed...not redisplaying "
                          << norva_log_eol;
        return 0;
    }
    int result = 0;
    {
        paging_messages bracket;
        view->current_position = position;
        view->clear_pinned_marks();
        // Hanging must succeed before the series positions are set up, and the short circuit keeps
        // that order. On failure the bracket still sends its closing message, while display and
        // automation are skipped.
        if (hang_studies_in_study_slots(view, 1) == -1 || initialize_series_position_information(*view) == -1) {
            norva_log_error() << name << k_not_hung << norva_log_eol;
            return -1;
        }
        if (display_all_studies() == -1) {
            norva_log_error() << name << k_not_displayed << norva_log_eol;
            result = -1;
        }
    }
    if (trigger_viewed_wizards(name) != 0) result = -1;
    return result;
}

// Takes the study out of the patient's view and redisplays if that patient is the current one. A
// patient without a view has nothing to keep in step, so that case returns 0.
int screen_format_engine_controller_class::remove_study(const patient_tree_ref& patient, const study_tree_ref& study) {
    static const char name[] = "SFEC::remove_study";
    image_controller_class* c = controller();
    if (!c || !patient || !study) {
        norva_log_error() << name << ": no patient or no study" << norva_log_eol;
        return -1;
    }
    patient_view_ref view;
    if (find_patient_view(*patient, view) != 0) {
        norva_log_debug() << name << ": couldn't get patient view, OK patient probably not indexed "
                          << norva_log_eol;
        return 0;
    }
    // Done before the check for the current patient, so that the view of a patient who isn't on
    // screen is updated too.
    view->remove_study_view(study);
    // The cast yields null when the hierarchy is missing or of another type; the check below
    // treats both like an unknown patient.
    auto* top = dynamic_cast<topnode_tree_class*>(c->get_image_hierarchy().get());
    int32_t position = -1;
    if (!top || top->get_patient_position(patient, position) != 0) {
        norva_log_error() << name << ": couldn't get patient view" << norva_log_eol;
        return -1;
    }
    if (position != c->get_current_patient_position()) {
        norva_log_debug() << name << ":not redisplaying since study removed not part of current patient "
                          << norva_log_eol;
        return 0;
    }
    // Not quiet, since no paging_messages bracket surrounds this redisplay.
    return setup_and_redisplay_current_patient(0, 0);
}

// Erasing a view that doesn't exist still returns 0. The next build_view_for_patient for this
// patient creates a new view, reads the pins again and may choose a new start.
int screen_format_engine_controller_class::remove_patient_view(const patient_tree_ref& patient) {
    if (!patient) return -1;
    patient_views.erase(engine_patient_key(*patient));
    return 0;
}

// Drops the views of all patients and replaces the pin controller. The new one needs an image
// controller; without it none is created here.
int screen_format_engine_controller_class::forget_all_patient_views() {
    patient_views.clear();
    if (pinnable_view_controller) pinnable_view_controller->clear_pins();
    pinnable_view_controller.release();
    // Stored pins stay in their table and come back with the next view.
    if (image_controller_class* c = controller()) pinnable_view_controller = new pinnable_view_controller_class(*c);
    return 0;
}

// With a view, the position is looked up in the view; without one, the patient tree answers
// instead. When the view has no study there, out is left unchanged and the result is -1.
int screen_format_engine_controller_class::get_study_of_patient_at_position(const patient_tree_ref& patient,
                                                                           int32_t position, study_tree_ref& out) {
    if (!patient) return -1;
    patient_view_ref view;
    if (find_patient_view(*patient, view) != 0) return patient->get_study_by_position(out, position);
    study_tree_ref study = study_at(*view, position);
    if (!study) return -1;
    out = study;
    return 0;
}
