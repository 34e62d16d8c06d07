// The region tools of the engine: the freeform outline, the rectangle (also
// the collimation rectangle, which is not measured) and the ellipse, with
// their statistics on the image's full-size frame.
#include <cmath>

#include "base/norva_log.h"
#include "display/canvas/canvas_widget_functions.h"
#include "markup/captions/roi_statistics.h"
#include "tools/markup/display_markup.h"

namespace {
// The message parts that begin with a colon are streamed directly after the method's name, so they
// carry their own separator. The first one is no log line of its own but an argument for
// same_cell_or_log.
const char k_this_draw[] = "this draw";
const char k_no_data[] = ": pixel info, presentation, or image data NULL";
const char k_no_freeform[] = ": we don't have a freeform roi object set";
}  // namespace

// Shared last step of the three tools: it turns a record's raw mean and deviation into what the
// caption shows. Callers set their own valid flag beforehand, since nothing here checks that any
// pixel was counted.
void display_markup_class::take_region_result(caption_region_item_class& item, int32_t value_kind, int32_t excluded,
                                              float mean, float deviation) {
    norva_string_class label(roi_value_kind_text(value_kind));
    // Optical density arrives in thousandths, so a mean of 1250 with a deviation of 40 is shown as
    // 1.25 and 0.04. Both must be scaled together or the deviation would no longer match its mean.
    if (value_kind == ROI_VALUE_OPTICAL_DENSITY) {
        mean *= 0.001f;
        deviation *= 0.001f;
    }
    // The star after the unit tells the reader that some pixels of the region were left out of the
    // figures.
    if (excluded) label += '*';
    item.set_units(label);
    item.set_statistics(mean, deviation, 1);
}

// --- freeform ------------------------------------------------------------------------

int display_markup_class::get_freeform_point_count() const {
    // The count includes the trailing end that follows the pointer, so it is already 2 after the
    // first click. Without an outline it is 0.
    return freeform_item ? freeform_item->get_point_count() : 0;
}

// The first click starts an outline and every later click adds a corner; no click ends it, that is
// left to accept_freeform. The result is -1 on failure, and 0 also when a click is merely ignored,
// so 0 does not prove that a point was added.
int display_markup_class::perform_freeform_select(int32_t screen, int32_t x, int32_t y, widget_image_ref cell,
                                                  int32_t screen_format, ip_image_server_class* server,
                                                  float magnification, int32_t measure) {
    static const char name[] = "display_markup_class::perform_freeform_select";
    magnification_level = magnification;
    if (!freeform_in_progress) {
        freeform_completed = 0;
        if (create_image_objects(cell, screen_format) != 0) {
            norva_log_error() << name << ": could not create image objects" << norva_log_eol;
            return -1;
        }
        if (measure == 1) {
            // Remembered in a member because perform_freeform_motion gets no measure argument and
            // has to know whether to show statistics.
            freeform_measurement = 1;
            if (get_image_data(server) != 0) {
                norva_log_error() << name << ": could not get image data" << norva_log_eol;
                return -1;
            }
        } else {
            freeform_measurement = 0;
        }
        freeform_in_progress = 1;
        int32_t px = 0, py = 0;
        if (prepare_image_for_draw(screen, x, y, px, py) != 0) {
            norva_log_error() << name << ": could not prepare image for draw" << norva_log_eol;
            return -1;
        }
        norva_log_debug() << name << ": original image selected coordinates: x " << px << " y " << py << norva_log_eol;
        freeform_item = new caption_freeform_class;
        freeform_item->set_owner(owner_name);
        // The start goes in twice: the first copy stays, the second is the trailing end that each
        // motion removes and replaces. A click at pixel (10,20) gives (10,20),(10,20), and moving
        // to (15,20) makes it (10,20),(15,20). With a single copy the first motion would take away
        // the start itself.
        freeform_item->add_point(px, py);
        freeform_item->add_point(px, py);
        give_calibration(*freeform_item);
        return show_new_item(name, freeform_item);
    }
    if (!same_cell_or_log(name, cell, k_this_draw)) return 0;
    if (!freeform_item) {
        norva_log_error() << name << k_no_freeform << norva_log_eol;
        return -1;
    }
    // Counted before the swap, because replace_last_item needs the number of overlay items. The
    // outline being drawn is taken to be the last of them, so a count below 1 means that it is not
    // on the canvas.
    const int32_t n = count_markup_overlay_items(canvas.get());
    if (n < 1) {
        norva_log_error() << name << ": Hey, we should have at least 1 item at this point" << norva_log_eol;
        return -1;
    }
    int32_t px = 0, py = 0;
    canvas_pixel(x, y, px, py);
    int32_t acceptable = 0;
    // The last argument is 0 for a corner of an open outline; accept_freeform passes 1 when it
    // tests the closing point.
    if (freeform_item->determine_acceptable_end_point(px, py, acceptable, 0) != 0) {
        norva_log_error() << name << ": could not determine acceptable end point" << norva_log_eol;
        return -1;
    }
    // A refused point is not an error for the caller: the outline stays as it was, drawing goes
    // on, and the user can click elsewhere.
    if (!acceptable) {
        norva_log_error() << name << ": end point not acceptable " << norva_log_eol;
        return 0;
    }
    std::vector<caption_point_f> points;
    if (freeform_item->get_all_points(points) != 0) {
        norva_log_error() << name << ": error getting all points for freeform roi" << norva_log_eol;
        return -1;
    }
    // A fresh caption is built from the old points, so owner and calibration have to be given
    // again; without the calibration it would measure in pixels. The click becomes the end that
    // the next motion takes off.
    norva_ref_ptr<caption_freeform_class> item(new caption_freeform_class);
    item->set_owner(owner_name);
    item->add_points_and_point(points, px, py);
    give_calibration(*item);
    freeform_item = item;
    return replace_last_item(name, item, n, ": can't replace with caption ");
}

