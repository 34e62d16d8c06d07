// What one context token or one gathered context covers: the images,
// series and studies of the study model and the image cells, series widgets
// and study widgets of the screens, each list holding one reference per
// element. A step keeps its own references to the records it is given.
#pragma once
#include <vector>

#include "display/widgets/widget_image.h"
#include "display/widgets/widget_series.h"
#include "display/widgets/widget_study.h"
#include "study/series_tree.h"
#include "study/study_tree.h"

class wizard_object_lists : public norva_refable_class {
public:
    std::vector<image_tree_ref> images;
    std::vector<series_tree_ref> series;
    std::vector<study_tree_ref> studies;
    std::vector<widget_image_ref> widget_images;
    std::vector<widget_series_ref> widget_series;
    std::vector<widget_study_ref> widget_studies;
};
typedef norva_ref_ptr<wizard_object_lists> wizard_object_lists_ref;
typedef std::vector<wizard_object_lists_ref> wizard_object_lists_list;
