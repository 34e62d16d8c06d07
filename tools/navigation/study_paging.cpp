// Paging the series of a study cell: by one series, by a page of series
// cells or to a series position, bracketed by 1193 and 1222.
#include <algorithm>
#include <vector>

#include "base/norva_log.h"
#include "shell/seam/display_station.h"
#include "shell/seam/message_router.h"
#include "study/series_tree.h"
#include "tools/navigation/navigate_dialog.h"
#include "tools/navigation/navigate_span.h"

namespace {

// 1222 after 1193 on every road out once 1193 went.
class rearrange_bracket {
public:
    // The flag is kept so that the destructor sends its 1222 exactly when this 1193 went out.
    // page_study_to_position passes false when its caller asked for no redisplay, and then neither
    // message is sent.
    rearrange_bracket(bool send, int32_t screen, int32_t study) : send_(send), screen_(screen), study_(study) {
        if (send_) send_message_words(series_rearrange_start_message, {screen_, study_});
    }
    ~rearrange_bracket() {
        if (send_) send_message_words(series_rearrange_end_message, {screen_, study_});
    }
    // A copy would send a second 1222 for one 1193.
    rearrange_bracket(const rearrange_bracket&) = delete;
    rearrange_bracket& operator=(const rearrange_bracket&) = delete;

private:
    bool send_;
    int32_t screen_, study_;
};

// The study view's positions of its own series: a clone the compare window
// made sits among them but is never a paging target nor counted.
std::vector<int32_t> own_series_positions(const widget_study_class& study) {
    // The indexes come out in ascending order, which the upper_bound in page_widget_study needs.
    // Children A, clone, B, C give {0, 2, 3}. A null child, or one whose model is not a series
    // tree, is counted as own; what is left out is a series that says it is a clone.
    std::vector<int32_t> own;
    const study_view_ref& view = study.get_study_view();
    if (!view) return own;
    const view_vector& children = view->get_children();
    for (size_t i = 0; i < children.size(); ++i) {
        const series_tree_class* series =
            children[i] ? dynamic_cast<const series_tree_class*>(children[i]->get_model().get()) : nullptr;
        if (!series || !series->is_clone()) own.push_back(static_cast<int32_t>(i));
    }
    return own;
}

}  // namespace

int navigate_dialog_class::page_study(int32_t screen, const widget_image_ref& cell, int32_t backward, int32_t step,
                                      int32_t flags) {
    static const char name[] = "navigate_dialog_class::page_study";
    widget_study_ref study;
    if (!cell || cell->get_widget_study_grandparent(study) != 0 || !study) {
        norva_log_error() << name << " : could not get study grandparent" << norva_log_eol;
        return -1;
    }
    return page_study(screen, study, backward, step, flags);
}

// Three results: 0 when done, 1 when the related slots could not be gathered, -1 when a redisplay
// failed. The callers stop on -1 alone, so after a 1 the new position stands and they still answer
// 0. On -1 the slots before the failing one are already redrawn.
int navigate_dialog_class::redisplay_related_studies(const char* name, const widget_study_ref& study) {
    image_controller_class* controller = the_image_controller();
    widget_list related;
    if (!controller || controller->gather_all_related_widget_studies(study, related) != 0) {
        norva_log_error() << name << " : could not gather all related widget studies" << norva_log_eol;
        return 1;
    }
    for (const widget_base_ref& w : related) {
        widget_study_ref other(dynamic_cast<widget_study_class*>(w.get()));
        if (!other) continue;
        if (get_navigate_display_hooks().redisplay_widget_study(other) != 0) {
            norva_log_error() << name << " : error redisplaying study for screen" << norva_log_eol;
            return -1;
        }
    }
    return 0;
}

// A slot without a study view returns before the bracket exists, so no messages go out for it.
// From the bracket on, each return sends the closing message, failures included. The series order
// is reset first because the step is counted on the view's own order.
int navigate_dialog_class::page_study(int32_t screen, const widget_study_ref& study, int32_t backward, int32_t step,
                                      int32_t flags) {
    static const char name[] = "navigate_dialog_class::page_study";
    if (!study || !study->get_study_view()) return 0;
    rearrange_bracket bracket(true, screen, study->get_val());
    if (study->get_study_view()->reset_series_order() != 0) {
        norva_log_error() << name << " : could not reset_series_order" << norva_log_eol;
        return -1;
    }
    if (page_widget_study(study, backward, step) != 0) {
        norva_log_error() << name << " : error paging widget study." << norva_log_eol;
        return -1;
    }
    // Without this flag the position has moved but nothing is redrawn here; the redraw is then the
    // caller's.
    if (flags & navigate_flag::redisplay_series) {
        const int shown = redisplay_related_studies(name, study);
        if (shown == -1) return -1;
        get_navigate_display_hooks().clear_status_panes();
    }
    return 0;
}

