/*
 * Supplies the gammas of a station's screens and the grey-scale curve of a user's modality,
 * reading both from the database when first needed. get_gamma_factors is the widest entry point:
 * it loads the screens if they are unread, then hands the modality to find_gammas, which loads the
 * user's rows while its list is empty. The lookup goes from the modality's own row to the
 * "DEFAULT" row and then to the constants below. refresh drops both readings, and set_user_name
 * hands it on as the callback for a change of user.
 */
#include "imaging/presentation/perception_calibration.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdlib>

#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "imaging/presentation/wl_preset.h"

namespace {

// The same numbers stand as initial values in perception_modality_record, and the fallback record
// in read_database relies on those, so change both places together.
const float k_gamma = 2.2f, k_exponent = 1.0f, k_alpha = 2.2f, k_maximum_density = 2.3f;

// Text that does not start with a number gives 0, which the callers' range checks then refuse and
// replace by a default.
float decimal(const norva_string_class& text) { return static_cast<float>(std::strtod(text.c_str(), nullptr)); }

}  // namespace

perception_calibration_class::perception_calibration_class(norva_database_class* db, int32_t station_ref)
    : db_(db), user_name_(WL_PRESET_DEFAULT_USER), station_ref_(station_ref) {}

// The static lives in the function, so all instances share one flag. It is returned by reference
// so that the code it is passed to can change it.
int& perception_calibration_class::missing_user_reported() {
    static int reported = 0;
    return reported;
}

int perception_calibration_class::read_screen_calibration() {
    static const char fn[] = "perception_calibration_class::read_screen_calibration";
    // The defaults go in first, so every early return below leaves four usable gammas.
    for (float& g : screen_gammas_) g = k_gamma;
    // Set before the query and not after it: a failed read is then not repeated by each
    // get_gamma_factors call, only after refresh.
    screens_read_ = 1;
    if (station_ref_ == PERCEPTION_NO_STATION) {
        norva_log_debug() << fn << ": no ae_ref given.  setting screen gammas " << "to default values" << norva_log_eol;
        return 0;
    }
    std::unique_ptr<odbc_stmt_class> select = presentation_select(
        fn, db_,
        "select calibration1_gamma, calibration2_gamma, calibration3_gamma, calibration4_gamma "
        "from norva_ae_config where ae_ref = ?",
        {{nullptr, station_ref_}});
    if (!select) return -1;
    odbc_stmt_class& stmt = *select;
    // The columns are fetched as text because the first may hold "N" instead of a number.
    norva_string_class gamma_texts[PERCEPTION_SCREENS];
    for (int i = 0; i < PERCEPTION_SCREENS; ++i)
        if (stmt.bind(i + 1, gamma_texts[i]) != 0) {
            norva_log_error() << fn << (i == 0 ? ": error binding screen 0 gamma" : ": error binding screen 1 gamma")
                              << norva_log_eol;
            return -1;
        }
    if (stmt.fetch() != 0) {
        stmt.close();
        norva_log_error() << fn << ": No entries in norva_ae_config " << "table for ae_ref '" << station_ref_
                          << "' , Setting screen gammas to default values" << norva_log_eol;
        return -1;
    }
    stmt.close();
    // Only the first column is tested for "N", and it speaks for all four screens, which keep 2.2.
    // An "N" in a later column becomes 0 in decimal and fails the range check below.
    if (gamma_texts[0] == "N") {
        screens_not_calibrated_ = 1;
        return 0;
    }
    screens_not_calibrated_ = 0;
    // The numbers are gathered here first, so that a bad fourth value cannot leave the first three
    // already changed.
    float values[PERCEPTION_SCREENS];
    for (int i = 0; i < PERCEPTION_SCREENS; ++i) {
        values[i] = decimal(gamma_texts[i]);
        // Written as a negated test so that a NaN is refused too. 0.1 itself is out, 10 is in.
        if (!(values[i] > 0.1f && values[i] <= 10.0f)) {
            norva_log_error() << fn << ": screen gamma values from database are not "
                              << "in a reasonable range.  Sett screen gammas " << "to default values" << norva_log_eol;
            return -1;
        }
    }
    for (int i = 0; i < PERCEPTION_SCREENS; ++i) screen_gammas_[i] = values[i];
    return 0;
}

// Only the screens are read again at once; the modality rows wait for the next find_gammas. The
// result therefore speaks for the screens alone.
int perception_calibration_class::refresh() {
    screens_read_ = 0;
    modality_configurations_.clear();
    return read_screen_calibration();
}

int perception_calibration_class::set_user_name(const char* name) {
    static const presentation_user_table table = {
        "perception_calibration_class::set_user_name", "select modality from norva_display_modality_config where user_id = ?",
        "norva_display_modality_config table", "modality", 16};
    // The cached rows belong to one user_name_, so they must go when the name changes. The lambda
    // drops the status of refresh.
    return presentation_set_user(db_, table, name, user_name_, missing_user_reported(), [this]() { refresh(); });
}

