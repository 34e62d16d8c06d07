// What shapes an image's grey scale after the window, as the site set it up:
// the measured gamma of each of a station's four screens (norva_ae_config;
// "N" when they follow the standard display function instead) and each
// user's perceptual curve per modality (norva_display_modality_config).
// Read lazily, every value checked against a fixed range with a fixed
// default. Used on the user-interface thread alone.
#pragma once
#include <cstdint>
#include <vector>

#include "base/norva_database.h"
#include "base/norva_refable.h"
#include "base/norva_string.h"

enum { PERCEPTION_NO_STATION = -9999, PERCEPTION_SCREENS = 4 };

// One user's curve for one modality.
class perception_modality_record : public norva_refable_class {
public:
    norva_string_class modality;
    float alpha = 2.2f;
    float exponent = 1.0f;
    float maximum_density = 2.3f;
    int32_t exponent_flag = 0;
};

class perception_calibration_class : public norva_refable_class {
public:
    // Station reference PERCEPTION_NO_STATION: nothing is read.
    perception_calibration_class(norva_database_class* db, int32_t station_ref);
    virtual ~perception_calibration_class() = default;
    perception_calibration_class(const perception_calibration_class&) = delete;
    perception_calibration_class& operator=(const perception_calibration_class&) = delete;

    // 0, or -1 with all four gammas 2.2.
    int read_screen_calibration();
    // Forgets both readings and reads the screens again.
    int refresh();
    // As the presets' user, each emptying being a refresh.
    int set_user_name(const char* name);
    const norva_string_class& get_user_name() const { return user_name_; }
    // The user's DEFAULT-body-part rows; -1 with one "DEFAULT" record of the
    // defaults when there is none.
    int read_database();
    // The modality's record, else the "DEFAULT" one, else the defaults.
    int find_gammas(const char* modality, float& exponent, float& alpha, float& maximum_density,
                    int32_t& exponent_flag);
    // The screens not calibrated flag is written only when it is set.
    int get_gamma_factors(const char* modality, int32_t& screens_not_calibrated, float& gamma_1, float& gamma_2,
                          float& gamma_3, float& gamma_4, float& exponent, float& alpha, float& maximum_density,
                          int32_t& exponent_flag);

    // As the presets' flag of the same name.
    static int& missing_user_reported();

private:
    std::vector<norva_ref_ptr<perception_modality_record>> modality_configurations_;
    norva_database_class* db_;
    norva_string_class user_name_;
    int32_t station_ref_;
    float screen_gammas_[PERCEPTION_SCREENS] = {2.2f, 2.2f, 2.2f, 2.2f};
    int32_t screens_read_ = 0;
    int32_t screens_not_calibrated_ = 0;
};