// Study mode 0 covers the layout's own screen, mode 1 the base screen and the next, another mode
// the base screen up to the last one. With base 0 and four screens, mode 1 gives 0 to 1 and mode 2
// gives 0 to 3. Row and column are the same on each of them.
int navigate_dialog_class::set_span_series_positions(const widget_study_ref& study) {
    const screen_layout_ref& layout = study->get_screen_layout();
    int32_t row = 0, column = 0;
    study->get_study_widget_position(row, column);
    int32_t first = layout ? layout->screen : 0, last = first;
    if (layout && layout->study_mode != 0) {
        first = layout->base_screen();
        last = layout->study_mode == 1 ? first + 1 : get_display_station().screen_count() - 1;
    }
    // The second bound keeps the screen number below VIEW_SCREENS even when the station reports
    // more screens.
    for (int32_t s = first; s <= last && s < VIEW_SCREENS; ++s)
        get_navigate_display_hooks().initialize_series_position_information_for_specific_study_view(
            s, row, column, *study->get_study_view());
    return 0;
}

int navigate_dialog_class::page_widget_study(const widget_study_ref& study, int32_t backward, int32_t step) {
    static const char name[] = "navigate_dialog_class::page_widget_study";
    if (!study || !study->get_study_view()) return 0;
    // A step other than 2 moves by one series; step 2 replaces this by the number of series cells,
    // a whole page.
    int32_t g = 1;
    if (step == 2 && get_number_of_series_widget_related_to_study_widget(study, g) != 0) {
        norva_log_error() << name << " : could not get the number of series widgets for this study widget "
                          << norva_log_eol;
        return -1;
    }
    const std::vector<int32_t> own = own_series_positions(*study);
    const int32_t n = static_cast<int32_t>(own.size());
    // Steps count own series; a current clone counts as the series before it.
    const int32_t current = study->get_study_view()->current_position;
    // upper_bound finds the first own series after the current one, and one less is the current.
    // With own {0, 2, 3} and the clone at 1 current, it finds index 1, so the ordinal is 0 and a
    // step forward lands on position 2.
    const int32_t ordinal =
        static_cast<int32_t>(std::upper_bound(own.begin(), own.end(), current) - own.begin()) - 1;
    // The ends stop the step instead of wrapping. Ordinal 3 of 5 series with a page of 4 gives
    // min(7, 4) = 4, the last; ordinal 2 going back gives -2, raised to 0. With no own series n -
    // 1 is -1, so max has to be the outer call.
    const int32_t step_to = std::max(0, std::min(ordinal + (backward ? -g : g), n - 1));
    const int32_t target = n > 0 ? own[static_cast<size_t>(step_to)] : 0;
    if (study->set_series_position(target) != 0) {
        norva_log_error() << name << " : unable to goto new series position" << norva_log_eol;
        return -1;
    }
    return set_span_series_positions(study);
}

// With overflow 1 the slot pages by its own cells. Otherwise the cells of the related slots are
// added up: two slots of four cells page by eight. On failure count keeps the caller's value.
int navigate_dialog_class::get_number_of_series_widget_related_to_study_widget(const widget_study_ref& study,
                                                                               int32_t& count) {
    static const char name[] = "get_number_of_series_widget_related_to_study_widget";
    image_controller_class* controller = the_image_controller();
    widget_list related;
    if (!controller || controller->gather_all_related_widget_studies(study, related) != 0) {
        norva_log_error() << name << " : could not gather all related widget studies" << norva_log_eol;
        return -1;
    }
    const screen_layout_ref& layout = study->get_screen_layout();
    if (layout && layout->overflow == 1) {
        count = study->get_child_count();
        return 0;
    }
    count = 0;
    for (const widget_base_ref& w : related) count += w->get_child_count();
    if (related.empty()) count = study->get_child_count();
    return 0;
}

// position is an index among the view's children, not an ordinal of own series as in
// page_widget_study. It is held between 0 and the last own series: with own {0, 2, 3}, 9 becomes
// 3.
int navigate_dialog_class::page_study_to_position(const widget_study_ref& study, int32_t position, int32_t flags) {
    static const char name[] = "navigate_dialog_class::page_study_to_position";
    widget_screen_ref screen;
    if (!study || study->get_widget_screen_parent(screen) != 0 || !screen) {
        norva_log_error() << name << " : could not get widget screen" << norva_log_eol;
        return -1;
    }
    if (!study->get_study_view()) return 0;
    const std::vector<int32_t> own = own_series_positions(*study);
    position = std::max(0, std::min(position, own.empty() ? 0 : own.back()));
    const bool redisplay = (flags & navigate_flag::redisplay_series) != 0;
    // The messages carry the screen number, which is why the parent screen is looked up before
    // anything is moved.
    rearrange_bracket bracket(redisplay, screen->get_screen_number(), study->get_val());
    if (study->get_study_view()->reset_series_order() != 0) {
        norva_log_error() << name << " : could not reset_series_order" << norva_log_eol;
        return -1;
    }
    if (study->set_series_position(position) != 0) {
        norva_log_error() << name << " : unable to goto new series position" << norva_log_eol;
        return -1;
    }
    set_span_series_positions(study);
    if (redisplay && redisplay_related_studies(name, study) == -1) return -1;
    return 0;
}