// Redraws the outline with its trailing end at the pointer. The corners already clicked are not
// touched, and no pixel is measured until accept_freeform.
int display_markup_class::perform_freeform_motion(int32_t, int32_t x, int32_t y, widget_image_ref cell) {
    static const char name[] = "display_markup_class::perform_freeform_motion";
    int32_t n = 0;
    // Only a result of 1 means go on; anything else is already this method's return value. The
    // call also fills n, the item count that motion_replace needs below.
    const int go = motion_checks(name, cell, freeform_item.get() != nullptr, k_no_freeform, n);
    if (go != 1) return go;
    // The old end comes off before the cloning, so that the clone holds just the fixed corners and
    // takes the pointer's pixel as its new end. With three points, the count goes to two here and
    // back to three in the clone. In the other order every motion would leave a point behind.
    freeform_item->remove_last_point();
    int32_t px = 0, py = 0;
    canvas_pixel(x, y, px, py);
    norva_log_debug() << name << ": end [x,y] [" << px << "," << py << "]" << norva_log_eol;
    norva_ref_ptr<caption_freeform_class> item(static_cast<caption_freeform_class*>(freeform_item->clone()));
    item->add_point(px, py);
    // A mean of 0 with a deviation of -1 stands for no result. A real deviation cannot be
    // negative, so the mark cannot be mistaken for a measurement.
    item->set_statistics(0, -1.0f, 1);
    item->set_show_statistics(freeform_measurement == 1 ? 1 : 0);
    if (freeform_measurement != 1) {
        norva_log_info() << name << ": display freeform without data " << norva_log_eol;
    } else if (!have_pixel_data()) {
        norva_log_info() << name << k_no_data << norva_log_eol;
    } else {
        // No statistics while dragging: the label the image's values will
        // have, and the mark of none yet.
        const int32_t kind = roi_value_kind(presentation_copy.get(), ct_flag());
        item->set_units(roi_value_kind_text(kind));
        // The mark gets the same factor of 0.001 that take_region_result applies to optical
        // density, so -1 becomes -0.001.
        item->set_statistics(0, kind == ROI_VALUE_OPTICAL_DENSITY ? -0.001f : -1.0f, 1);
    }
    freeform_item = item;
    return motion_replace(name, item, n);
}

// Takes the newest point off the outline and puts a rebuilt caption in its place on the canvas. It
// needs both a current outline and the selected image's caption list.
int display_markup_class::remove_last_point() {
    static const char name[] = "display_markup_class::remove_last_point";
    if (!freeform_item) {
        norva_log_error() << name << k_no_freeform << norva_log_eol;
        return -1;
    }
    if (!selected_image || !selected_image->get_markup_list()) {
        norva_log_error() << name << ": markup caption list is NULL" << norva_log_eol;
        return -1;
    }
    const int32_t n = count_markup_overlay_items(canvas.get());
    freeform_item->remove_last_point();
    std::vector<caption_point_f> points;
    if (freeform_item->get_all_points(points) != 0) {
        norva_log_error() << name << ": error getting all points for freeform roi" << norva_log_eol;
        return -1;
    }
    // Rebuilt without a calibration: it measures in pixels until the next
    // click rebuilds it.
    norva_ref_ptr<caption_freeform_class> item(new caption_freeform_class);
    item->set_owner(owner_name);
    item->set_all_points(points);
    freeform_item = item;
    return replace_last_item(name, item, n);
}

