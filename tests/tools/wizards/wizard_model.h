// A patient of studies, series and images and a widget tree that shows
// them on two screens, each node and widget with a name, and the display
// hooks answering from them: the cells' images, the placements, the link
// markers, the current patient and the selected study.
#pragma once
#include <map>
#include <set>
#include <string>
#include <vector>

#include "display/widgets/widget_screen.h"
#include "study/patient_tree.h"
#include "tests/support/log_capture.h"
#include "tools/wizards/wizard_display.h"
#include "tools/wizards/wizard_object_lists.h"

namespace wizard_test {

// Builds a patient tree and a matching widget tree in memory and lets the display hooks answer
// from them, so that wizard code can run without real windows. The constructor makes the nodes
// first and then, if cells are asked for, one study widget per study through add_study_widget,
// which fills the maps the hooks read. Nothing is answered until install is called; its lambdas
// hold this model's address, so the model must stay in place and alive while the hooks are in use.
// Tests may change the maps, the linked set or the selection after install, since each hook looks
// them up when called. The describe methods turn result lists into short texts of names for
// comparison.
struct wizard_model {
    patient_tree_ref patient;
    std::vector<study_tree_ref> studies;
    widget_topnode_ref top;
    // The study widget of each screen; screen s shows study s, its series
    // widgets in series order, each with cells for the series' first images.
    std::vector<widget_study_ref> study_widgets;
    // Nodes and widgets share this map, keyed by address. The keys own nothing; the trees keep the
    // objects alive, and an address not registered prints as "?".
    std::map<const void*, std::string> names;
    // A cell without an entry here counts as showing no image, and its hook answers -1.
    std::map<const widget_image_class*, image_tree_ref> shown;
    std::map<const widget_study_class*, wizard_screen_placement> placements;
    // Empty at first, so the link marker is 0 for each series widget until a test adds it here.
    std::set<const widget_series_class*> linked;
    // Null until a test sets it; the selection hook then answers -1.
    widget_study_ref selected;
    // One layout for every widget: the hooks, not the geometry, answer here.
    screen_layout_ref layout{new screen_format_record_class};

    // studies x series x images; cells per series widget.
    wizard_model(int study_count, int series_count, int image_count, int cells) {
        // Nodes without the archive's dictionary say so for each attribute.
        rq_log_capture quiet(NORVA_LOG_OFF);
        // One empty data set serves for each node, as the tests tell nodes apart by name and not
        // by attributes.
        qdz_object_class row;
        patient = new patient_tree_class;
        // The two here go with the two monitors that install reports.
        top = new widget_topnode_class(2);
        for (int t = 0; t < study_count; ++t) {
            study_tree_ref study(new study_tree_class(row));
            patient->add_child_to_tail(study);
            studies.push_back(study);
            name(study.get(), "s" + std::to_string(t));
            for (int e = 0; e < series_count; ++e) {
                series_tree_ref series(new series_tree_class(row));
                study->add_child_to_tail(series);
                name(series.get(), "s" + std::to_string(t) + "e" + std::to_string(e));
                for (int i = 0; i < image_count; ++i) {
                    image_tree_ref image(new image_tree_class(row));
                    series->add_child_to_tail(image);
                    // Names count from zero along the path: "s1e0i2" is the third image of the
                    // first series of the second study.
                    name(image.get(), "s" + std::to_string(t) + "e" + std::to_string(e) + "i" + std::to_string(i));
                }
            }
        }
        // With cells at 0 no widgets are made at all, which leaves a patient tree alone and
        // study_widgets empty.
        for (int s = 0; s < study_count && cells > 0; ++s) add_study_widget(s, s, cells, 0);
    }

    // A study widget on a screen showing a study from a first image on.
    widget_study_ref add_study_widget(int screen, int study_index, int cells, int first_image) {
        widget_screen_ref screen_widget;
        // A screen widget already there is used again, so a second call for the same screen puts
        // another study widget on it instead of a second screen.
        if (top->get_screen_widget_by_val(screen_widget, screen, 1) != 0) {
            screen_widget = new widget_screen_class(screen, 1, nullptr);
            top->add_screen_widget(screen_widget);
        }
        widget_study_ref study_widget(new widget_study_class(layout, 0, 0, 100, 100));
        // The child count is the index after the last one, so the new widget goes behind those
        // already on the screen.
        screen_widget->add_study_widget(study_widget, screen_widget->get_child_count());
        study_widget->set_associated_study(studies[study_index]);
        // The name comes from the screen and not from the study: two study widgets on screen 0 are
        // both "w0", and their cells share names too.
        const std::string w = "w" + std::to_string(screen);
        name(study_widget.get(), w);
        placements[study_widget.get()] = wizard_screen_placement{screen, 0, 0};
        each_series(study_index, [&](int e, const series_tree_ref& series) {
            widget_series_ref series_widget(new widget_series_class(layout, 0, 0, 100, 100));
            study_widget->add_series_widget(series_widget);
            series_widget->set_associated_series(series);
            name(series_widget.get(), w + "." + std::to_string(e));
            for (int c = 0; c < cells; ++c) {
                widget_image_ref cell(new widget_image_class(layout, 0, 0, 100, 100));
                series_widget->add_image_widget(cell);
                name(cell.get(), "c" + std::to_string(screen) + "." + std::to_string(e) + "." + std::to_string(c));
                image_tree_ref image;
                // Cell c shows image first_image + c. With 2 images, 3 cells and first_image 1,
                // the first cell gets the second image and the other two stay empty, with no entry
                // in shown.
                if (series->get_image_by_position(image, first_image + c) == 0) {
                    // The image is put both in the map, which the hook reads, and on the cell
                    // itself, for code that asks the widget directly; a test that changes one
                    // leaves the other as it was.
                    shown[cell.get()] = image;
                    cell->set_associated_image(image);
                }
            }
        });
        // The position in this list follows the order of calls. It equals the screen number for
        // the constructor's widgets, but need not for those added later.
        study_widgets.push_back(study_widget);
        return study_widget;
    }

