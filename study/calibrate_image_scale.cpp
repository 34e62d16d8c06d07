/*
 * Works out how large an image's pixel is in real units, trying in turn a calibration the user
 * made on the image, one the user made for its modality and station, and the spacing the image
 * itself carries. The station calibrations of one user at a time are kept in memory and read from
 * norva_user_calibration when another user is asked for. Setting or removing one changes both the
 * memory and the table. The unit of the calibration last read or set is shared state as well: it
 * decides the unit in which the image's own spacing is handed out.
 */
#include "study/calibrate_image_scale.h"

#include <sql.h>
#include <sqlext.h>

#include <cstring>

#include "base/norva_decimal_list.h"
#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "dicom/data/dicom_tags.h"
#include "platform/qeb_parameters.h"
#include "study/series_tree.h"
#include "study/study_tree.h"

namespace {

// Lets a null user, modality or station count as an empty text, so the comparisons and log lines
// below need no null test.
const char* or_empty(const char* text) { return text ? text : ""; }

// Image aspect over calibration aspect, against the bounds (inclusive or not).
bool aspects_agree(double aspect_x, double aspect_y, const image_user_calibration_class& c, bool inclusive) {
    // Compares proportions, not sizes: an image spacing of 0.2 by 0.2 against a calibration of 1
    // by 1 gives 1 and agrees, while 0.202 against 0.2 on one side gives 1.01 and does not. A zero
    // divisor yields infinity or NaN, or ends in a ratio of 0, and both bounds refuse these.
    const double ratio = (aspect_y / aspect_x) / (static_cast<double>(c.calib_y_pixels) / c.calib_x_pixels);
    return inclusive ? (ratio >= 0.998 && ratio <= 1.002) : (ratio > 0.998 && ratio < 1.002);
}

// A calibration without a length on either side cannot scale anything.
bool has_lengths(const image_user_calibration_class& c) { return c.calib_pixels > 0 && c.user_measurement > 0; }

// The last step of both user calibrations: writes all the outputs together, so a source that gives
// up earlier leaves them as they were. The sizes come as float and are widened for the callers.
void hand_out(const image_user_calibration_class& c, int32_t precision, int32_t source, double& pixel_x,
              double& pixel_y, int32_t& units, int32_t& precision_out, int32_t& source_out) {
    float x = 0, y = 0;
    c.get_scaled_pixel_size(x, y);
    pixel_x = x;
    pixel_y = y;
    units = c.calib_units;
    precision_out = precision;
    source_out = source;
}

// The header's Station Name; empty when absent.
norva_string_class header_station(dicom_base_data_class& header) {
    norva_string_class name;
    // A failed read returns a fresh empty text, whatever the call may have left in name.
    if (header.get_string(DICOM_tag_station_name, name) != 0) return norva_string_class();
    // DICOM pads texts with blanks to an even length; left in place, they would spoil the exact
    // comparison with a stored station name.
    name.trim_trailing_blanks();
    return name;
}

}  // namespace

// db may be null; database() then looks up the shared services' connection at each use.
calibrate_image_scale_class::calibrate_image_scale_class(norva_database_class* db) : db_(db) {}

// The object is made at the first call and the static reference holds it from then on, so the
// calibrations it has loaded serve later callers too.
int calibrate_image_scale_class::get_instance(norva_ref_ptr<calibrate_image_scale_class>& out) {
    static norva_ref_ptr<calibrate_image_scale_class> instance;
    if (!instance) instance = new calibrate_image_scale_class;
    out = instance;
    return 0;
}

// Gives the list of the named user, read from the table when another user's list is in memory or
// none was loaded. A failed read leaves user_id_ empty, so the next call tries again; for the same
// reason an empty user is read anew at each call. The reference names calibrations_ itself, whose
// entries change with the next load or edit.
const std::vector<norva_ref_ptr<user_station_calibration_class>>& calibrate_image_scale_class::load_user(
    const char* user) {
    if (user_id_.length() == 0 || user_id_ != or_empty(user)) read_user_calibration_from_database(or_empty(user));
    return calibrations_;
}

norva_database_class* calibrate_image_scale_class::database() const {
    return db_ ? db_ : study_get_services().database;
}