// Closes the outline, measures it, swaps it in on the canvas and commits it. Too few points or a
// refused closing line give 0 and leave the outline open for more clicks; -1 is for a missing
// outline or a failed swap, and otherwise the commit's result is returned.
int display_markup_class::accept_freeform() {
    static const char name[] = "display_markup_class::accept_freeform";
    if (!freeform_item) {
        norva_log_error() << name << k_no_freeform << norva_log_eol;
        return -1;
    }
    // The trailing end counts here too, so four points are the least that is accepted.
    if (freeform_item->get_point_count() <= 3) {
        norva_log_info() << name << ": insufficient points to create polygon" << norva_log_eol;
        return 0;
    }
    // The last point is saved before the closing test so that a refusal can restore it: that
    // branch removes whatever point is then last and adds the saved one again.
    float lx = 0, ly = 0, fx = 0, fy = 0;
    freeform_item->get_last_point(lx, ly);
    freeform_item->get_first_point(fx, fy);
    int32_t acceptable = 0;
    if (freeform_item->determine_acceptable_end_point(fx, fy, acceptable, 1) != 0 || !acceptable) {
        norva_log_error() << name << ": connecting point unacceptable" << norva_log_eol;
        freeform_item->remove_last_point();
        freeform_item->add_point(lx, ly);
        return 0;
    }
    // Closing comes before the clone and the copying of the points, so the caption, the measured
    // record and the committed item all have the same closed outline.
    freeform_item->close_outline();
    const int32_t n = count_markup_overlay_items(canvas.get());
    norva_ref_ptr<caption_freeform_class> item(static_cast<caption_freeform_class*>(freeform_item->clone()));
    freeform_item = item;
    // One by one is the fallback pixel size, should the caption not supply its own.
    float xs = 1, ys = 1;
    item->get_pixel_size(xs, ys);
    norva_ref_ptr<freeform_roi_info_class> record(new freeform_roi_info_class(xs, ys));
    std::vector<caption_point_f> points;
    item->get_all_points(points);
    record->set_points(points);
    // Set ahead of the calculation, so that every path without a result leaves the mark of none on
    // the caption.
    item->set_statistics(0, -1.0f, 1);
    if (have_pixel_data()) {
        // An error code alone does not discard the result: it is only given up when no pixel was
        // counted either. A failed call that still counted 12 pixels has its figures shown.
        if (record->calculate_freeform_roi(ct_flag(), presentation_copy.get(), pixel_layout.get(), pixel_data.get(),
                                           data_mode) != 0 &&
            record->pixel_count < 1) {
            norva_log_error() << name << ": cannot calculate region of interest information" << norva_log_eol;
        } else {
            // The calculation has run, even if it found no pixel. In that case the caption is
            // marked as calculated but not valid, and keeps the mark of none.
            item->set_uncalculated(0);
            if (record->pixel_count < 1) {
                item->set_statistics_valid(0);
            } else {
                item->set_statistics_valid(1);
                take_region_result(*item, record->value_kind, record->excluded, record->average, record->deviation);
            }
        }
    } else {
        norva_log_info() << name << k_no_data << norva_log_eol;
    }
    // The measured clone has to be on the canvas before it is committed; if the swap fails,
    // nothing is committed.
    if (replace_last_item(name, item, n) != 0) return -1;
    return commit(name, item, MARKUP_STEP_FREEFORM, 1, 1);
}

// --- rectangle -----------------------------------------------------------------------

