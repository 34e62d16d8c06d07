// The wizard context: the image cell the user acted on last and, around
// it, its series, study and screen, both as widgets and as study model
// nodes; it turns a step's context into context records and chooses the
// context of a step being recorded. The master holds the one object.
#pragma once
#include <cstdint>

#include "base/norva_refable.h"
#include "display/widgets/widget_image.h"
#include "display/widgets/widget_series.h"
#include "display/widgets/widget_study.h"
#include "study/image_tree.h"
#include "study/series_tree.h"
#include "study/study_tree.h"
#include "tools/wizards/wizard_object_lists.h"
#include "tools/wizards/wizard_script_details.h"

class wizard_master_base_class;

class wizard_context_class : public norva_refable_class {
public:
    // The master answers the actions' script details.
    explicit wizard_context_class(wizard_master_base_class* owner = nullptr) : master(owner) {}
    virtual ~wizard_context_class() = default;
    wizard_context_class(const wizard_context_class&) = delete;
    wizard_context_class& operator=(const wizard_context_class&) = delete;

    // After a click on an image cell: 0, or -1 with the state partly empty.
    int update_last_clicked_state(const widget_image_ref& cell);
    // For the first image of a study widget.
    int update_last_clicked_state(const widget_study_ref& study_widget);
    // Again from the selected study widget of the remembered screen.
    int update_last_clicked_state();
    // The study, its first series and that series' first image; no widgets.
    int limited_update_of_current_context(const study_tree_ref& study_node);
    int clear_last_clicked_state();
    int get_last_clicked(study_tree_ref& out_study, series_tree_ref& out_series, image_tree_ref& out_image) const;
    // 0 with the screen of the context's study widget; -1 (with 0) when
    // there is none.
    int get_wizard_screen_number(int32_t& out) const;
    // 1 when the action's state flags meet the mask.
    int get_action_state(int32_t action_id, int32_t mask) const;
    // Appends the context records of a step: 0, or -1 (records appended
    // before the failure stay).
    int gather_context_list(int32_t action_id, const wizard_context_parameters& parameters,
                            wizard_object_lists_list& out);
    // The preferred context when the action allows it, else its lowest
    // allowed one; -1 for an action without a context or details.
    int acquire_and_return_best_context_for_operation(int32_t action_id, int32_t preferred) const;
    // The context of a step being recorded, from the display's scope.
    int acquire_context_for_operation(int32_t action_id, wizard_context_parameters& parameters) const;

    // The record: the last clicked cell and the image it shows, its screen,
    // the series widget series-wide steps act on (the cell's own, or the
    // non-overflow one that stands for it), the cell's series widget and
    // series, the study widget above the acting series widget (none when
    // that came from the non-overflow search), the cell's study widget and
    // study. Assigning counts the new object first.
    widget_image_ref widget_image;
    image_tree_ref image;
    int32_t screen_number = 0;
    widget_series_ref base_widget_series;
    widget_series_ref widget_series;
    series_tree_ref series;
    widget_study_ref base_widget_study;
    widget_study_ref widget_study;
    study_tree_ref study;

private:
    bool script_details(const char* name, int32_t action_id, wizard_script_details_ref& out) const;
    // From a study widget's first series widget and its first cell that
    // shows an image.
    int update_from_study_widget(const char* name, const widget_study_ref& study_widget, const char* no_series);

    wizard_master_base_class* master;
};
typedef norva_ref_ptr<wizard_context_class> wizard_context_ref;

// The images of a series, or of every series of a study, in the walk's
// order: every one, or every Nth counted from each series' first (n below 1
// is 1). 0, or -1 when a series cannot be walked.
int wizard_gather_series_images(series_tree_class& series, int32_t n, std::vector<image_tree_ref>& out);
int wizard_gather_study_images(study_tree_class& study, int32_t n, std::vector<image_tree_ref>& out);
