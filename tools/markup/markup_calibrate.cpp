// The calibrate tool's caliper and the calibrations it makes: the user's of
// a modality and station, and the images' own.
#include <cmath>

#include "base/norva_decimal_list.h"
#include "base/norva_log.h"
#include "dicom/data/dicom_tags.h"
#include "display/canvas/canvas_widget_functions.h"
#include "study/calibrate_image_scale.h"
#include "study/study_tree.h"
#include "tools/markup/display_markup.h"

namespace {
const char k_this_draw[] = "this draw";

// Gives null when the image, its shared info or the header is missing, so callers need a single
// test before reading tags.
dicom_base_data_class* header_of(const image_tree_ref& image) {
    return image && image->get_shared_info() ? image->get_shared_info()->get_header() : nullptr;
}
}  // namespace

// Reads the ratio as vertical\horizontal, the order DICOM gives it: "2\1" yields vertical 2 and
// horizontal 1. A missing header or tag counts as 1:1 and succeeds. A text with fewer than two
// numbers, such as "1", returns -1 and leaves both outputs untouched.
int display_markup_class::pixel_aspect_ratio(const char* name, const image_tree_ref& image, double& vertical,
                                             double& horizontal) {
    norva_string_class text("1\\1");
    dicom_base_data_class* header = header_of(image);
    if (!header || header->get_string(DICOM_tag_pixel_aspect_ratio, text) != 0) {
        norva_log_error() << name << ": could not get pixel aspect ratio - assuming 1:1" << norva_log_eol;
        // Set again because a failed get_string may have left something else in the text.
        text = "1\\1";
    }
    double values[2] = {0, 0};
    int32_t count = 0;
    norva_split_decimal_string(text, 2, values, count);
    if (count < 2) {
        norva_log_error() << name << ": pixel_spacing doesn't have the required 2 values" << norva_log_eol;
        return -1;
    }
    // A part that is no length at all would make every measurement nothing
    // or infinite: such a ratio counts as missing.
    if (!(values[0] > 0) || !(values[1] > 0) || !std::isfinite(values[0]) || !std::isfinite(values[1])) {
        norva_log_error() << name << ": pixel aspect ratio " << text << " is not two lengths - assuming 1:1"
                          << norva_log_eol;
        // Both parts are replaced together, so "0\1" becomes 1:1 instead of keeping its one usable
        // half. The tests above are written as !(value > 0) because that form also catches a NaN,
        // which value <= 0 would let through.
        values[0] = values[1] = 1.0;
    }
    vertical = values[0];
    horizontal = values[1];
    return 0;
}

// Builds the two strings that accept_calibrate_text uses as part of the key for a stored
// calibration, so a change to this clean-up would make the same equipment give a different key.
// Both come back empty when the image has no header.
void display_markup_class::modality_and_station(const image_tree_ref& image, norva_string_class& modality,
                                                norva_string_class& station) {
    norva_string_class read;
    modality = "";
    station = "";
    dicom_base_data_class* header = header_of(image);
    if (!header) return;
    header->get_string(DICOM_tag_modality, read);
    header->get_string(DICOM_tag_station_name, station);
    // Blanks are dropped wherever they stand and the rest is put in upper case, so "c r " becomes
    // "CR". The station name loses only its trailing blanks and keeps its case.
    for (const char* p = read.c_str(); p && *p; ++p)
        if (*p != ' ') modality += *p;
    modality.to_upper();
    station.trim_trailing_blanks();
}

