// What a series hands over when its study's changes are saved (the images
// whose presentation changed, in walk order), the plain image sets of the
// tools, the two changes a series writes itself (tab stops and a new image
// order) and one magnification for all its images.
#include "study/series_tree.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdlib>

#include "archive/qdz_attribute.h"
#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "platform/qeb_parameters.h"
#include "study/tree_iterators.h"

namespace {
// Only the value 1 counts as set, so a flag holding 0, -1 or 2 reads as unchanged.
bool flag_set(int flag) { return flag == 1; }
}  // namespace

// Shared loop behind most of the gather methods: it tests each non-null image of the walk and
// appends the matches to out in walk order. out is never cleared, so a caller can collect several
// series into one list. An empty walk gives -1, while a walk in which nothing matches still gives
// 0 and leaves out as it was.
template <class Test>
int series_tree_class::gather_walk(const char* name, series_image_list& out, Test test) {
    if (walk_length() == 0) {
        norva_log_error() << name << ": could not get first image" << norva_log_eol;
        return -1;
    }
    for (int32_t i = 0; i < walk_length(); ++i) {
        image_tree_class* image = walk_at(i);
        // The walk can hand back a null entry; it is passed over without calling test, so a test
        // that counts its calls counts real images only.
        if (image && test(*image)) out.push_back(image);
    }
    return 0;
}

// Runs the same test twice, over the walk and then over the scouts, so changed scouts follow the
// walk's images in out.
int series_tree_class::gather_all_changed_window_level_lists(series_image_list& out) {
    static const char name[] = "series_tree_class::gather_all_changed_window_level_lists";
    const auto changed = [](image_tree_class& image) { return flag_set(image.get_window_level_changed()); };
    // With an empty walk the method ends here and the scouts are not looked at.
    if (gather_walk(name, out, changed) != 0) return -1;
    for (const image_tree_ref& image : scout_list)
        if (changed(*image)) out.push_back(image);
    return 0;
}

int series_tree_class::gather_all_changed_geometry_lists(series_image_list& out) {
    return gather_walk("series_tree_class::gather_all_changed_geometry_lists", out,
                       [](image_tree_class& image) {
                           const norva_ref_ptr<shared_info_class>& info = image.get_shared_info();
                           // An image without shared info counts as unchanged; the null check has
                           // to come before the two flags are read.
                           return info && (flag_set(info->geometry_changed) || flag_set(info->smooth_rotation_changed));
                       });
}

int series_tree_class::gather_all_changed_image_user_calibration_lists(series_image_list& out) {
    return gather_walk("series_tree_class::gather_all_changed_image_user_calibration_lists",
                       out,
                       [](image_tree_class& image) { return flag_set(image.get_user_calibration_changed()); });
}

int series_tree_class::gather_all_changed_markup_lists(series_image_list& out) {
    return gather_walk("series_tree_class::gather_all_changed_markup_lists", out,
                       [](image_tree_class& image) {
                           return flag_set(image.get_markup_changed()) || flag_set(image.get_collimation_changed());
                       });
}

int series_tree_class::gather_all_changed_implant_lists(series_image_list& out) {
    return gather_walk("series_tree_class::gather_all_changed_implant_lists", out,
                       [](image_tree_class& image) { return flag_set(image.get_implant_changed()); });
}

// Compares the current tab stop with the stored one instead of reading a flag, so a tab stop moved
// and then moved back is not gathered. save_tabstop_info picks its images by the same comparison.
int series_tree_class::gather_all_changed_tabstop_lists(series_image_list& out) {
    return gather_walk("series_tree_class::gather_all_changed_tabstop_lists", out,
                       [](image_tree_class& image) { return image.get_tabstop() != image.get_stored_tabstop(); });
}

int series_tree_class::gather_all_changed_hidden_images(series_image_list& out) {
    return gather_walk("series_tree_class::gather_all_changed_hidden_images", out,
                       [](image_tree_class& image) { return image.hidden_state_changed() == 1; });
}

// Any non-zero selection value counts here, unlike the change flags, which must be exactly 1.
int series_tree_class::gather_all_selected_images(series_image_list& out) {
    return gather_walk("series_tree_class::gather_all_selected_images", out,
                       [](image_tree_class& image) { return image.get_selected() != 0; });
}