int display_markup_class::rectangle_region_step(const char* name, caption_rectangle_class& item, int32_t measure,
                                                int32_t in_motion) {
    // Measures one rectangle for both the dragging and the finishing click. Only unreadable
    // corners or rotation give -1. Missing image data or a failed calculation gives 0 with no
    // figures on the caption, so that drawing can continue without statistics.
    float xs = 1, ys = 1;
    item.get_pixel_size(xs, ys);
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0, rotation = 0;
    // Checked before the record is built from the same item, so a caption without both corners or
    // a rotation never reaches the calculation.
    if (item.get_point(0, x0, y0) != 0 || item.get_point(1, x1, y1) != 0) {
        norva_log_error() << name << ": error getting points for rectangle roi" << norva_log_eol;
        return -1;
    }
    if (item.get_rotation(rotation) != 0) {
        norva_log_error() << name << ": error getting angle for rectangle roi" << norva_log_eol;
        return -1;
    }
    // The record turns the rotation the other way on a mirrored layout, as
    // the image's own recalculation does.
    norva_ref_ptr<rectangle_roi_info_class> record(new rectangle_roi_info_class(item, xs, ys, pixel_layout.get()));
    item.set_statistics(0, -1.0f, 0);
    if (in_motion) {
        // While dragging, the caption is new on each motion and needs its region flag set again;
        // the finishing click works on an item that is already set up, and comes here only with
        // measure 1.
        item.set_region_flag(measure);
        if (measure == 0) {
            norva_log_info() << name << ": display rectangle without data " << norva_log_eol;
            return 0;
        }
    }
    if (!have_pixel_data()) {
        norva_log_info() << name << k_no_data << norva_log_eol;
        return 0;
    }
    if (record->calculate_rectangle_roi(ct_flag(), presentation_copy.get(), pixel_layout.get(), pixel_data.get(),
                                        data_mode) != 0) {
        norva_log_error() << name << ": cannot calculate region of interest information" << norva_log_eol;
        return 0;
    }
    const int32_t valid = record->pixel_count > 0 ? 1 : 0;
    item.set_statistics_valid(valid);
    // With no pixel counted, a rectangle being dragged keeps the mark of none. On the finishing
    // click the label and the record's values are stored all the same, with the valid flag at 0.
    if (!valid && in_motion) return 0;
    take_region_result(item, record->value_kind, record->excluded, record->average, record->deviation);
    return 0;
}

// Two clicks make a rectangle: the first sets the fixed corner, the second finishes. The second
// click's position is not read, so the opposite corner is the one from the last motion. Only a
// measure of 1 brings statistics; otherwise it is a collimation rectangle.
int display_markup_class::perform_rectangle_select(int32_t screen, int32_t x, int32_t y, widget_image_ref cell,
                                                   int32_t screen_format, ip_image_server_class* server,
                                                   float magnification, int32_t measure) {
    static const char name[] = "display_markup_class::perform_rectangle_select";
    magnification_level = magnification;
    if (!rectangle_in_progress) {
        if (create_image_objects(cell, screen_format) != 0) {
            norva_log_error() << name << ": could not create image objects" << norva_log_eol;
            return -1;
        }
        // The pixels are fetched only for a measured rectangle. This comes before the in-progress
        // flag is set, so after a failure the next click starts afresh.
        if (measure == 1 && get_image_data(server) != 0) {
            norva_log_error() << name << ": could not get image data" << norva_log_eol;
            return -1;
        }
        rectangle_in_progress = 1;
        rectangle_completed = 0;
        int32_t px = 0, py = 0;
        if (prepare_image_for_draw(screen, x, y, px, py) != 0) {
            norva_log_error() << name << ": could not prepare image for draw" << norva_log_eol;
            return -1;
        }
        norva_log_debug() << name << ": original image selected coordinates: x " << px << " y " << py << norva_log_eol;
        rectangle_item = new caption_rectangle_class;
        rectangle_item->set_owner(owner_name);
        rectangle_item->set_region_flag(measure);
        rectangle_item->set_statistics_valid(0);
        // Both corners begin on the clicked pixel. Corner 0 is the anchor that the motion reads
        // back, corner 1 is the one that moves.
        rectangle_item->set_points(px, py, px, py);
        rectangle_item->set_rotation(0);
        give_calibration(*rectangle_item);
        return show_new_item(name, rectangle_item);
    }
    if (!same_cell_or_log(name, cell, k_this_draw)) return 0;
    // Each failure in this block returns before the flags below change, so the rectangle stays in
    // progress and the finishing click can be repeated.
    if (measure == 1) {
        if (!rectangle_item) {
            norva_log_error() << name << ": we don't have a rectangle object set" << norva_log_eol;
            return -1;
        }
        if (rectangle_region_step(name, *rectangle_item, measure, 0) != 0) return -1;
        const int32_t n = count_markup_overlay_items(canvas.get());
        if (n < 1) {
            norva_log_error() << name << ": Hey, we should have at least 1 item at this point" << norva_log_eol;
            return -1;
        }
        if (replace_last_item(name, rectangle_item, n) != 0) return -1;
    }
    rectangle_in_progress = 0;
    rectangle_completed = 1;
    // A collimation rectangle is the mode's to use: no change mark, step or
    // undo entry.
    return commit(name, rectangle_item, measure == 1 ? MARKUP_STEP_RECTANGLE : 0, measure == 1, measure == 1);
}