// One handler serves both clicks, and calibrate_in_progress tells them apart. The first click
// places a caliper of zero length, perform_calibrate_motion stretches it, and the second click
// gives it its scale, measures it and files it with the image's markup. The accept methods later
// work from the caliper_item left here.
int display_markup_class::perform_calibrate_select(int32_t screen, int32_t x, int32_t y, widget_image_ref cell,
                                                   int32_t screen_format, int32_t) {
    static const char name[] = "display_markup_class::perform_calibrate_select";
    if (!calibrate_in_progress) {
        if (create_image_objects(cell, screen_format) != 0) {
            norva_log_error() << name << ": could not create image objects" << norva_log_eol;
            return -1;
        }
        calibrate_in_progress = 1;
        calibration_measured = 0;
        int32_t px = 0, py = 0;
        if (prepare_image_for_draw(screen, x, y, px, py) != 0) {
            norva_log_error() << name << ": could not prepare image for draw" << norva_log_eol;
            return -1;
        }
        caliper_item = new caption_caliper_class;
        caliper_item->set_owner(owner_name);
        // Start and end are the same pixel. Motion reads point 0 back as the fixed end, so the
        // first click has to be stored here.
        caliper_item->set_points(px, py, px, py);
        if (show_new_item(name, caliper_item) != 0) return -1;
        if (canvas) force_widget_redraw(canvas.get());
        return 0;
    }
    if (!selected_image || !caliper_item) {
        norva_log_error() << name << ": no caliper drawn" << norva_log_eol;
        reset_markup_state();
        return -1;
    }
    norva_ref_ptr<image_plane_class> plane;
    if (selected_image->get_image_plane_class(plane) != 0) {
        norva_log_error() << name << ": could not get image plane class" << norva_log_eol;
        return -1;
    }
    double a = 1.0, b = 1.0;
    if (pixel_aspect_ratio(name, selected_image, a, b) != 0) return -1;
    // The scale is set at the end of the draw because each motion replaces the caliper with a new
    // one that has none. Horizontal goes first, as x, and vertical second, as y: a ratio of "2\1"
    // gives x 1 and y 2. LENGTH_UNITS_NONE marks the length as a count of pixels, not a real
    // measure, which the image calibration relies on.
    caliper_item->set_scale(static_cast<float>(b), static_cast<float>(a), LENGTH_UNITS_NONE, 6);
    // A click in another cell is not an error. It returns with calibrate_in_progress still set, so
    // the draw goes on until a click lands in the cell where it began.
    if (refs_differ(cell, selected_widget_image)) {
        norva_log_info() << name << ": clicked image was not the correct one for " << k_this_draw << norva_log_eol;
        return 0;
    }
    calibrate_in_progress = 0;
    calibration_measured = 1;
    int32_t units = 0;
    // Read after set_scale, so that the length takes the pixel shape into account.
    caliper_item->get_distance(calibration_distance, units);
    // An image without markup has no list yet, so one is made before the caliper is added.
    if (!selected_image->get_markup_list()) selected_image->set_markup_list(new caption_class);
    selected_image->get_markup_list()->add_a_caption(caliper_item, -1);
    return 0;
}

int display_markup_class::perform_calibrate_motion(int32_t, int32_t x, int32_t y, widget_image_ref cell) {
    static const char name[] = "display_markup_class::perform_calibrate_motion";
    int32_t n = 0;
    // Any answer but 1 ends the motion here and is handed back as the result. The n it fills is
    // passed on to replace_last_item.
    const int go = motion_checks(name, cell, caliper_item.get() != nullptr, ": we don't have a caliper object set", n);
    if (go != 1) return go;
    float sx = 0, sy = 0;
    if (caliper_item->get_point(0, sx, sy) != 0) {
        norva_log_error() << name << ": error getting start point for caliper" << norva_log_eol;
        return -1;
    }
    norva_log_debug() << name << ": start [x,y] [" << sx << "," << sy << "]" << norva_log_eol;
    norva_log_debug() << name << ": pos [x,y] [" << x << "," << y << "]" << norva_log_eol;
    int32_t ex = 0, ey = 0;
    canvas_pixel(x, y, ex, ey);
    norva_log_debug() << name << ": end [x,y] [" << ex << "," << ey << "]" << norva_log_eol;
    // Each motion builds a new caliper from the old start point and the current canvas pixel, and
    // does not alter the old one.
    norva_ref_ptr<caption_caliper_class> item(new caption_caliper_class);
    item->set_owner(owner_name);
    item->set_points(sx, sy, ex, ey);
    // The member must follow the replacement, since the next motion takes its start point from it
    // and the second click measures it.
    caliper_item = item;
    return replace_last_item(name, item, n);
}

// Saves the calibration under user, modality and station, where accept_user_image_calibrate_text
// attaches one to an image. The caliper goes to the store along with the entered distance and
// unit.
int display_markup_class::accept_calibrate_text(int32_t, int32_t unit, float distance) {
    static const char name[] = "display_markup_class::accept_calibrate_text";
    refresh_image_captions(0);
    if (!caliper_item) {
        norva_log_error() << name << ": caliper is NULL" << norva_log_eol;
        reset_markup_state();
        return -1;
    }
    norva_string_class compact, station;
    modality_and_station(selected_image, compact, station);
    // The controller's user id is preferred; owner_name stands in when there is no controller or
    // its id is empty.
    norva_string_class user = owner_name;
    if (image_controller_class* controller = the_image_controller())
        if (controller->get_user_id().length() > 0) user = controller->get_user_id();
    norva_ref_ptr<calibrate_image_scale_class> store;
    if (calibrate_image_scale_class::get_instance(store) != 0 || !store) {
        norva_log_error() << name << ": no calibration store" << norva_log_eol;
        return -1;
    }
    // The store's answer, so that a calibration that was not saved is not
    // taken for one that was.
    return store->set_user_calibration(user.c_str(), compact.c_str(), station.c_str(), *caliper_item, distance, unit)
               == 0
               ? 0
               : -1;
}