// -1 means just that the aspect ratio could not be had. Without any calibration the result is 0,
// with pixel sizes of 1.0 and CALIBRATION_SOURCE_NONE, so a caller must look at source to know
// whether the sizes are real.
int calibrate_image_scale_class::get_calibration(double& pixel_x, double& pixel_y, int32_t& units,
                                                 int32_t& precision, int32_t& source, image_tree_class& image,
                                                 const char* user) {
    static const char name[] = "calibrate_image_scale_class::get_calibration";
    pixel_x = pixel_y = 1.0;
    units = LENGTH_UNITS_NONE;
    precision = precision_;
    source = CALIBRATION_SOURCE_NONE;
    double aspect_x = 0, aspect_y = 0;
    if (get_aspect_ratio(image, aspect_x, aspect_y) != 0) {
        norva_log_error() << name << ": could not get aspect ratio." << norva_log_eol;
        return -1;
    }
    // The order of the three calls is their precedence. A source that fails has written none of
    // the outputs, so the defaults above still stand for the next one.
    if (get_user_image_calibration(pixel_x, pixel_y, units, precision, source, image, user, aspect_x, aspect_y) == 0)
        return 0;
    if (get_user_aquisition_station_calibration(pixel_x, pixel_y, units, precision, source, image, user, aspect_x,
                                                aspect_y) == 0)
        return 0;
    if (get_modality_calibration(pixel_x, pixel_y, units, precision, source, image, user, aspect_x, aspect_y) == 0)
        return 0;
    norva_log_debug() << name << ": no calibration available" << norva_log_eol;
    return 0;
}

int calibrate_image_scale_class::get_aspect_ratio(image_tree_class& image, double& x, double& y) {
    static const char name[] = "calibrate_image_scale_class::get_aspect_ratio";
    norva_ref_ptr<image_plane_class> plane;
    if (image.get_image_plane_class(plane) != 0) {
        norva_log_error() << name << ": could not get image plane." << norva_log_eol;
        return -1;
    }
    // The spacing serves as the aspect ratio when the plane has a valid one, because only the
    // proportion of x to y matters to the comparison. Otherwise the header's Pixel Aspect Ratio is
    // used, with 1:1 when it cannot be read.
    if (plane && plane->is_pixel_spacing_valid()) {
        if (plane->get_pixel_spacings(x, y) != 0) {
            x = y = 1.0;
            norva_log_debug() << name << ": unable to get pixel spacings, assuming a 1 to 1 aspect ratio."
                              << norva_log_eol;
        }
    } else {
        norva_string_class text("1\\1");
        dicom_base_data_class* header = image.get_shared_info() ? image.get_shared_info()->get_header() : nullptr;
        if (!header) {
            norva_log_error() << name << ": shared info header not loaded - assuming pixel aspect ratio of 1:1"
                              << norva_log_eol;
        } else if (header->get_string(DICOM_tag_pixel_aspect_ratio, text) != 0) {
            norva_log_error() << name << ": could not get pixel aspect ratio - assuming 1:1" << norva_log_eol;
            // Set again, since the failed read may have changed the text.
            text = "1\\1";
        }
        double values[2] = {0, 0};
        int32_t count = 0;
        norva_split_decimal_string(text, 2, values, count);
        if (count < 2) {
            norva_log_error() << name << ": pixel_spacing doesn't have the required 2 values" << norva_log_eol;
            return -1;
        }
        // DICOM gives the vertical value first: 4\3 becomes y 4 and x 3. Swapped, the comparison
        // with a calibration would be upside down for pixels that are not square.
        y = values[0];
        x = values[1];
    }
    if (norva_log_debug().live()) norva_log_debug() << name << ": aspect ratio x " << x << " y " << y << norva_log_eol;
    return 0;
}

