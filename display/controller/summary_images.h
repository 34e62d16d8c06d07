// An image copied to the end of its study's summary series, the series
// made when the study has none; an image already in it is refused. The
// study's save state hears of the change (1198 with kind 67). 0 or -1
// (logged). GUI thread only.
#pragma once
#include "study/series_tree.h"
#include "study/study_tree.h"

enum { CHANGE_KIND_SUMMARY_IMAGE = 67 };

int add_image_to_summary_series(const image_tree_ref& image);
// The study's summary series made to hold copies of the images, in their
// order, in place of what it held: an empty list takes the series away (and
// with none, nothing happens). 0 or -1 (logged).
int add_images_to_summary_series(const study_tree_ref& study, const series_image_list& images);
