// How long one pixel of an image is, in which unit, and from where: the
// user's calibration stored with the image (source 3), the user's
// calibration of the image's acquisition station and modality (2, table
// norva_user_calibration), the image's own pixel spacing (1), or pixel
// units (0, which true-size callers refuse). The one shared store also
// keeps the users' station calibrations, cached for one user at a time.
// User interface thread only.
#pragma once
#include <cstdint>
#include <vector>

#include "base/norva_database.h"
#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "markup/captions/caption_caliper.h"
#include "study/image_tree.h"

enum calibration_source_enum {
    CALIBRATION_SOURCE_NONE = 0,
    CALIBRATION_SOURCE_MODALITY = 1,
    CALIBRATION_SOURCE_STATION = 2,
    CALIBRATION_SOURCE_IMAGE = 3,
};

// A user's calibration of the images of one acquisition station and modality.
class user_station_calibration_class : public image_user_calibration_class {
public:
    norva_string_class modality;
    norva_string_class station_name;
};

class calibrate_image_scale_class : public norva_refable_class {
public:
    // A null database uses the study services' at each statement.
    explicit calibrate_image_scale_class(norva_database_class* db = nullptr);
    virtual ~calibrate_image_scale_class() = default;
    calibrate_image_scale_class(const calibrate_image_scale_class&) = delete;
    calibrate_image_scale_class& operator=(const calibrate_image_scale_class&) = delete;

    // The program's one store, made on first use.
    static int get_instance(norva_ref_ptr<calibrate_image_scale_class>& out);

    // Pixel sizes in units per pixel. 0 also without a calibration (source
    // 0, sizes 1.0); -1 only when the image's aspect cannot be had.
    int get_calibration(double& pixel_x, double& pixel_y, int32_t& units, int32_t& precision, int32_t& source,
                        image_tree_class& image, const char* user);
    // The three sources in the order get_calibration tries them; outputs
    // written only on success.
    int get_user_image_calibration(double& pixel_x, double& pixel_y, int32_t& units, int32_t& precision,
                                   int32_t& source, image_tree_class& image, const char* user, double aspect_x,
                                   double aspect_y);
    int get_user_aquisition_station_calibration(double& pixel_x, double& pixel_y, int32_t& units, int32_t& precision,
                                                int32_t& source, image_tree_class& image, const char* user,
                                                double aspect_x, double aspect_y);
    int get_modality_calibration(double& pixel_x, double& pixel_y, int32_t& units, int32_t& precision,
                                 int32_t& source, image_tree_class& image, const char* user, double aspect_x,
                                 double aspect_y);
    // The image's horizontal and vertical pixel dimensions.
    int get_aspect_ratio(image_tree_class& image, double& x, double& y);

    // A measurement of 0 or less removes the calibration.
    int set_user_calibration(const char* user, const char* modality, const char* station_name,
                             const caption_caliper_class& caliper, float measurement, int32_t units);
    int get_user_equivalence(const char* user, const char* modality, const char* station_name,
                             float& calibrated_pixels, float& measurement, int32_t& units);
    int user_calibration_exists(const char* user, const char* modality, const char* station_name);
    int find_user_calibration(const char* user, const char* modality, const char* station_name,
                              norva_ref_ptr<user_station_calibration_class>& out);

    int read_user_calibration_from_database(const char* user);
    // Replaces the user's row of the entry's modality and station in one
    // transaction.
    int write_user_calibration_to_database(const char* user, const user_station_calibration_class* entry);
    int remove_user_calibration_from_database(const char* user, const user_station_calibration_class* entry);
    void clear_user_calibrations() { calibrations_.clear(); }

    int32_t get_precision() const { return precision_; }
    void set_precision(int32_t n) { precision_ = n; }
    int32_t get_units() const { return units_; }
    // The unit of the calibrations made from the images' own spacing.
    void set_units(int32_t units) { units_ = units; }
    const norva_string_class& get_user_id() const { return user_id_; }
    const std::vector<norva_ref_ptr<user_station_calibration_class>>& get_calibrations() const { return calibrations_; }

private:
    norva_database_class* database() const;
    // The user's calibrations, read when another user's are held.
    const std::vector<norva_ref_ptr<user_station_calibration_class>>& load_user(const char* user);
    // The image's Station Name: its header, a loaded header of its series,
    // else the study's; -1 without a study.
    int station_name_of(image_tree_class& image, norva_string_class& out);
    int remove_row(const char* name, odbc_dbc_class* pool, const char* user,
                   const user_station_calibration_class& entry);

    norva_database_class* db_;
    int32_t units_ = LENGTH_UNITS_CM;
    int32_t precision_ = 4;
    norva_string_class user_id_;
    std::vector<norva_ref_ptr<user_station_calibration_class>> calibrations_;
};