// Attaches a calibration to one image, which need not be the one the caliper was drawn on. The
// series and study overloads call this for each image they reach, so one caliper can calibrate
// them all. The checks come before the record is made, and an image that fails one keeps the
// calibration it had.
int display_markup_class::accept_user_image_calibrate_text(const image_tree_ref& image, int32_t unit,
                                                           float distance) {
    static const char name[] = "display_markup_class::accept_user_image_calibrate_text";
    if (!selected_image || !image) {
        norva_log_error() << name << ": no selected image!" << norva_log_eol;
        return -1;
    }
    // Captions are refreshed only when this is the image that was drawn on, so a walk over a
    // series doesn't repeat the refresh for its other images.
    if (image->get_image_object_ref() == selected_image->get_image_object_ref()) refresh_image_captions(0);
    // Zero is the request to remove the calibration. It is handled ahead of the unit and caliper
    // checks, so it works without a caliper.
    if (distance == 0.0f) {
        image->set_user_calibration(norva_ref_ptr<image_user_calibration_class>());
        return 0;
    }
    // A negative or non-number length would give the image negative or
    // undefined pixel sizes.
    if (!(distance > 0.0f) || !std::isfinite(distance)) {
        norva_log_error() << name << ": distance " << distance
                          << " is not a length -- ignoring new user image calibration" << norva_log_eol;
        return -1;
    }
    if (unit == LENGTH_UNITS_NONE) {
        norva_log_error() << name << ": cannot calibrate to LENGTH_UNITS_NONE."
                          << " -- ignoring new user image calibration" << norva_log_eol;
        return -1;
    }
    if (!caliper_item) {
        norva_log_error() << name << ": caliper is NULL" << norva_log_eol;
        reset_markup_state();
        return -1;
    }
    float sx = 0, sy = 0;
    int32_t scale_units = 0;
    if (caliper_item->get_scale(sx, sy, scale_units) != 0) {
        norva_log_error() << name << ": could not get scale" << norva_log_eol;
        return -1;
    }
    if (!(sx > 0) || !(sy > 0)) {
        norva_log_error() << name << ": caliper->get_scale returned pixel x or y size of zero" << norva_log_eol;
        return -1;
    }
    // The caliper must still measure in plain pixels. A length already in real units would be
    // calibrated a second time.
    if (scale_units != 0) {
        norva_log_error() << name << ": the caliper should not be calibrated, but it is."
                          << "  Improper caliper -- ignoring new user image calibration" << norva_log_eol;
        return -1;
    }
    float length = 0;
    int32_t ignored = 0;
    if (caliper_item->get_distance(length, ignored) != 0) {
        norva_log_error() << name << ": could not get measurement" << norva_log_eol;
        return -1;
    }
    if (!(length > 0)) {
        norva_log_error() << name << ": zero measurement from caliper.  "
                          << "Ignoring new user calibration" << norva_log_eol;
        return -1;
    }
    // The parts are stored as they are and no ratio is worked out here: a caliper of 50 entered as
    // 25 is kept as calib_pixels 50 and user_measurement 25. Each image gets its own record, so a
    // later change to one image's record leaves the others alone.
    norva_ref_ptr<image_user_calibration_class> record(new image_user_calibration_class);
    record->calib_x_pixels = sx;
    record->calib_y_pixels = sy;
    record->calib_pixels = length;
    record->user_measurement = distance;
    record->calib_units = unit;
    image->set_user_calibration(record);
    return 0;
}

// Stops at the first image that fails; images before it keep what they were given. A series with
// no first image runs no loop and returns 0.
int display_markup_class::accept_user_image_calibrate_text(const series_tree_ref& series, int32_t unit,
                                                           float distance) {
    static const char name[] = "display_markup_class::accept_user_image_calibrate_text";
    if (!series) {
        norva_log_error() << name << ": no series" << norva_log_eol;
        return -1;
    }
    image_tree_ref image;
    if (series->get_first_image(image) != 0) image.release();
    while (image) {
        if (accept_user_image_calibrate_text(image, unit, distance) != 0) {
            norva_log_error() << name << ": error accepting user image calibration." << norva_log_eol;
            return -1;
        }
        image_tree_ref next;
        // A failed lookup counts as the end of the series. The release makes sure next is null
        // then, which is what ends the loop.
        if (series->get_next_image(image, next) != 0) next.release();
        image = next;
    }
    return 0;
}

// Hands each series to the overload above, which hands each image to the first one. A failure at
// either level ends the walk with -1, and the series already done stay calibrated.
int display_markup_class::accept_user_image_calibrate_text(const study_tree_ref& study, int32_t unit,
                                                           float distance) {
    static const char name[] = "display_markup_class::accept_user_image_calibrate_text";
    if (!study) {
        norva_log_error() << name << ": no study" << norva_log_eol;
        return -1;
    }
    series_tree_ref series;
    if (study->get_first_series(series) != 0) series.release();
    while (series) {
        if (accept_user_image_calibrate_text(series, unit, distance) != 0) {
            norva_log_error() << name << ": error accepting user image calibration." << norva_log_eol;
            return -1;
        }
        series_tree_ref next;
        if (study->get_next_series(series, next) != 0) next.release();
        series = next;
    }
    return 0;
}