int calibrate_image_scale_class::get_user_image_calibration(double& pixel_x, double& pixel_y, int32_t& units,
                                                            int32_t& precision, int32_t& source,
                                                            image_tree_class& image, const char* user,
                                                            double aspect_x, double aspect_y) {
    static const char name[] = "calibrate_image_scale_class::get_user_image_calibration";
    norva_ref_ptr<image_user_calibration_class> c;
    // Here 1, not 0, is the answer that stands for a calibration found.
    if (image.get_user_calibration(or_empty(user), c) != 1 || !c) return -1;
    if (!has_lengths(*c)) {
        norva_log_debug() << name << ": calibration without a length, passed over" << norva_log_eol;
        return -1;
    }
    // A mismatch is logged and the calibration is used all the same, unlike the station
    // calibration below, which is refused. The bounds themselves count as agreement here.
    if (!aspects_agree(aspect_x, aspect_y, *c, true))
        norva_log_error() << name << ": image aspect ratio not the same for the image"
                          << " as the user image calibration says it should be!" << norva_log_eol;
    hand_out(*c, precision_, CALIBRATION_SOURCE_IMAGE, pixel_x, pixel_y, units, precision, source);
    return 0;
}

// Takes the name from the image's own header, else from the first image of the series whose header
// is loaded, else from the study. The first header found decides: if it has no station name, the
// result is 0 with an empty text and the search goes no further. Log lines carry the name of the
// calling method.
int calibrate_image_scale_class::station_name_of(image_tree_class& image, norva_string_class& out) {
    static const char name[] = "calibrate_image_scale_class::get_user_aquisition_station_calibration";
    out.clear();
    if (image.get_shared_info() && image.get_shared_info()->get_header()) {
        out = header_station(*image.get_shared_info()->get_header());
        return 0;
    }
    norva_ref_ptr<series_tree_class> series;
    if (get_series_parent(image_tree_ref(&image), series) == 0) {
        series_image_list images;
        series->gather_all_images(images);
        for (const image_tree_ref& other : images)
            if (other->get_shared_info() && other->get_shared_info()->get_header()) {
                out = header_station(*other->get_shared_info()->get_header());
                return 0;
            }
    }
    norva_ref_ptr<study_tree_class> study;
    // The series is tested first, as the study can be asked for just when the series was found.
    if (!series || get_study_parent(series, study) != 0) {
        norva_log_error() << name << ": error determining image study." << norva_log_eol;
        return -1;
    }
    out = study->get_study_station_name();
    return 0;
}

// Looks up the user's calibration for the image's modality and station. Any -1 sends
// get_calibration on to the image's own spacing.
int calibrate_image_scale_class::get_user_aquisition_station_calibration(double& pixel_x, double& pixel_y,
                                                                         int32_t& units, int32_t& precision,
                                                                         int32_t& source, image_tree_class& image,
                                                                         const char* user, double aspect_x,
                                                                         double aspect_y) {
    static const char name[] = "calibrate_image_scale_class::get_user_aquisition_station_calibration";
    // Without calibrations of the user there is no station to look for.
    if (load_user(user).empty()) return -1;
    norva_ref_ptr<series_tree_class> series;
    if (get_series_parent(image_tree_ref(&image), series) != 0) {
        norva_log_error() << name << ": could not get parent of image tree" << norva_log_eol;
        return -1;
    }
    const norva_string_class modality(series->get_series_modality());
    norva_string_class station;
    if (station_name_of(image, station) != 0) return -1;
    norva_ref_ptr<user_station_calibration_class> c;
    if (find_user_calibration(user, modality.c_str(), station.c_str(), c) != 0) return -1;
    // Pixel sizes that were null in the table were read as -1 and fail here, before aspects_agree
    // divides by them.
    if (!(c->calib_x_pixels > 0 && c->calib_y_pixels > 0) || !has_lengths(*c)) return -1;
    // A header ratio such as 0\1 gets this far, as get_aspect_ratio checks the number of values
    // but not their size; aspect_x is a divisor in the next test.
    if (aspect_x == 0 || aspect_y == 0) {
        norva_log_error() << name << ": aspect ratio dimension of zero encountered." << "  Cannot get calibration"
                          << norva_log_eol;
        return -1;
    }
    // The bounds are exclusive here. A calibration made for pixels of another shape would give
    // wrong lengths in one direction, so it is passed over.
    if (!aspects_agree(aspect_x, aspect_y, *c, false)) {
        norva_log_info() << name << ": image aspect ratio not the same as user calibration" << norva_log_eol;
        return -1;
    }
    hand_out(*c, precision_, CALIBRATION_SOURCE_STATION, pixel_x, pixel_y, units, precision, source);
    return 0;
}