// Builds a new rectangle from the anchor to the pointer on every motion. Unlike the freeform, it
// is measured while it is dragged, so the figures follow the pointer.
int display_markup_class::perform_rectangle_motion(int32_t, int32_t x, int32_t y, widget_image_ref cell,
                                                   int32_t measure) {
    static const char name[] = "display_markup_class::perform_rectangle_motion";
    int32_t n = 0;
    const int go = motion_checks(name, cell, rectangle_item.get() != nullptr, ": we don't have a rectangle object set", n);
    if (go != 1) return go;
    float sx = 0, sy = 0;
    if (rectangle_item->get_point(0, sx, sy) != 0) {
        norva_log_error() << name << ": error getting start point for rectangle" << norva_log_eol;
        return -1;
    }
    norva_log_debug() << name << ": start [x,y] [" << sx << "," << sy << "]" << norva_log_eol;
    norva_log_debug() << name << ": pos [x,y] [" << x << "," << y << "]" << norva_log_eol;
    int32_t ex = 0, ey = 0;
    canvas_pixel(x, y, ex, ey);
    norva_log_debug() << name << ": end [x,y] [" << ex << "," << ey << "]" << norva_log_eol;
    norva_ref_ptr<caption_rectangle_class> item(new caption_rectangle_class);
    item->set_owner(owner_name);
    // The corners go in as they come, without sorting: from an anchor of (100,50), a drag up and
    // left to (80,40) passes a second corner smaller than the first.
    item->set_points(sx, sy, ex, ey);
    item->set_rotation(0);
    give_calibration(*item);
    // Done before the new rectangle becomes the current one, so on failure the previous rectangle
    // remains both current and on the canvas.
    if (rectangle_region_step(name, *item, measure, 1) != 0) return -1;
    rectangle_item = item;
    return motion_replace(name, item, n);
}

// --- ellipse -------------------------------------------------------------------------

int display_markup_class::ellipse_region_step(const char* name, caption_ellipse_class& item, int32_t measure) {
    // Measures the ellipse for both motion and finishing click. It returns 0 on every path and
    // shows trouble only in the log and on the caption, which is why the callers do not look at
    // the result.
    float xs = 1, ys = 1;
    item.get_pixel_size(xs, ys);
    norva_ref_ptr<roi_info_class> record(new roi_info_class(item, xs, ys));
    // Resets the figures first, so that none of the early returns below leaves statistics of an
    // earlier shape on the caption.
    item.set_statistics(0, -1.0f, 0);
    item.set_show_statistics(measure == 1 ? 1 : 0);
    if (measure != 1) {
        norva_log_info() << name << ": display ellipse without data " << norva_log_eol;
        return 0;
    }
    if (!have_pixel_data()) {
        norva_log_info() << name << k_no_data << norva_log_eol;
        return 0;
    }
    if (record->calculate_roi(ct_flag(), presentation_copy.get(), pixel_layout.get(), pixel_data.get(), 1,
                              data_mode) != 0) {
        norva_log_error() << name << ": cannot calculate region of interest information" << norva_log_eol;
        return 0;
    }
    if (record->pixel_count < 1) {
        item.set_statistics_flag(0);
        return 0;
    }
    item.set_statistics_flag(1);
    // Measured from the pixels: the area, perimeter and pixel count show
    // beside the mean and deviation, as the caption's own calculation has it.
    item.set_show_region_lines(1);
    take_region_result(item, record->value_kind, record->pixels_left_out, record->average, record->deviation);
    return 0;
}

