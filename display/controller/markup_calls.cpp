// The controller's calls into the markup engine: a caption copied to a
// series or study, the canned texts of a modality.
#include "base/norva_log.h"
#include "display/controller/markup_engine.h"
#include "study/series_tree.h"
#include "study/study_tree.h"

// The companion is held under its general type. The cast gives null both when there is none and
// when it is not a markup engine, so callers must test the result.
markup_engine_interface_class* the_markup_engine() {
    return dynamic_cast<markup_engine_interface_class*>(get_controller_companions().display_markup.get());
}

// The common last step of both copy calls. The state is switched on before the redisplay so that
// the redraw finds markup shown; if it cannot be set, nothing is redrawn and the copies already
// made stay.
int image_controller_class::show_copied_markup(const char* name) {
    if (set_state_for_all_screens(STATE_MARKUP_SHOWN, 1) != 0) {
        norva_log_error() << name << ": could not set markup toggle state" << norva_log_eol;
        return -1;
    }
    return redisplay_all_screens(name);
}

int image_controller_class::apply_current_caption_to_series(markup_engine_interface_class* markup, int32_t,
                                                            widget_image_ref cell, int32_t screen_format) {
    static const char name[] = "image_controller_class::apply_current_caption_to_series";
    series_tree_ref series;
    // The null tests come first, since the cell is dereferenced in the same condition.
    if (!markup || !cell || cell->get_series_parent(series) != 0 || !series) {
        norva_log_error() << name << ": could not get the cell's series" << norva_log_eol;
        return -1;
    }
    if (markup->apply_current_caption_to_series(series, cell, screen_format, get_current_operating_mode()) != 0) {
        norva_log_error() << name << ": could not apply current caption to series" << norva_log_eol;
        return -1;
    }
    return show_copied_markup(name);
}

int image_controller_class::apply_current_caption_to_study(markup_engine_interface_class* markup, int32_t,
                                                           widget_image_ref cell, int32_t screen_format) {
    static const char name[] = "image_controller_class::apply_current_caption_to_study";
    series_tree_ref series;
    study_tree_ref study;
    if (!markup || !cell || cell->get_series_parent(series) != 0 || !series ||
        get_study_parent(series, study) != 0 || !study) {
        norva_log_error() << name << ": could not get the cell's study" << norva_log_eol;
        return -1;
    }
    series_tree_ref each;
    // A failed lookup leaves the reference null, so the loop is skipped and the call goes on to
    // show the markup.
    if (study->get_first_series(each) != 0) each.release();
    while (each) {
        // The walk takes in the cell's own series too. The first failure ends it without undoing
        // anything: if the second of three series fails, the first keeps its copies, the third is
        // not reached and no screen is redrawn.
        if (markup->apply_current_caption_to_series(each, cell, screen_format, get_current_operating_mode()) != 0) {
            norva_log_error() << name << ": could not apply current caption to series" << norva_log_eol;
            return -1;
        }
        // The successor goes into a fresh reference, so the current series stays held while it is
        // looked up. A failed lookup ends the walk like the last series does.
        series_tree_ref next;
        if (study->get_next_series(each, next) != 0) next.release();
        each = next;
    }
    return show_copied_markup(name);
}

int image_controller_class::set_annotate_list(int32_t, const norva_string_class& modality) {
    static const char name[] = "image_controller_class::set_annotate_list";
    markup_engine_interface_class* markup = the_markup_engine();
    if (!markup) {
        norva_log_error() << name << ": no markup controller" << norva_log_eol;
        return -1;
    }
    // The engine's interface requires a list to fill; only the status matters here, and the copy
    // is dropped on return.
    std::vector<norva_string_class> texts;
    if (markup->set_markup_text_list(get_user_id(), modality, texts) != 0) {
        norva_log_error() << name << ": could not set annotated list" << norva_log_eol;
        return -1;
    }
    return 0;
}