// Uses the spacing the image carries, converted to the unit of the calibration last read or set.
// The user and the aspect ratio play no part; they are taken so that the three sources are called
// alike.
int calibrate_image_scale_class::get_modality_calibration(double& pixel_x, double& pixel_y, int32_t& units,
                                                          int32_t& precision, int32_t& source,
                                                          image_tree_class& image, const char*, double, double) {
    static const char name[] = "calibrate_image_scale_class::get_modality_calibration";
    norva_ref_ptr<image_plane_class> plane;
    if (image.get_image_plane_class(plane) != 0) {
        norva_log_error() << name << ": could not get image plane." << norva_log_eol;
        return -1;
    }
    if (!plane || !plane->is_pixel_spacing_valid()) return -1;
    double x = 0, y = 0;
    if (plane->get_pixel_spacings(x, y) != 0) {
        norva_log_error() << name << ": unable to get pixel spacings from image_plane_class" << norva_log_eol;
        return -1;
    }
    // The spacing is in millimetres; the store's unit wins.
    static const double per_unit[] = {1.0, 1.0, 10.0, 25.4};
    // Any unit but centimetres and inches falls back to millimetres. The result also indexes
    // per_unit, so the table's order must follow the unit codes.
    const int32_t u = units_ == LENGTH_UNITS_CM || units_ == LENGTH_UNITS_INCH ? units_ : LENGTH_UNITS_MM;
    // A spacing of 0.5 mm becomes 0.05 in centimetres (0.5 / 10) and about 0.0197 in inches (0.5 /
    // 25.4).
    pixel_x = x / per_unit[u];
    pixel_y = y / per_unit[u];
    units = u;
    precision = precision_;
    source = CALIBRATION_SOURCE_MODALITY;
    return 0;
}

// Both texts must match exactly, and null counts as empty. The search goes through load_user, so
// it can read the database and replace the list in memory; afterwards calibrations_ belongs to
// this user, which set_user_calibration relies on. out changes only when an entry is found.
int calibrate_image_scale_class::find_user_calibration(const char* user, const char* modality,
                                                       const char* station_name,
                                                       norva_ref_ptr<user_station_calibration_class>& out) {
    for (const norva_ref_ptr<user_station_calibration_class>& c : load_user(user))
        if (c->modality == or_empty(modality) && c->station_name == or_empty(station_name)) {
            out = c;
            return 0;
        }
    return -1;
}

// Answers 1 or 0 rather than a status. A failed load also answers 0, since the list is empty then.
int calibrate_image_scale_class::user_calibration_exists(const char* user, const char* modality,
                                                         const char* station_name) {
    norva_ref_ptr<user_station_calibration_class> c;
    return find_user_calibration(user, modality, station_name, c) == 0 ? 1 : 0;
}

// Hands back the two lengths that were set equal, for example 200 pixels and 50 millimetres, not a
// pixel size. The outputs change only on success.
int calibrate_image_scale_class::get_user_equivalence(const char* user, const char* modality,
                                                      const char* station_name, float& calibrated_pixels,
                                                      float& measurement, int32_t& units) {
    static const char name[] = "calibrate_image_scale_class::get_user_equivalence";
    norva_ref_ptr<user_station_calibration_class> c;
    if (find_user_calibration(user, modality, station_name, c) != 0) {
        norva_log_error() << name << ": couldn't get calibration info." << norva_log_eol;
        return -1;
    }
    if (!(c->calib_x_pixels > 0 && c->calib_y_pixels > 0)) {
        norva_log_debug() << name << ": no calibration successfully set" << norva_log_eol;
        return -1;
    }
    calibrated_pixels = c->calib_pixels;
    measurement = c->user_measurement;
    units = c->calib_units;
    return 0;
}

