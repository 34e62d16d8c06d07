// The road of a bookmark or snapshot: its protocols order the views, its
// modes and formats are taken, and its study positions replace those the
// placement computed.
#include <algorithm>

#include "base/norva_log.h"
#include "display/controller/image_controller.h"
#include "display/controller/snapshots.h"
#include "display/engine/description_protocols.h"
#include "display/engine/screen_format_engine.h"

namespace {
// Puts a stored navigation state back on the screens. A bookmark that matches the patient goes
// through a setup that starts the patient, builds the view tree and lets three bookmark protocols
// order it. Study mode, series modes and screen formats reach the controller before the studies
// are hung. Hanging computes a study position for each slot, and the stored positions are then
// written over those in positional_info. The display call comes last, once the positions stand.
const char k_name[] = "SFEC::setup_and_display_new_patient_with_bookmark";

// The bookmark's protocols on the study views, and the first series and
// image each view starts from.
void apply_bookmark_protocols(const snapshot_navigate_ref& navigation, patient_view_controller_class& view) {
    // One protocol object per level is shared by the views of that level; these refs hold the
    // three while the loops hand them out.
    const hanging_protocol_ref studies(new bookmark_study_hanging_protocol(navigation));
    const hanging_protocol_ref series(new bookmark_series_hanging_protocol(navigation));
    const hanging_protocol_ref images(new bookmark_image_hanging_protocol(navigation));
    view.set_study_hanging_protocol(studies);
    // The loop below walks the children this rebuild leaves, so the rebuild has to come first. The
    // same order holds one level down, for the series views.
    view.rebuild_view_if_needed();
    for (const view_controller_ref& child : view.get_children()) {
        auto* study_view = dynamic_cast<study_view_controller_class*>(child.get());
        if (!study_view) continue;
        auto* study = dynamic_cast<study_tree_class*>(study_view->get_model().get());
        int32_t position = 0;
        if (!study) {
            study_view->current_position = 0;
        } else if (navigation->get_first_series_position(study->get_study_uid(), position) == 0) {
            // A look-up that returns non-zero leaves the view's starting series as it was, while a
            // view without a study model starts at 0. The first image of a series follows the same
            // rule.
            study_view->current_position = position;
        }
        study_view->set_series_hanging_protocol(series);
        study_view->rebuild_view_if_needed();
        for (const view_controller_ref& s : study_view->get_children()) {
            auto* series_view = dynamic_cast<series_view_controller_class*>(s.get());
            if (!series_view) continue;
            auto* series_node = dynamic_cast<series_tree_class*>(series_view->get_model().get());
            if (!series_node) {
                series_view->current_image_position = 0;
            } else if (navigation->get_first_image_position(series_node->get_series_uid(), position) == 0) {
                series_view->current_image_position = position;
            }
            series_view->set_image_hanging_protocol(images);
            series_view->rebuild_view_if_needed();
        }
    }
}
}  // namespace

// Returns 0, with nothing touched, when there is no bookmark or it belongs to another patient id.
// A 1 says that the bookmark's setup was run, not how it ended.
int screen_format_engine_controller_class::display_bookmark_for_patient(const patient_tree_ref& patient) {
    if (!bookmark || !patient || !patient->get_patient_id() ||
        bookmark->get_patient_id() != norva_string_class(patient->get_patient_id()))
        return 0;
    setup_and_display_new_patient_with_bookmark(bookmark);
    return 1;
}

// Without a navigation the patient gets the ordinary setup. A step that fails returns -1 at once,
// and what the earlier steps stored in the controller stays.
int screen_format_engine_controller_class::setup_and_display_new_patient_with_bookmark(
    const snapshot_navigate_ref& navigation) {
    if (!navigation) return setup_and_display_new_patient();
    patient_tree_ref patient;
    if (start_new_patient(k_name, patient) != 0) return -1;
    image_controller_class* c = controller();
    build_view_for_patient(patient, 0);
    patient_view_ref view;
    if (get_current_patient_view(view) != 0) {
        norva_log_error() << k_name << ": couldn' get the view for the current patient " << norva_log_eol;
        return -1;
    }
    apply_bookmark_protocols(navigation, *view);
    const int32_t screens = screen_count();
    c->store_study_mode(navigation->get_study_mode(screens));
    if (c->set_study_mode_widget(c->get_study_mode()) != 0) {
        norva_log_error() << k_name << ": could not set study mode state" << norva_log_eol;
        return -1;
    }
    // The smaller count rules: a bookmark covering 4 screens, opened where there are 2, sets modes
    // and formats for screens 0 and 1 alone. With more screens than it covers, the rest keep what
    // the hanging gave them.
    const int32_t covered = std::min(navigation->get_screens_covered(), screens);
    for (int32_t s = 0; s < covered; ++s) {
        c->store_series_mode(s, navigation->get_series_mode(s));
        if (c->set_series_mode_widget(s, navigation->get_series_mode(s)) == -1) {
            norva_log_error() << k_name << ": could not set series mode state" << norva_log_eol;
            return -1;
        }
        c->set_current_screen_format(s, navigation->get_screen_format(s));
    }
    view->clear_pinned_marks();
    if (hang_studies_in_study_slots(view, 1) == -1) {
        norva_log_error() << k_name << ": couldn't hang the studies in study slots " << norva_log_eol;
        return -1;
    }
    for (int32_t s = 0; s < covered; ++s) {
        if (!screen_formats[s]) continue;
        for (int32_t slot = 0; slot < screen_formats[s]->study_slots; ++slot) {
            int32_t stored = 0;
            // A slot the bookmark has no position for takes study 0. If the hanging put study 3 in
            // a slot and the bookmark says 5, the view of study 3 loses its pin and the slot
            // becomes 5; equal numbers leave both the slot and the pin alone.
            if (navigation->get_study_position(s, slot, stored) != 0) stored = 0;
            const int32_t computed = find_positional_info(s, slot);
            if (stored == computed) continue;
            if (study_view_controller_class* v = study_view_at(*view, computed))
                if (v->is_pinned()) v->set_pinned(0);
            positional_info[{s, slot}] = stored;
        }
    }
    return series_and_display(k_name, view);
}