// Takes the first image and then each step-th one: with step 3 and seven images, those at 0, 3 and
// 6.
int series_tree_class::gather_all_images(series_image_list& out, int32_t step) {
    // A step of 0 or less becomes 1, which takes all images and keeps the modulo below from
    // dividing by zero.
    if (step < 1) step = 1;
    int32_t index = 0;
    return gather_walk("series_tree::gather_all_images", out,
                       [&index, step](image_tree_class&) { return index++ % step == 0; });
}

// Having no scouts is an ordinary case, so it is logged at debug level only, yet it still returns
// -1 and leaves out untouched.
int series_tree_class::gather_all_scout_images(series_image_list& out) {
    if (scout_list.empty()) {
        norva_log_debug() << "series_tree::gather_all_scout_images"
                          << ": could not get first scout image.  Series probably does not have any scout images."
                          << norva_log_eol;
        return -1;
    }
    out.insert(out.end(), scout_list.begin(), scout_list.end());
    return 0;
}

// Writes only the images whose tab stop differs from the stored one. The first failure ends the
// loop and its status goes back to the caller unchanged; images handled before it have already had
// their save call.
int series_tree_class::save_tabstop_info(norva_database_class* db) {
    static const char name[] = "series_tree_class::save_tabstop_info";
    qdz_dicom_tree_image_iterator it(this);
    while (it.over()) {
        image_tree_class& image = *it.current();
        if (image.get_tabstop() == image.get_stored_tabstop()) continue;
        const int status = image.save_tabstop(db);
        if (status != 0) {
            norva_log_error() << name << ": failed to save new tabstop information, code is " << status
                              << norva_log_eol;
            return status;
        }
    }
    return 0;
}

// Numbers the images by their place in the walk, starting at 1, and updates only the rows whose
// number differs. If the walk holds images numbered 1, 3, 2, the first is skipped and the other
// two are written as 2 and 3.
int series_tree_class::save_reordered_info(norva_database_class* db) {
    static const char name[] = "series_tree_class::save_reordered_info";
    if (walk_length() == 0) {
        norva_log_error() << name << ": could not get first image" << norva_log_eol;
        return -1;
    }
    for (int32_t i = 0; i < walk_length(); ++i) {
        image_tree_class* image = walk_at(i);
        const int32_t position = i + 1;
        // The stored number is text and is compared by value, so "007" at position 7 needs no
        // update. Text without a leading number reads as 0, which matches no position, so it is
        // rewritten. A null entry is skipped but still uses up its position.
        if (!image || std::strtol(image->get_image_number(), nullptr, 10) == position) continue;
        norva_log_debug() << name << ": image_number_string " << position << norva_log_eol;
        const norva_string_class number(position);
        odbc_stmt_class stmt(db->get_dbc());
        qeb_parameters bound(db, stmt);
        norva_string_class text("update dare_object set image_number = ");
        bound.marker(text);
        bound.marker(text, " where object_ref = ");
        if (bound.prepare(text) == 0) {
            // Values are bound in the order of their markers: the new number first, as text, then
            // the object reference.
            bound.text(number.c_str());
            bound.number(static_cast<int32_t>(image->get_image_object_ref()));
        }
        if (qeb_run_change(stmt, bound) != 0) {
            norva_log_error() << name << ": could not execute statement" << norva_log_eol;
            return -1;
        }
        stmt.close();
    }
    // Reached only when each needed update succeeded; after a failure the mark stays as it was.
    reordered = 0;
    return 0;
}

// Gives the same format, level and centre to each image of the walk, leaving out those with smooth
// rotation on. A failure stops the loop, and the images before it keep their new magnification.
int series_tree_class::magnify_series(int32_t screen_format, float level, float center_x, float center_y) {
    static const char name[] = "series_tree_class::magnify_series";
    if (walk_length() == 0) {
        norva_log_error() << name << ": could not get next image" << norva_log_eol;
        return -1;
    }
    for (int32_t i = 0; i < walk_length(); ++i) {
        image_tree_class* image = walk_at(i);
        if (!image || image->get_smooth_rotation_on() != 0) continue;
        if (image->set_magnification(screen_format, level, center_x, center_y) != 0) {
            norva_log_error() << name << ": could not set magnification" << norva_log_eol;
            return -1;
        }
    }
    return 0;
}