// Stores what the user says a caliper's length is, or removes the stored calibration when the
// measurement is not above zero. All the checks of the caliper come before the entry is touched,
// so a refused one leaves the older calibration in force.
int calibrate_image_scale_class::set_user_calibration(const char* user, const char* modality,
                                                      const char* station_name, const caption_caliper_class& caliper,
                                                      float measurement, int32_t units) {
    static const char name[] = "calibrate_image_scale_class::set_user_calibration";
    user = or_empty(user);
    modality = or_empty(modality);
    station_name = or_empty(station_name);
    norva_ref_ptr<user_station_calibration_class> entry;
    // Written as a negation so that NaN, which fails any comparison, also takes this branch.
    if (!(measurement > 0)) {
        if (find_user_calibration(user, modality, station_name, entry) != 0) {
            norva_log_debug() << name << ": Could not find user (aquisition station/modality) calibration for user='"
                              << user << "', modality='" << modality << "', station='" << station_name
                              << "'.  Not removed." << norva_log_eol;
            return -1;
        }
        // The row goes first: if the database refuses, the entry stays in memory as well and the
        // two still agree.
        if (remove_user_calibration_from_database(user, entry.get()) != 0) {
            norva_log_error() << name << ": Could not remove user calibration from the database." << norva_log_eol;
            return -1;
        }
        norva_log_debug() << name << ": Removing user (aquisition station/modality) calibration for user='" << user
                          << "', modality='" << modality << "', station='" << station_name << "'." << norva_log_eol;
        for (auto it = calibrations_.begin(); it != calibrations_.end(); ++it)
            if (it->get() == entry.get()) {
                // entry still holds a reference, so the object outlives the erase. The loop must
                // end here because the erase makes the iterator invalid.
                calibrations_.erase(it);
                break;
            }
        return 0;
    }
    if (units == LENGTH_UNITS_NONE) {
        norva_log_error() << name << ": cannot calibrate to LENGTH_UNITS_NONE." << " -- ignoring new user calibration"
                          << norva_log_eol;
        return -1;
    }
    float x_factor = 1.0f, y_factor = 1.0f;
    int32_t caliper_units = 0;
    if (caliper.get_scale(x_factor, y_factor, caliper_units) != 0) {
        norva_log_error() << name << ": could not get scale" << norva_log_eol;
        return -1;
    }
    if (!(x_factor > 0) || !(y_factor > 0)) {
        norva_log_error() << name << ": caliper->get_scale returned pixel x or y size of zero" << norva_log_eol;
        return -1;
    }
    // The length must be in bare pixels. A caliper that already shows millimetres would have its
    // scaled length stored as a pixel count, and sizes derived from it would be scaled twice.
    if (caliper_units != LENGTH_UNITS_NONE) {
        norva_log_error() << name << ": the caliper should not be calibrated, but it is."
                          << "  Improper caliper -- ignoring new user calibration" << norva_log_eol;
        return -1;
    }
    float length = 0;
    int32_t length_units = 0;
    if (caliper.get_distance(length, length_units) != 0) {
        norva_log_error() << name << ": could not get measurement" << norva_log_eol;
        return -1;
    }
    if (!(length > 0)) {
        norva_log_error() << name << ": zero measurement from caliper.  " << "Ignoring new user calibration"
                          << norva_log_eol;
        return -1;
    }
    // The lookup has also made calibrations_ this user's list, so a new entry is added to the
    // right one. An entry found is changed in place, which keeps one entry for a modality and
    // station.
    if (find_user_calibration(user, modality, station_name, entry) != 0) {
        norva_log_debug() << name << ": creating user (aquisition station/modality) calibration for user='" << user
                          << "', modality='" << modality << "', station='" << station_name << "'." << norva_log_eol;
        entry = new user_station_calibration_class;
        entry->modality = modality;
        entry->station_name = station_name;
        calibrations_.push_back(entry);
    }
    // The scale factors keep the shape of the pixel for the later aspect test; the two lengths
    // keep the scale. A caliper of 200 pixels declared to be 50 mm makes one caliper pixel 0.25
    // mm.
    entry->calib_x_pixels = x_factor;
    entry->calib_y_pixels = y_factor;
    entry->calib_pixels = length;
    entry->user_measurement = measurement;
    entry->calib_units = units;
    // From now on spacings taken from images are handed out in this unit too.
    units_ = units;
    if (write_user_calibration_to_database(user, entry.get()) != 0) {
        norva_log_error() << name << ": could not write user calibration to database" << norva_log_eol;
        return -1;
    }
    return 0;
}