// Three clicks make an ellipse: the first sets the centre, the second fixes point 1, and the third
// finishes and measures. Only the first click's position is read; the later ones keep what the
// last motion drew.
int display_markup_class::perform_ellipse_select(int32_t screen, int32_t x, int32_t y, widget_image_ref cell,
                                                 int32_t screen_format, ip_image_server_class* server,
                                                 float magnification, int32_t measure) {
    static const char name[] = "display_markup_class::perform_ellipse_select";
    magnification_level = magnification;
    if (!ellipse_in_progress) {
        ellipse_completed = 0;
        if (create_image_objects(cell, screen_format) != 0) {
            norva_log_error() << name << ": could not create image objects" << norva_log_eol;
            return -1;
        }
        if (measure == 1) {
            // Kept for perform_ellipse_motion, which has no measure argument. The finishing click
            // goes by its own argument instead.
            ellipse_measurement = 1;
            if (get_image_data(server) != 0) {
                norva_log_error() << name << ": could not get image data" << norva_log_eol;
                return -1;
            }
        } else {
            ellipse_measurement = 0;
        }
        ellipse_in_progress = 1;
        int32_t px = 0, py = 0;
        if (prepare_image_for_draw(screen, x, y, px, py) != 0) {
            norva_log_error() << name << ": could not prepare image for draw" << norva_log_eol;
            return -1;
        }
        // At stage 1 the click keeps the ellipse there is and only asks for a redraw; at any other
        // stage it begins a new one at stage 0.
        if (ellipse_stage != 1) {
            ellipse_last_x = px;
            ellipse_last_y = py;
            ellipse_stage = 0;
            ellipse_item = new caption_ellipse_class;
            ellipse_item->set_owner(owner_name);
            // All three points start on the clicked pixel. Point 0 is the centre, and points 1 and
            // 2 are moved by the motion.
            ellipse_item->set_points(px, py, px, py, px, py);
            give_calibration(*ellipse_item);
            return show_new_item(name, ellipse_item);
        }
        force_widget_redraw(canvas.get());
        return 0;
    }
    if (!same_cell_or_log(name, cell, k_this_draw)) return 0;
    if (!ellipse_item) {
        norva_log_error() << name << ": we don't have a ellipse object set" << norva_log_eol;
        return -1;
    }
    // The second click only advances the stage. From then on the motion leaves point 1 alone and
    // moves point 2.
    if (ellipse_stage != 1) {
        ellipse_stage = 1;
        return 0;
    }
    ellipse_in_progress = 0;
    ellipse_completed = 1;
    // The points are made consistent before measuring, so that the figures belong to the shape
    // that is committed.
    ellipse_item->fix_point_consistency();
    ellipse_region_step(name, *ellipse_item, measure);
    return commit(name, ellipse_item, MARKUP_STEP_ELLIPSE, 1, 1);
}

// Works on a clone, so the centre and, at stage 1, the already fixed point 1 carry over from the
// current ellipse. The statistics are taken anew on each motion if the draw is a measured one.
int display_markup_class::perform_ellipse_motion(int32_t, int32_t x, int32_t y, widget_image_ref cell) {
    static const char name[] = "display_markup_class::perform_ellipse_motion";
    int32_t n = 0;
    const int go = motion_checks(name, cell, ellipse_item.get() != nullptr, ": we don't have a ellipse object set", n);
    if (go != 1) return go;
    float cx = 0, cy = 0;
    uint8_t final_flag = 0;
    if (ellipse_item->get_point(0, cx, cy, final_flag) != 0) {
        norva_log_error() << name << ": error getting center point for ellipse" << norva_log_eol;
        return -1;
    }
    int32_t mx = 0, my = 0;
    canvas_pixel(x, y, mx, my);
    norva_ref_ptr<caption_ellipse_class> item(static_cast<caption_ellipse_class*>(ellipse_item->clone()));
    // With the centre at (50,50) and the pointer at (70,50), stage 0 puts points 1 and 2 both on
    // (70,50). After the second click, moving to (50,60) changes point 2 alone and point 1 stays
    // at (70,50), before the consistency step adjusts them.
    if (ellipse_stage == 0) {
        item->set_point(1, mx, my, 0);
        item->set_point(2, mx, my, 0);
    } else if (ellipse_stage == 1) {
        item->set_point(2, mx, my, 0);
    }
    item->fix_point_consistency();
    ellipse_region_step(name, *item, ellipse_measurement);
    ellipse_last_x = mx;
    ellipse_last_y = my;
    // A check on the caption's own bookkeeping: once the points are consistent, point 2 should be
    // reported as final. Either failure is only logged, and the ellipse is still shown.
    if (ellipse_stage == 1) {
        item->fix_point_consistency();
        float px = 0, py = 0;
        if (item->get_point(2, px, py, final_flag) != 0) {
            norva_log_error() << name << ": can't get point " << 2 << " of the ellipse" << norva_log_eol;
        } else if (!final_flag) {
            norva_log_error() << name << ": coding error.  Queried point should now be final" << norva_log_eol;
        }
    }
    ellipse_item = item;
    return motion_replace(name, item, n);
}
