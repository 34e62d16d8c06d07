// New in-memory series made from existing ones: a copy of a series to work
// on, or a series of every n-th image of another. Each new series takes the
// next in-memory series reference.
#pragma once
#include <cstdint>

#include "study/series_tree.h"

class image_mathematics_class {
public:
    // A copy of source (with copies of its images when with_images is not
    // 0) in out; 0, or -1 without a source.
    static int clone_series(series_tree_ref source, series_tree_ref& out, int with_images);
    // Appends copies of the images at positions start, start + interval, ...
    // (counted from 1; 0 counts as 1) to destination. 0 or -1 (destination
    // untouched).
    static int clone_every_nth_image_in_series(series_tree_ref source, int32_t interval, int32_t start,
                                               series_tree_ref destination);
};
