/*
 * Builds series in memory from existing ones by copying nodes, either a whole series or a regular
 * selection of its images appended to a series the caller supplies.
 */
#include "study/image_mathematics.h"

#include "base/norva_log.h"

int image_mathematics_class::clone_series(series_tree_ref source, series_tree_ref& out, int with_images) {
    static const char name[] = "image_mathematics_class::clone_series";
    if (!source) {
        norva_log_error() << name << ": source series is null" << norva_log_eol;
        return -1;
    }
    // The constructor's flag is the reverse of with_images: 0 copies the images, 1 leaves them
    // out.
    out = new series_tree_class(*source, with_images ? 0 : 1);
    // The next in-memory series reference, as for every series made in
    // memory (set_next_local_series_ref).
    out->assign_local_series_ref();
    return 0;
}

int image_mathematics_class::clone_every_nth_image_in_series(series_tree_ref source, int32_t interval, int32_t start,
                                                             series_tree_ref destination) {
    static const char name[] = "image_mathematics_class::clone_every_nth_image_in_series";
    if (!destination) {
        norva_log_error() << name << ":destination series is null when trying to clone a series " << norva_log_eol;
        return -1;
    }
    series_image_list images;
    if (!source || source->gather_all_images(images) != 0) {
        norva_log_error() << name << ":couldn't gather images " << norva_log_eol;
        return -1;
    }
    // Checked before the first append, so that a refusal leaves destination untouched; an interval
    // below 1 would also keep the loop from advancing.
    if (start < 0 || interval < 1) {
        norva_log_error() << name << ":start image position is invalid " << start << "or interval  " << interval
                          << norva_log_eol;
        return -1;
    }
    const int64_t count = static_cast<int64_t>(images.size());
    // Counts in 64 bits, so adding a large interval cannot overflow. With 10 images, start 2 and
    // interval 4 it takes positions 2, 6 and 10, at indexes 1, 5 and 9.
    for (int64_t position = start == 0 ? 1 : start; position <= count; position += interval)
        destination->add_image_to_tail(image_tree_ref(new image_tree_class(*images[position - 1], 1)));
    return 0;
}
