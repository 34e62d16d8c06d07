// The set-up steps a study's completion runs, in their fixed order, for the
// whole-pipeline test and the fuzz target: image and series set-up, double
// echo, interleaved scouts, scouts, diagrams, similar image numbering,
// regrouping, then the station's sort; and the check that every image
// stands in exactly one place of one series.
#pragma once
#include <set>
#include <string>
#include <vector>

#include "study/study_sorting.h"
#include "study/tree_iterators.h"

namespace study_pipeline {

// The images a study holds, children then hidden images of each series in
// order; what is wrong with their places, empty when nothing is.
inline std::string held_images(study_tree_class& study, std::vector<image_tree_class*>& out) {
    std::string faults;
    std::set<image_tree_class*> seen;
    for (int32_t i = 0; i < study.get_number_of_children(); ++i) {
        auto* series = dynamic_cast<series_tree_class*>(study.child_at(i));
        if (!series) continue;
        std::vector<image_tree_class*> here;
        for (int32_t c = 0; c < series->get_number_of_children(); ++c) {
            auto* image = dynamic_cast<image_tree_class*>(series->child_at(c));
            if (image && image->parent() != series) faults += "child with another parent; ";
            here.push_back(image);
        }
        for (const image_tree_ref& image : series->hidden_list) here.push_back(image.get());
        for (image_tree_class* image : here) {
            if (!image) continue;
            if (!seen.insert(image).second) faults += "image held twice; ";
            out.push_back(image);
        }
    }
    return faults;
}

// Runs the steps; the regrouping's result (the only step whose failure
// fails a completion). before_regrouping receives the images held then.
inline int run_setup_pipeline(const study_tree_ref& study, norva_database_class* db, norva_list_class& regroup,
                              study_sorting_class* sorting, std::vector<image_tree_class*>* before_regrouping) {
    {
        qdz_dicom_tree_series_iterator it(study.get());
        while (it.over()) it.current()->setup_images_and_series_for_series(db);
    }
    study->manage_double_echo();
    study->manage_elscint_scout_image_interleaving();
    study->manage_scout_images();
    study->manage_diagrams();
    study->manage_similar_image_numbering();
    if (before_regrouping) held_images(*study, *before_regrouping);
    const int status = study->manage_series_regrouping(regroup);
    if (status != 0) return status;
    if (sorting) sorting->sort_study_for_station(study, norva_string_class(study->get_study_station_name()));
    return 0;
}

}  // namespace study_pipeline