// Replaces the list in memory with the user's rows. user_id_ is set at the start and emptied again
// when the query cannot be run or bound, which is how load_user knows to try again.
int calibrate_image_scale_class::read_user_calibration_from_database(const char* user) {
    static const char name[] = "calibrate_image_scale_class::read_user_calibration_from_database";
    user_id_ = or_empty(user);
    calibrations_.clear();
    norva_database_class* db = database();
    norva_string_class text(
        "select modality, station_name, calib_x_pixels, calib_y_pixels, calib_pixels, user_measurement, calib_units "
        "from norva_user_calibration where user_id = ");
    if (!db) {
        norva_log_error() << name << ": could not execute statement" << norva_log_eol;
        user_id_.clear();
        return -1;
    }
    odbc_stmt_class stmt(db->get_dbc());
    qeb_parameters bound(db, stmt);
    bound.marker(text);
    // The last row's unit becomes the store's: a fixed order makes it one.
    text += " order by modality, station_name";
    // The text must be complete before it is prepared, and the value is bound after that. failed()
    // is asked once for all of these steps.
    if (bound.prepare(text) == 0) bound.text(user_id_.c_str());
    if (bound.failed() || stmt.execute_prepared() != 0) {
        norva_log_error() << name << ": could not execute statement" << norva_log_eol;
        user_id_.clear();
        return -1;
    }
    // Room for 16 characters and the closing zero.
    char modality[17], station[17], units_text[17];
    float values[4];
    odbc_len indicators[4];
    int status = 0;
    char* texts[3] = {modality, station, units_text};
    // Columns 1, 2 and 7 of the select are texts and 3 to 6 are numbers, so a change to the column
    // list must be carried over to both binding loops.
    const int text_columns[3] = {1, 2, 7};
    for (int i = 0; i < 3 && status == 0; ++i) status = stmt.bind(text_columns[i], SQL_C_CHAR, texts[i], 17, nullptr);
    for (int i = 0; i < 4 && status == 0; ++i)
        status = stmt.bind(i + 3, SQL_C_FLOAT, &values[i], sizeof values[i], &indicators[i]);
    if (status != 0) {
        norva_log_error() << name << ": could not bind statement" << norva_log_eol;
        user_id_.clear();
        return -1;
    }
    // What a null number becomes, in the order of the columns: -1 for the pixel sizes and 0 for
    // the lengths. The tests for values above zero elsewhere then treat the entry as not
    // calibrated.
    const float unset[4] = {-1.0f, -1.0f, 0.0f, 0.0f};
    while (true) {
        // Emptied before each fetch, so that no text of the row before can remain.
        modality[0] = station[0] = units_text[0] = 0;
        if (stmt.fetch() != 0) break;
        norva_ref_ptr<user_station_calibration_class> entry(new user_station_calibration_class);
        entry->modality = modality;
        entry->station_name = station;
        float* fields[4] = {&entry->calib_x_pixels, &entry->calib_y_pixels, &entry->calib_pixels,
                            &entry->user_measurement};
        // ODBC leaves the buffer alone for a null column, so values[i] would still hold the number
        // of an earlier row; the indicator has to be asked first.
        for (int i = 0; i < 4; ++i) *fields[i] = indicators[i] == SQL_NULL_DATA ? unset[i] : values[i];
        norva_string_class unit(units_text);
        // A fixed-width column comes back filled up with blanks, which would keep the unit from
        // being recognised.
        unit.trim_trailing_blanks();
        entry->calib_units = length_units_of(unit.c_str());
        // Overwritten row by row: with CT in centimetres and then US in millimetres, the store
        // ends in millimetres.
        units_ = entry->calib_units;
        calibrations_.push_back(entry);
    }
    if (stmt.close() != 0) {
        norva_log_error() << name << ": could not close stmt for user calibration" << norva_log_eol;
        return -1;
    }
    return 0;
}

// Deletes the row of one user, modality and station. It runs on the pool it is given, the caller's
// transaction, so the delete lasts only if that caller commits. name is the caller's, for the log
// lines.
int calibrate_image_scale_class::remove_row(const char* name, odbc_dbc_class* pool, const char* user,
                                            const user_station_calibration_class& entry) {
    norva_log_debug() << name << ":Removing user (aquisition station/modality) calibration for user='" << user
                      << "', modality='" << entry.modality << "', station='" << entry.station_name
                      << "' from the database." << norva_log_eol;
    odbc_stmt_class stmt(pool);
    qeb_parameters bound(database(), stmt);
    norva_string_class text("delete from norva_user_calibration where user_id = ");
    // The markers are filled by position, so the three texts bound below must keep this order:
    // user, modality, station.
    bound.marker(text);
    bound.marker(text, " and modality = ");
    bound.marker(text, " and station_name = ");
    if (bound.prepare(text) == 0) {
        bound.text(user);
        bound.text(entry.modality.c_str());
        bound.text(entry.station_name.c_str());
    }
    if (bound.failed() || stmt.execute_prepared() != 0 || stmt.close() != 0) {
        norva_log_error() << name << ": could not execute statement" << norva_log_eol;
        return -1;
    }
    return 0;
}