    template <class F>
    void each_series(int study_index, F f) {
        // Visits the series by position from 0, so the index handed to f is also the position of
        // the series widget that add_study_widget makes from it.
        for (int e = 0; e < studies[study_index]->get_number_of_children(); ++e) {
            series_tree_ref series;
            studies[study_index]->get_series_by_position(series, e);
            f(e, series);
        }
    }

    widget_series_ref series_widget(int screen_study, int series) {
        widget_series_ref out;
        // The first argument is a position in study_widgets, not a screen number, and is not
        // checked. The lookup's result is dropped, so a caller has to ask for a series that
        // exists; cell uses the returned widget at once.
        study_widgets[screen_study]->get_series_widget_by_val(out, series);
        return out;
    }
    widget_image_ref cell(int screen_study, int series, int cell_index) {
        widget_image_ref out;
        series_widget(screen_study, series)->get_image_widget_by_val(out, cell_index);
        return out;
    }

    void name(const void* p, const std::string& n) { names[p] = n; }
    template <class T>
    std::string list(const char* tag, const std::vector<T>& items) const {
        // Items keep their order, joined by commas after the tag; an empty list gives the tag
        // alone.
        std::string out = tag;
        for (size_t i = 0; i < items.size(); ++i) {
            auto it = names.find(items[i].get());
            out += (i ? "," : "") + (it == names.end() ? std::string("?") : it->second);
        }
        return out;
    }
    std::string describe(const wizard_object_lists_ref& r) const {
        // The six labels are printed even when their lists are empty: one image and its study give
        // "i:s0e0i0 e: t:s0 wi: we: wt:".
        return list("i:", r->images) + " e:" + list("", r->series) + " t:" + list("", r->studies) +
               " wi:" + list("", r->widget_images) + " we:" + list("", r->widget_series) +
               " wt:" + list("", r->widget_studies);
    }
    std::string describe(const wizard_object_lists_list& records) const {
        std::string out;
        // Records are parted by " | ", and no records give an empty text.
        for (size_t i = 0; i < records.size(); ++i) out += (i ? " | " : "") + describe(records[i]);
        return out;
    }

    // The hooks answer from the model.
    void install() {
        wizard_display_hooks& h = get_wizard_display_hooks();
        h.get_associated_image = [this](const widget_image_ref& cell, image_tree_ref& out) {
            auto it = shown.find(cell.get());
            // On a miss the caller's reference is left untouched, so the return value has to be
            // checked.
            if (it == shown.end()) return -1;
            out = it->second;
            return 0;
        };
        h.get_screen_placement = [this](const widget_study_ref& study, wizard_screen_placement& out) {
            auto it = placements.find(study.get());
            if (it == placements.end()) return -1;
            out = it->second;
            return 0;
        };
        h.get_link_marker = [this](const widget_series_ref& s) { return linked.count(s.get()) ? 1 : 0; };
        h.gather_all_widget_studies = [this](widget_list& out) {
            // Appends to the caller's list without clearing it, in the order the study widgets
            // were made.
            for (const widget_study_ref& s : study_widgets) out.push_back(s);
            return 0;
        };
        h.get_number_of_monitors = [] { return 2; };
        h.get_screen_widget = [this](int32_t screen, widget_screen_ref& out) {
            return top->get_screen_widget_by_val(out, screen, 1);
        };
        h.get_current_patient = [this](patient_tree_ref& out) {
            out = patient;
            return 0;
        };
        h.get_currently_selected_study = [this](int32_t, widget_study_ref& out) {
            // The reference is written even when nothing is selected, so a caller's old value is
            // replaced by null along with the -1. The number passed in is ignored.
            out = selected;
            return selected ? 0 : -1;
        };
    }
};

}  // namespace wizard_test
