// Copying the caption just drawn to the other images of its series, and the
// volume of a stack of spline contours.
#include <cmath>

#include "base/norva_log.h"
#include "markup/captions/caption_spline.h"
#include "markup/geometry/image_plane.h"
#include "study/series_tree.h"
#include "tools/markup/display_markup.h"

namespace {

// The tool modes whose captions go on smooth-rotated images too.
const int32_t k_smooth_rotation_mode = 25;
// Both numbers are compared with the mode argument of apply_current_caption_to_series. With mode
// 24, say, an image that has smooth rotation on is passed over; with 25 or 27 it gets its copy.
const int32_t k_collimation_mode = 27;

// Millimetres per calibration unit; 0 for pixel units.
double millimetres_per_unit(int32_t units) {
    // The factors show that code 2 stands for centimetres and code 3 for inches.
    switch (units) {
        case 1: return 1.0;
        case 2: return 10.0;
        case 3: return 25.4;
        // calculate_spline_volume divides by this result, so 0.0 tells it to stop before the
        // division. Its test with == is exact because this literal comes back unchanged.
        default: return 0.0;
    }
}

}  // namespace

// Takes the last caption of the selected image's list as the pattern and adds a clone of it to the
// other images of the series. The result is 0 even when images were passed over, for want of a
// calibration or because of smooth rotation; -1 means that the work stopped at the step logged.
int display_markup_class::apply_current_caption_to_series(const series_tree_ref& series, const widget_image_ref& cell,
                                                          int32_t screen_format, int32_t mode) {
    static const char name[] = "display_markup_class::apply_current_caption_to_series";
    if (!series) {
        norva_log_error() << name << ": selected series NULL" << norva_log_eol;
        return -1;
    }
    if (create_image_objects(cell, screen_format) != 0) {
        norva_log_error() << name << ": could not create image objects" << norva_log_eol;
        return -1;
    }
    const norva_ref_ptr<caption_class> list = selected_image->get_markup_list();
    if (!list) {
        norva_log_error() << name << ": markup caption list should not be NULL" << norva_log_eol;
        return -1;
    }
    const int32_t count = list->get_number_of_captions();
    if (count < 1) {
        norva_log_error() << name << ": Hey, we should have at least 1 item at this point" << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<base_caption_item_class> source;
    // Captions are counted from 0, so with three in the list the newest is number 2. The new
    // drawing must already be in the list when this method is called.
    if (list->get_caption(count - 1, source) != 0 || !source) {
        norva_log_error() << name << ": could not get last caption " << norva_log_eol;
        return -1;
    }
    image_tree_ref image;
    if (series->get_first_image(image) != 0 || !image) {
        norva_log_error() << name << ": could not get first image" << norva_log_eol;
        return -1;
    }
    // The source image is recognised by pointer in the loop and left out, since a copy there would
    // lie on top of the caption just drawn.
    const image_tree_ref selected = selected_image;
    for (; image; ) {
        image_tree_ref next;
        // The successor is fetched before any work on the target, so that each continue below
        // still moves the loop on. A failed call becomes a null reference, which ends the loop.
        if (series->get_next_image(image, next) != 0) next.release();
        const image_tree_ref target = image;
        image = next;
        if (target.get() == selected.get()) continue;
        double px = 1.0, py = 1.0;
        int32_t units = 0, precision = 3, calibration_source = 0;
        // Without a calibration the copy could not be scaled for this image, so this one alone is
        // passed over and the rest of the series is still served.
        if (get_image_calibration(px, py, units, precision, calibration_source, target, owner_name) != 0) {
            norva_log_error() << name << ": could not get calibration" << norva_log_eol;
            continue;
        }
        if (target->get_smooth_rotation_on() && mode != k_smooth_rotation_mode && mode != k_collimation_mode)
            continue;
        // record decides whether the copy marks its image as changed and gets an undo entry,
        // uncalculated whether the copy is flagged for calculation. Both start at 1, and only the
        // angle, ellipse and rectangle cases alter them.
        int32_t record = 1;
        const char* found = nullptr;
        int32_t uncalculated = 1;
        switch (source->get_caption_type()) {
            case CAPTION_TYPE_TEXT: found = ": text item found"; break;
            case CAPTION_TYPE_CALIPER: found = ": caliper item found"; break;
            case CAPTION_TYPE_ANGLE: {
                found = ": angle item found";
                float value = 0;
                int32_t show = 0;
                // The cast rests on the type tag tested by the case label, so a new case must cast
                // to the class that really carries its tag.
                if (static_cast<caption_angle_class&>(*source).get_smooth_rotation(value, show) != 0) {
                    norva_log_error() << name << ": could not get smooth rotation" << norva_log_eol;
                    return -1;
                }
                // Such an angle is still copied to the image, but the changed flag stays as it was
                // and nothing is stored for undo.
                if (show == 1) record = 0;
                break;
            }
            case CAPTION_TYPE_ELLIPSE:
                found = ": ellipse item found";
                uncalculated = static_cast<caption_ellipse_class&>(*source).get_statistics_flag() ? 1 : 0;
                break;
            case CAPTION_TYPE_ARROW: found = ": arrow item found"; break;
            case CAPTION_TYPE_RECTANGLE: {
                found = ": rectangle item found";
                // Region 1 gives a copy that is flagged for calculation and recorded, region 0 one
                // that is neither, and any other value one that is recorded but not flagged.
                const int32_t region = static_cast<caption_rectangle_class&>(*source).get_region_flag();
                uncalculated = region == 1 ? 1 : 0;
                if (region == 0) record = 0;
                break;
            }
            case CAPTION_TYPE_LINE_ARROW: found = ": line arrow item found"; break;
            case CAPTION_TYPE_PROFILE: found = ": profile item found"; break;
            case CAPTION_TYPE_ORTHO_CALIPER: found = ": Ortho_caliper item found"; break;
            default:
                // Splines land here too, as they have no case above. The type belongs to the
                // source and is the same in each round, so this return comes at the first target
                // to get this far, before any copy was added.
                norva_log_error() << name << ": unknown caption class" << norva_log_eol;
                return -1;
        }
        norva_log_debug() << name << found << norva_log_eol;
        // The copy takes the target's calibration; the source keeps its own.
        norva_ref_ptr<base_caption_item_class> copy(source->clone());
        if (!copy) {
            norva_log_error() << name << ": could not copy caption" << norva_log_eol;
            return -1;
        }
        copy->set_scale(static_cast<float>(px), static_cast<float>(py), units, precision);
        if (uncalculated) copy->set_needs_calculation(1);
        if (!target->get_markup_list()) target->set_markup_list(new caption_class);
        target->get_markup_list()->add_a_caption(copy, -1);
        if (record == 1) {
            target->set_markup_changed(1);
            // The undo call is given only the image, not the caption, so the copy has to be in the
            // list before it runs.
            if (undo_for_new_caption(target) != 0) {
                norva_log_error() << name << ": could not store caption item for undo " << norva_log_eol;
                return -1;
            }
        }
    }
    reset_markup_state();
    return 0;
}

// Unlike apply_current_caption_to_series this makes no clone: the caller's own spline object is
// what goes to add_a_caption.
int display_markup_class::apply_current_spline_caption_to_image(const image_tree_ref& image,
                                                                const norva_ref_ptr<caption_spline_class>& spline) {
    static const char name[] = "display_markup_class::apply_current_spline_caption_to_image";
    if (!image || !spline) {
        norva_log_error() << name << ": image or spline NULL" << norva_log_eol;
        return -1;
    }
    // An image with smooth rotation on gets no spline, and the result is 0 all the same, so the
    // caller can't tell this case from a spline that was added.
    if (image->get_smooth_rotation_on()) return 0;
    if (!image->get_markup_list()) image->set_markup_list(new caption_class);
    spline->set_needs_calculation(1);
    image->get_markup_list()->add_a_caption(spline, -1);
    image->set_markup_changed(1);
    record_markup_wizard_step(spline, MARKUP_STEP_FREEFORM);
    if (undo_for_new_caption(image) != 0) {
        norva_log_error() << name << ": could not store caption item for undo " << norva_log_eol;
        return -1;
    }
    return 0;
}

// Works out the volume of a stack as the sum of area times thickness over its closed contours.
// images[i] and splines[i] belong together, and neighbours in the vectors must be neighbours in
// space. The thickness, contribution and total left on the splines are what set_spline_volumes
// starts from later. The first argument is not used.
int display_markup_class::calculate_spline_volume(int32_t, const std::vector<image_tree_ref>& images,
                                                  const std::vector<norva_ref_ptr<caption_spline_class>>& splines) {
    static const char name[] = "display_markup_class::calculate_spline_volume";
    const size_t n = images.size();
    // Unequal lists would pair a contour with another slice's spacing.
    if (n == 0 || splines.size() != n) {
        norva_log_error() << name << ": " << n << " images and " << splines.size()
                          << " splines: cannot calculate volume" << norva_log_eol;
        return -1;
    }
    for (size_t i = 0; i < n; ++i) {
        if (!images[i] || !splines[i]) {
            norva_log_error() << name << ": image or spline " << i << " NULL" << norva_log_eol;
            return -1;
        }
    }
    // A single slice has no neighbour to measure a distance to, so -1 is stored in place of all
    // three values; this counts as success.
    if (n == 1) {
        splines[0]->set_volume(-1.0f);
        splines[0]->vol_contrib = -1.0f;
        splines[0]->thickness = -1.0f;
        norva_log_debug() << name << ": could not set_volume for spline, only one slice" << norva_log_eol;
        return 0;
    }
    // The calibrations first, so that a failure leaves every spline as it was.
    struct slice {
        double px, py;
        int32_t units, precision;
    };
    std::vector<slice> scales(n);
    for (size_t i = 0; i < n; ++i) {
        int32_t source = 0;
        if (get_image_calibration(scales[i].px, scales[i].py, scales[i].units, scales[i].precision, source, images[i],
                                  owner_name) != 0) {
            norva_log_error() << name << ": could not get_calibration" << norva_log_eol;
            return -1;
        }
    }
    // Thickness of each slice in calibration units. Each gap is shared in halves by the two slices
    // beside it: positions at 0, 4 and 10 mm with unit code 1 give halves of 2 and 3, so t is 2,
    // 5, 3 after the loop and 4, 5, 6 once the ends are doubled.
    std::vector<double> t(n, 0.0);
    bool stopped = false;
    triplet_class previous;
    for (size_t i = 0; i < n && !stopped; ++i) {
        norva_ref_ptr<image_plane_class> plane;
        triplet_class position;
        if (images[i]->get_image_plane_class(plane) != 0 || !plane) {
            norva_log_error() << name << ": could not get image plane class" << norva_log_eol;
            stopped = true;
            break;
        }
        if (plane->get_geometry(position) != 0) {
            norva_log_error() << name << ": could not get_image_position_patient" << norva_log_eol;
            stopped = true;
            break;
        }
        const double f = millimetres_per_unit(scales[i].units);
        if (f == 0.0) {
            norva_log_error() << name << ": could not get_calibration, can't calculate volume" << norva_log_eol;
            stopped = true;
            break;
        }
        if (i > 0) {
            // The straight-line distance between the two positions is taken, so the stack may run
            // in any direction, not just along z.
            const double dx = position.x - previous.x, dy = position.y - previous.y, dz = position.z - previous.z;
            // Dividing by f turns millimetres into the calibration unit: slices 10 mm apart and
            // calibrated in centimetres are 1.0 apart, and h is 0.5.
            const double h = 0.5 * std::sqrt(dx * dx + dy * dy + dz * dz) / f;
            t[i] = h;
            t[i - 1] += h;
        }
        previous = position;
        // Each contour gets the scale of its own slice in this pass, ahead of the get_area calls
        // in the pass below.
        splines[i]->set_scale(static_cast<float>(scales[i].px), static_cast<float>(scales[i].py), scales[i].units,
                              scales[i].precision);
    }
    double volume = 0.0;
    if (!stopped) {
        // An end slice counts the whole distance to its one neighbour.
        t[0] *= 2.0;
        t[n - 1] *= 2.0;
        for (size_t i = 0; i < n; ++i) {
            // An open contour adds nothing to the total, yet the last loop still gives it a
            // thickness and the volume of the whole stack.
            if (!splines[i]->closed) {
                norva_log_debug() << name << ": spline is not closed, not calculating statistics" << norva_log_eol;
                continue;
            }
            float area = 0;
            splines[i]->get_area(area);
            // Kept so that set_spline_volumes can take this slice's old share out of the total
            // after an edit. With area 4 and thickness 5 the share is 20, and three such slices
            // make a volume of 60.
            splines[i]->vol_contrib = static_cast<float>(area * t[i]);
            volume += area * t[i];
        }
    }
    for (size_t i = 0; i < n; ++i) {
        // Every spline receives the total of the stack, not its own share, so the total can be
        // read from whichever contour is at hand.
        splines[i]->set_volume(static_cast<float>(volume));
        if (volume < 0) {
            splines[i]->thickness = -1.0f;
            splines[i]->vol_contrib = -1.0f;
        } else {
            splines[i]->thickness = static_cast<float>(t[i]);
        }
    }
    return 0;
}

// Corrects the total after one contour was edited or erased, without asking the other slices for
// their areas: the old share goes out, the new one comes in, and the result is handed to the
// splines of the same group throughout the series.
int display_markup_class::set_spline_volumes(const image_tree_ref& image,
                                             const norva_ref_ptr<caption_spline_class>& spline, int32_t erased) {
    static const char name[] = "set_spline_volumes";
    if (!image || !spline) {
        norva_log_error() << name << ": image or spline NULL" << norva_log_eol;
        return -1;
    }
    float area = 0, thickness = 0, volume = 0, old = 0;
    spline->get_area(area);
    // A spline that can't supply its thickness, volume or contribution has no total to correct.
    // Each of these three exits therefore returns 0 and changes nothing.
    if (spline->get_thickness(thickness) != 0) {
        norva_log_debug() << name << ": could not get_thickness" << norva_log_eol;
        return 0;
    }
    if (spline->get_volume(volume) != 0) {
        norva_log_debug() << name << ": could not get_volume" << norva_log_eol;
        return 0;
    }
    if (spline->get_vol_contrib(old) != 0) {
        norva_log_debug() << name << ": could not get_volume_contribution" << norva_log_eol;
        return 0;
    }
    const float contribution = erased == 1 ? 0.0f : area * thickness;
    // The new share replaces the old one on the spline, so that the next edit subtracts the right
    // number; old was read above, before this line overwrites it.
    spline->vol_contrib = contribution;
    // With a volume of 60, an old share of 20, and a new area of 6 at thickness 5, this is 30 + 40
    // = 70. Erasing the contour instead gives 0 + 40 = 40.
    const float total = contribution + (volume - old);
    base_tree_ref parent;
    if (image->get_parent(parent) != 0 || !parent) {
        norva_log_error() << name << ": could not get parent of image tree" << norva_log_eol;
        return -1;
    }
    // The other slices are reached through the image's parent, and the cast gives null when that
    // parent is not a series.
    series_tree_class* series = dynamic_cast<series_tree_class*>(parent.get());
    if (!series) {
        norva_log_error() << name << ": could not get parent of image tree" << norva_log_eol;
        return -1;
    }
    image_tree_ref each;
    if (series->get_first_image(each) != 0) each.release();
    while (each) {
        const norva_ref_ptr<caption_class> list = each->get_markup_list();
        const int32_t count = list ? list->get_number_of_captions() : 0;
        for (int32_t c = 0; c < count; ++c) {
            norva_ref_ptr<base_caption_item_class> item;
            if (list->get_caption(c, item) != 0 || !item) {
                norva_log_error() << name << ": could not get caption " << c << norva_log_eol;
                return -1;
            }
            if (item->get_caption_type() != CAPTION_TYPE_SPLINE) continue;
            caption_spline_class& other = static_cast<caption_spline_class&>(*item);
            // Splines with another group number keep their totals, so several stacks can stand in
            // one series.
            if (other.get_group_num() == spline->get_group_num()) other.set_volume(total);
        }
        image_tree_ref next;
        if (series->get_next_image(each, next) != 0) next.release();
        each = next;
    }
    // The new totals are stored by now; with no selected cell or no canvas only the redrawing is
    // left out.
    if (selected_widget_image && canvas) refresh_image_captions(1);
    return 0;
}