// A null entry counts as already removed and gives 0.
int calibrate_image_scale_class::remove_user_calibration_from_database(const char* user,
                                                                       const user_station_calibration_class* entry) {
    static const char name[] = "calibrate_image_scale_class::remove_user_calibration_from_database";
    if (!entry) return 0;
    norva_database_class* db = database();
    if (!db) {
        norva_log_error() << name << ": could not execute statement" << norva_log_eol;
        return -1;
    }
    odbc_transaction_class txn(db->get_dbc());
    // Leaving here skips the commit, so a delete that failed part way is not made lasting.
    if (txn.status() != 0 || remove_row(name, txn.pool(), or_empty(user), *entry) != 0) return -1;
    return txn.commit();
}

// Replaces the row by a delete and an insert in one transaction. The entry is checked before the
// transaction opens, so one that is refused does not touch the table.
int calibrate_image_scale_class::write_user_calibration_to_database(const char* user,
                                                                    const user_station_calibration_class* entry) {
    static const char name[] = "calibrate_image_scale_class::write_user_calibration_to_database";
    if (!entry) return -1;
    user = or_empty(user);
    // Null for a unit that has no stored form; such an entry could not be read back with its unit.
    const char* units = length_units_stored_text(entry->calib_units);
    if (!units) {
        norva_log_error() << name << ": unable to detect stored units" << norva_log_eol;
        return -1;
    }
    if (!(entry->calib_x_pixels > 0 && entry->calib_y_pixels > 0)) {
        norva_log_error() << name << ": no calibration successfully set" << norva_log_eol;
        return -1;
    }
    norva_database_class* db = database();
    if (!db) {
        norva_log_error() << name << ": could not execute statement" << norva_log_eol;
        return -1;
    }
    // The delete and the insert stand or fall together: a failed insert
    // keeps the row it would have replaced.
    odbc_transaction_class txn(db->get_dbc());
    if (txn.status() != 0) {
        norva_log_error() << name << ": could not execute statement" << norva_log_eol;
        return -1;
    }
    if (remove_row(name, txn.pool(), user, *entry) != 0)
        norva_log_error() << name << ": could not remove user calibration from the database" << norva_log_eol;
    norva_log_debug() << name << ":Writing user (aquisition station/modality) calibration for user='" << user
                      << "', modality='" << entry->modality << "', station='" << entry->station_name
                      << "' to the database." << norva_log_eol;
    // Made on the transaction's pool, not the database's, so that the insert shares the fate of
    // the delete.
    odbc_stmt_class stmt(txn.pool());
    qeb_parameters bound(db, stmt);
    norva_string_class text(
        "insert into norva_user_calibration ( user_id, modality, station_name, calib_x_pixels, calib_y_pixels, "
        "calib_pixels, user_measurement, calib_units ) values ( ");
    // Eight markers for the eight columns named above; the binds below follow the same order, and
    // a new column needs a change in all three places.
    bound.values(text, 8);
    if (bound.prepare(text) == 0) {
        bound.text(user);
        bound.text(entry->modality.c_str());
        bound.text(entry->station_name.c_str());
        bound.real(entry->calib_x_pixels);
        bound.real(entry->calib_y_pixels);
        bound.real(entry->calib_pixels);
        bound.real(entry->user_measurement);
        bound.text(units);
    }
    // The statement is closed before the commit, and a failure to close it also keeps the change
    // from being committed.
    if (bound.failed() || stmt.execute_prepared() != 0 || stmt.close() != 0) {
        norva_log_error() << name << ": could not execute statement" << norva_log_eol;
        return -1;
    }
    return txn.commit();
}