// Appends to the list without emptying it. find_gammas calls this only while the list is empty,
// and a second call without refresh would store each row twice.
int perception_calibration_class::read_database() {
    static const char fn[] = "perception_calibration_class::read_database";
    std::unique_ptr<odbc_stmt_class> select = presentation_select(
        fn, db_,
        "select modality, perception_exp, perception_alpha, dmax, use_exp_for_perception from "
        "norva_display_modality_config where user_id = ? and body_part='DEFAULT'",
        {{user_name_.c_str(), 0}});
    if (!select) return -1;
    odbc_stmt_class& stmt = *select;
    // Every fetch refills these same five strings, so a row has to be taken over into its own
    // record before the next fetch.
    norva_string_class columns[5];
    for (int i = 0; i < 5; ++i)
        if (stmt.bind(i + 1, columns[i]) != 0) {
            norva_log_error() << fn << (i < 2 ? ": error binding modality" : ": error binding perception_alpha")
                              << norva_log_eol;
            return -1;
        }
    int rows = 0;
    while (stmt.fetch() == 0) {
        ++rows;
        norva_ref_ptr<perception_modality_record> r(new perception_modality_record);
        r->modality = columns[0];
        if (r->modality.length() == 0)
            norva_log_error() << fn << ": invalid entry in norva_display_modality_config" << " table for user '"
                              << user_name_ << "'.  modality is NULL for item" << norva_log_eol;
        r->exponent = decimal(columns[1]);
        r->alpha = decimal(columns[2]);
        r->maximum_density = decimal(columns[3]);
        // Any text other than "T", an empty one included, turns the flag off.
        r->exponent_flag = columns[4] == "T" ? 1 : 0;
        // Each check holds a reference into the record, so replacing c.value below corrects the
        // record itself. A maximum density of 4.5, for example, fails its test and becomes 2.3,
        // while the other values of the row stay.
        struct {
            float& value;
            bool ok;
            const char* label;
            float fallback;
        } checks[] = {{r->exponent, r->exponent > 0.0f && r->exponent < 10.0f, ": gamma_exp value of ", k_exponent},
                      {r->alpha, r->alpha > 0.0f && r->alpha < 10.0f, ": gamma_alpha value of ", k_alpha},
                      {r->maximum_density, r->maximum_density >= 0.9f && r->maximum_density <= 4.1f,
                       ": dmax value of ", k_maximum_density}};
        for (auto& c : checks) {
            if (c.ok) continue;
            norva_log_error() << fn << c.label << c.value << " for user '" << user_name_ << "' and modality '"
                              << r->modality << "' is invalid.  Using " << c.fallback << " instead" << norva_log_eol;
            c.value = c.fallback;
        }
        modality_configurations_.push_back(r);
    }
    stmt.close();
    if (rows > 0) return 0;
    norva_log_error() << fn << ": no entry found in norva_display_modality_config table" << " for user'" << user_name_
                      << "'.  Using the standard gammas as a default ( gamma_s=" << k_exponent
                      << ", gamma_alpha = " << k_alpha << " )" << norva_log_eol;
    // The stored record keeps the list from being empty, so find_gammas does not repeat the query
    // for a user without rows. After a failed select or bind the list does stay empty, and the
    // next lookup tries again.
    norva_ref_ptr<perception_modality_record> fallback(new perception_modality_record);
    fallback->modality = "DEFAULT";
    modality_configurations_.push_back(fallback);
    return -1;
}

int perception_calibration_class::find_gammas(const char* modality, float& exponent, float& alpha,
                                              float& maximum_density, int32_t& exponent_flag) {
    static const char fn[] = "perception_calibration_class::find_gammas";
    alpha = k_alpha;
    // The status of read_database is not looked at: whatever it managed to store is searched, and
    // an empty list ends at the constants.
    if (station_ref_ == PERCEPTION_NO_STATION)
        norva_log_debug() << fn << ": no ae_ref given.  Not reading from database." << norva_log_eol;
    else if (modality_configurations_.empty())
        read_database();
    const perception_modality_record* found = nullptr;
    // The first match wins, so later rows for the same modality have no effect. A null modality is
    // compared as empty text.
    for (const auto& r : modality_configurations_)
        if (r->modality == (modality ? modality : "")) {
            found = r.get();
            break;
        }
    // A second pass, so that the modality's own row wins even when the "DEFAULT" row comes before
    // it.
    if (!found)
        for (const auto& r : modality_configurations_)
            if (r->modality == "DEFAULT") {
                found = r.get();
                break;
            }
    if (!found) {
        norva_log_info() << fn << ": unable to find either the modality '" << (modality ? modality : "")
                         << "' or the modality 'DEFAULT' in the " << "norva_display_modality_config table for user '"
                         << user_name_ << "'" << norva_log_eol;
        // The constants are returned with status 0 as well, so the status does not tell a caller
        // whether a row was found.
        exponent = k_exponent;
        alpha = k_alpha;
        maximum_density = k_maximum_density;
        exponent_flag = 0;
        return 0;
    }
    exponent = found->exponent;
    alpha = found->alpha;
    maximum_density = found->maximum_density;
    exponent_flag = found->exponent_flag;
    return 0;
}

int perception_calibration_class::get_gamma_factors(const char* modality, int32_t& screens_not_calibrated,
                                                    float& gamma_1, float& gamma_2, float& gamma_3, float& gamma_4,
                                                    float& exponent, float& alpha, float& maximum_density,
                                                    int32_t& exponent_flag) {
    static const char fn[] = "perception_calibration_class::get_gamma_factors";
    alpha = k_alpha;
    if (!screens_read_) read_screen_calibration();
    // Nothing is written otherwise, so the caller has to set its variable to 0 beforehand.
    if (screens_not_calibrated_ == 1) screens_not_calibrated = 1;
    gamma_1 = screen_gammas_[0];
    gamma_2 = screen_gammas_[1];
    gamma_3 = screen_gammas_[2];
    gamma_4 = screen_gammas_[3];
    // The screen gammas are already filled in at this point, so a caller that gets -1 for a
    // missing modality can still use them. Of the curve values only alpha has been set by then.
    if (!presentation_text_given(fn, modality, ": modality is NULL", ": modality has zero length")) return -1;
    const int status = find_gammas(modality, exponent, alpha, maximum_density, exponent_flag);
    if (status != 0) norva_log_info() << fn << ": couldn't find gamma factors.  Using defaults" << norva_log_eol;
    return status;
}
