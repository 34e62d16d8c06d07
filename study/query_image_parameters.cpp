/*
 * Turns a DICOM header into the values and curves that map stored pixels to screen grey.
 * get_presentation first runs get_parameters, which settles depth, sign, rescale and window, and
 * then builds the screen responses and the presentation curve from the perception values it
 * returns. The window is decided in steps: fixed for colour, then a VOI table, the header's text,
 * a computed fallback, and last a preset that may replace what came before. Presets and gammas
 * come from two database helpers held by the object. The automatic window takes its own path,
 * through a histogram of pixels fetched from the image server.
 */
#include "study/query_image_parameters.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/norva_decimal_list.h"
#include "base/norva_log.h"
#include "dicom/data/dicom_tags.h"
#include "imaging/presentation/display_response.h"
#include "imaging/presentation/modality_lut.h"
#include "imaging/presentation/presentation_curve.h"
#include "imaging/presentation/presentation_lut_table.h"
#include "imaging/presentation/voi_lut.h"
#include "imaging/server/returned_pixel_helpers.h"

const char QUERY_IMAGE_PERCEPTION_USER[] = "service";

namespace {

// These are compared as whole strings. The enhanced MR and CT classes, whose UIDs continue with a
// further component, therefore do not count as MR or CT here.
const char k_standalone_overlay[] = "1.2.840.10008.5.1.4.1.1.8";
const char k_secondary_capture[] = "1.2.840.10008.5.1.4.1.1.7";
const char k_mr_image[] = "1.2.840.10008.5.1.4.1.1.4";
const char k_ct_image[] = "1.2.840.10008.5.1.4.1.1.2";

// Truncation toward zero, saturated to the 32-bit range; NaN gives 0.
int32_t truncated(double v) {
    // NaN is the one value not equal to itself. All three tests must precede the cast, because
    // converting a double outside the int32_t range is undefined in C++.
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// A text attribute with its padding gone at both ends; upper case for
// code strings. Empty when absent.
norva_string_class text_of(dicom_base_data_class& header, const dicom_string_tag_class& tag, bool upper) {
    norva_string_class v;
    if ((upper ? header.get_upper_string(tag, v) : header.get_string(tag, v)) != 0) return norva_string_class();
    v.trim_leading_blanks();
    v.trim_trailing_blanks();
    return v;
}

// Absent and zero look the same to the caller. For the bit depths get_parameters treats that 0 as
// illegal and substitutes a usable depth.
uint16_t short_of(dicom_base_data_class& header, const dicom_binary_tag_class& tag) {
    uint16_t v = 0;
    return header.get_short(tag, v) == 0 ? v : 0;
}

// The first decimal value of a multi-valued text: true with it.
bool first_decimal(const norva_string_class& text, double& value) {
    double values[1] = {0};
    int32_t count = 0;
    norva_split_decimal_string(text, 1, values, count);
    // On failure value is not touched, so a default the caller put there survives.
    // get_mr_image_type counts on this for the inversion time and flip angle.
    if (count < 1) return false;
    value = values[0];
    return true;
}

// The header's attributes get_parameters reads, in one list-mode run.
struct header_facts {
    norva_string_class image_type, modality, photometric, sop_class, manufacturer, model, window_center,
        window_width, intercept, slope, rescale_type;
    uint16_t bits_allocated = 0, bits_stored = 0, pixel_representation = 0;
    bool largest_is_zero = false;

    explicit header_facts(dicom_base_data_class& h) {
        // New reads belong between the two set_list_mode calls. The mode is off again before
        // get_parameters goes on to the private creators and the lookup tables.
        h.set_list_mode(1);
        image_type = text_of(h, DICOM_tag_image_type, true);
        modality = text_of(h, DICOM_tag_modality, true);
        photometric = text_of(h, DICOM_tag_photometric_interpretation, true);
        sop_class = text_of(h, DICOM_tag_sop_class_uid, false);
        manufacturer = text_of(h, DICOM_tag_manufacturer, false);
        model = text_of(h, DICOM_tag_manufacturer_model_name, false);
        bits_allocated = short_of(h, DICOM_tag_bits_allocated);
        bits_stored = short_of(h, DICOM_tag_bits_stored);
        pixel_representation = short_of(h, DICOM_tag_pixel_representation);
        int16_t largest = 0;
        // An absent attribute is not taken as zero. The signed type does no harm, since only
        // equality with zero is tested.
        largest_is_zero = h.get_short(DICOM_tag_largest_image_pixel_value, largest) == 0 && largest == 0;
        window_center = text_of(h, DICOM_tag_window_center, false);
        window_width = text_of(h, DICOM_tag_window_width, false);
        intercept = text_of(h, DICOM_tag_rescale_intercept, false);
        slope = text_of(h, DICOM_tag_rescale_slope, false);
        rescale_type = text_of(h, DICOM_tag_rescale_type, false);
        h.set_list_mode(0);
    }
};

}  // namespace

query_image_parameters_class::query_image_parameters_class(norva_database_class* db, int32_t station_ref)
    : perception_(new perception_calibration_class(db, station_ref)), presets_(new wl_preset_object_class(db)) {}

// The flags are function statics, so they are shared by all objects in the process: 0 is for the
// presets, any other index for perception. The reference lets set_user_name mark a failure as
// reported.
int& query_image_parameters_class::user_failure_reported(int which) {
    static int reported[2] = {0, 0};
    return reported[which ? 1 : 0];
}

// The given name goes to the presets only; perception gets the fixed service user. Both calls run
// while the table is being initialised, so a failure of the first does not skip the second. Either
// failure gives -1. The first failure of each helper in the process is logged as an error, repeats
// as information.
int query_image_parameters_class::set_user_name(const char* name) {
    static const char fn[] = "query_image_parameters_class::set_user_name";
    int result = 0;
    struct {
        int failed;
        const char* line;
    } steps[] = {{presets_->set_user_name(name), ": unable to set user_name for window/level presets."},
                 {perception_->set_user_name(QUERY_IMAGE_PERCEPTION_USER),
                  ": unable to set user_name for perception LUT gammas."}};
    for (int i = 0; i < 2; ++i) {
        if (steps[i].failed == 0) continue;
        int& reported = user_failure_reported(i);
        (reported ? norva_log_info() : norva_log_error()) << fn << steps[i].line << "  Using SYSTEM" << norva_log_eol;
        reported = 1;
        result = -1;
    }
    return result;
}

// The preset cache is dropped on every call, but the gammas are refreshed only for a flag of
// exactly 1.
void query_image_parameters_class::refresh_presets(int32_t flag) {
    presets_->clear_cache();
    if (flag == 1) perception_->refresh();
}

// Private creators of a group sit in elements from 0010 upward, one for each reserved block. The
// scan stops at the first absent element, so a creator behind a gap is not found.
int query_image_parameters_class::has_ffp_private_creator(dicom_base_data_class& header) {
    for (uint16_t element = 0x0010; element <= 0x00FE; ++element) {
        norva_string_class creator;
        if (header.get_string(dicom_string_tag_class(0x0009, element), creator) != 0) return 0;
        creator.trim_trailing_blanks();
        if (creator == "FFP DATA" || creator == "FF PADAT") return 1;
    }
    return 0;
}

// Returns 0 whatever the lookup finds, so callers must go by count and not by the status.
int query_image_parameters_class::get_presets(dicom_base_data_class& header, const char* body_part, int32_t maximum,
                                              int32_t& count, wl_preset_values* out) {
    static const char fn[] = "query_image_parameters_class::get_presets";
    const norva_string_class modality = text_of(header, DICOM_tag_modality, true);
    if (modality == "MR")
        presets_->get_mr_window_values(modality.c_str(), body_part, maximum, count, out);
    else
        presets_->get_window_values(modality.c_str(), body_part, maximum, count, out);
    norva_log_debug() << fn << ": number of presets=" << count << norva_log_eol;
    return 0;
}

// Sorts an MR image by echo weighting and slice orientation, the keys of the MR preset table. A
// caller that already has the plane can pass it; with null one is built from the header and lives
// until the return. On -1 the outputs are still filled, but may mix a found orientation with the
// default echo type, so get_parameters sets both back.
int query_image_parameters_class::get_mr_image_type(dicom_base_data_class& header, const image_plane_class* plane,
                                                    norva_string_class& echo_type, norva_string_class& orientation,
                                                    int& orientation_code) {
    static const char fn[] = "query_image_parameters_class::get_mr_image_type";
    echo_type = "T1";
    orientation = "AXIAL";
    orientation_code = 0;
    norva_ref_ptr<image_plane_class> own;
    if (!plane) {
        own = new image_plane_class;
        if (own->initialize(header) != 0) {
            norva_log_error() << fn << ": cannot get image_plane information from MR header" << norva_log_eol;
            return -1;
        }
        plane = own.get();
    }
    // Locals take the answer, so a failed call leaves the AXIAL defaults standing.
    norva_string_class name;
    int code = 0;
    if (plane->orientation(name, code) != 0) {
        norva_log_error() << fn << ": could not find image orientation" << norva_log_eol;
        return -1;
    }
    orientation = name;
    orientation_code = code;
    // Each time exactly one value.
    double times[2] = {0, 0};
    struct {
        const dicom_string_tag_class& tag;
        const char* missing;
    } needed[] = {{DICOM_tag_echo_time, ": no echo time found"}, {DICOM_tag_repetition_time, ": no repetition time found"}};
    for (int i = 0; i < 2; ++i) {
        // Room for two values, though one is wanted, shows up a multi-valued time: "10\20" gives a
        // count of 2 and is refused, where room for one would have hidden the second.
        double values[2] = {0, 0};
        int32_t count = 0;
        norva_split_decimal_string(text_of(header, needed[i].tag, false), 2, values, count);
        if (count != 1) {
            norva_log_error() << fn << needed[i].missing << norva_log_eol;
            return -1;
        }
        times[i] = values[0];
    }
    const double echo_time = times[0], repetition_time = times[1];
    double inversion_time = 0, flip_angle = 0;
    // Both are optional. Without a value they stay 0, which means no inversion recovery, and for a
    // gradient echo counts as a flip angle below 90.
    first_decimal(text_of(header, DICOM_tag_inversion_time, false), inversion_time);
    first_decimal(text_of(header, DICOM_tag_flip_angle, false), flip_angle);
    const bool gradient_echo = text_of(header, DICOM_tag_scanning_sequence, true) == "GR";
    // Inversion recovery is tested first and overrides the times. Otherwise a repetition time of
    // 2000 gives T2 with an echo time of 90 and PD with 20. A repetition time of 500 with an echo
    // time of 15 gives T1, or PD for a gradient echo at 30 degrees. UNKNOWN still returns 0, and
    // the preset lookup is then made with that word.
    if (inversion_time > 0) {
        echo_type = "IR";
    } else if (repetition_time > 1500) {
        echo_type = echo_time > 50 ? "T2" : "PD";
    } else if (echo_time > 50) {
        if (gradient_echo && flip_angle < 90) {
            echo_type = "T2";
        } else {
            norva_log_debug() << fn << " : unknown echo type" << norva_log_eol;
            echo_type = "UNKNOWN";
        }
    } else {
        echo_type = gradient_echo && flip_angle < 90 ? "PD" : "T1";
    }
    return 0;
}

// Fills the record from the header. A result of -1 means that some value was illegal or could not
// be found and was replaced; the record is complete all the same. Order matters: the depth must be
// final before the lowest stored value, the rescale before the window test, and the window
// fallback before the presets.
int query_image_parameters_class::get_parameters(dicom_base_data_class& header, const char* body_part,
                                                 int32_t apply_presets, const char* preset_name,
                                                 presentation_lut_class& record, int32_t& bits_allocated,
                                                 presentation_perception_values& perception,
                                                 int32_t* window_from_value_range) {
    static const char fn[] = "query_image_parameters_class::get_parameters";
    const header_facts h(header);
    // Cleared before any return, so the caller never reads a stale flag, even for an overlay.
    if (window_from_value_range) *window_from_value_range = 0;
    if (h.largest_is_zero)
        norva_log_error() << fn << " : largest_image_pixel_value (0x0028,0x0107) is zero" << norva_log_eol;
    // An overlay returns 0 with the record, bits_allocated and perception just as the caller
    // passed them.
    if (h.sop_class == k_standalone_overlay) {
        norva_log_debug() << fn << ": standalone overlay found.  Not setting any class values" << norva_log_eol;
        return 0;
    }
    int result = 0;

    bits_allocated = h.bits_allocated;
    int32_t bits_stored = h.bits_stored;
    // Bits allocated must be put right first, because the stored depth is measured against it.
    // With 32 allocated and 12 stored, allocated becomes 8, then 12 exceeds 8 and stored becomes 8
    // too.
    if (bits_allocated != 8 && bits_allocated != 16) {
        norva_log_error() << fn << ": bits allocated = " << bits_allocated
                          << " is an illegal value. Must be 8 or 16. Choosing 8 instead" << norva_log_eol;
        bits_allocated = 8;
        result = -1;
    }
    if (bits_stored > bits_allocated || bits_stored < 1) {
        norva_log_info() << fn << ": bits stored = " << bits_stored << " is illegal for bits_allocated = "
                         << bits_allocated << norva_log_eol;
        bits_stored = bits_allocated;
        result = -1;
    }

    // Equipment known to fill 16 bits differently.
    norva_string_class maker(h.manufacturer);
    // Four characters match a maker whatever follows, so "FUJI PHOTO FILM" counts as "FUJI". Case
    // is kept, which is why "Pick" and "PICK" are separate tests; h.manufacturer still holds the
    // full name for exact comparisons.
    maker.truncate(4);
    if (bits_stored >= 16) {
        // Signed data claiming 16 bits is taken as 12 unless the maker, model or modality is
        // listed. The depth sets the value range used below: at 12 bits it starts at -2048, at 16
        // bits at -32768.
        if (h.pixel_representation == 1) {
            if (maker == "Pick" && h.model == "AF000") {
                norva_log_debug() << fn << ": setting bits_stored= " << bits_stored << " to 15" << norva_log_eol;
                bits_stored = 15;
            } else if (maker == "HITA" || (maker == "PICK" && h.model == "Edge 1.5T") ||
                       h.manufacturer == "TOSHIBA_MEC" || h.modality == "PT" || h.modality == "OT" ||
                       h.modality == "SC") {
                bits_stored = 16;
            } else {
                norva_log_debug() << fn << ": setting bits_stored= " << bits_stored << " to 12" << norva_log_eol;
                bits_stored = 12;
            }
        } else {
            // Unsigned data keeps its 16 bits except in these two cases.
            if (maker == "FUJI") bits_stored = 12;
            if (maker == "Pick" && h.modality == "NM") {
                norva_log_debug() << fn << ": setting Picker NM bits_stored = " << bits_stored << " to 12"
                                  << norva_log_eol;
                bits_stored = 12;
            }
        }
    }

    record.is_signed = h.pixel_representation == 1 ? 1 : 0;
    bool window_known = false;
    int32_t centre = record.window_center, width = record.window_width;
    // Colour gets a fixed window over 0 to 255 and is treated as unsigned whatever the header
    // says. window_known keeps the header's window text from being read, though a VOI table below
    // can still replace this window.
    if (h.photometric == "PALETTE COLOR" || h.photometric == "RGB") {
        if (bits_stored > 8) bits_stored = 8;
        centre = 127;
        width = 255;
        window_known = true;
        record.is_signed = 0;
    }

    norva_string_class rescale_type(h.rescale_type);
    rescale_type.trim_trailing_blanks();
    record.use_od_curve = rescale_type == "LOG_E REL" ? 1 : 0;
    record.is_od = 0;
    // OD data sets both flags, so is_od always comes with use_od_curve. LOG_E REL data uses the
    // curve without being OD.
    if (rescale_type == "OD") record.is_od = record.use_od_curve = 1;

    bool logarithmic_cr = false;
    // Here the whole manufacturer must equal FUJI, not just its first four letters. The private
    // creator then decides, and logarithmic_cr is used later only to pick the fallback window.
    if (h.modality == "CR" && bits_stored == 10 && h.manufacturer == "FUJI" && rescale_type != "OD") {
        norva_log_debug() << fn << ": might be Analogics FUJI CR.  " << norva_log_eol;
        if (has_ffp_private_creator(header)) {
            record.use_od_curve = 1;
            logarithmic_cr = true;
            norva_log_debug() << fn << ": found FFP_DATA private create tag.  "
                              << "Analogics FUJI CR HACK activated.  Is logarithmic data." << norva_log_eol;
        }
    }

    // Must run before the presets, since a non-linear preset replaces the exponent, alpha and flag
    // filled in here.
    perception_->get_gamma_factors(h.modality.c_str(), perception.screens_not_calibrated, perception.screen_gammas[0],
                                   perception.screen_gammas[1], perception.screen_gammas[2],
                                   perception.screen_gammas[3], perception.exponent, perception.alpha,
                                   perception.maximum_density, perception.exponent_flag);

    norva_ref_ptr<dicom_voi_lut_class> voi(new dicom_voi_lut_class);
    if (voi->read_from_header(header) != 0) {
        // Releasing matters when a record is used again: a table from an earlier header must not
        // stay behind.
        record.voi_lut.release();
    } else {
        record.voi_lut = voi;
        int32_t c = 0, w = 0;
        // Separate locals keep the colour window intact when the table has no window equivalent.
        if (voi->get_window_equivalent(c, w) == 0) {
            centre = c;
            width = w;
            window_known = true;
        } else {
            norva_log_debug() << fn << ": no VOI LUT in header." << norva_log_eol;
        }
    }

    norva_ref_ptr<dicom_modality_lut_class> modality_table(new dicom_modality_lut_class);
    // For XA the table is dropped even when it reads well, so the stored depth stays in force as
    // well.
    if (modality_table->read_from_header(header) != 0 || h.modality == "XA") {
        record.modality_lut.release();
    } else {
        record.modality_lut = modality_table;
        int32_t bits = 0;
        // From here on the depth is that of the table's output. A 12-bit image with a table giving
        // 16 bits is tested, and if need be windowed, over the 16-bit range.
        if (modality_table->get_output_bits(bits) == 0) bits_stored = bits;
    }
    record.bits_stored = bits_stored;
    record.is_monochrome1 = h.photometric == "MONOCHROME1" ? 1 : 0;

    // Signed values run from -2^(bits - 1): the window test, the value-range
    // fallback and the fractions all use that range.
    const int32_t shift = bits_stored < 1 ? 0 : (bits_stored > 31 ? 30 : bits_stored - 1);
    // For 12 signed bits the shift is 11 and the lowest value -2048. The shift is capped at 30
    // because -(1 << 31) cannot be formed in int32_t without overflow.
    record.lowest_stored_value = record.is_signed ? -(int32_t{1} << shift) : 0;

    norva_string_class intercept_text(h.intercept), slope_text(h.slope);
    intercept_text.trim_trailing_blanks();
    slope_text.trim_trailing_blanks();
    // strtod gives 0 for text without a number. Such a slope fails the next test, while such an
    // intercept simply counts as 0.
    double slope = std::strtod(slope_text.c_str(), nullptr), intercept = std::strtod(intercept_text.c_str(), nullptr);
    // Both texts must be present, or neither is used. A zero slope would map every pixel to one
    // value, and PET slopes below 0.001 are refused as well.
    bool plausible = intercept_text.length() > 0 && slope_text.length() > 0 && slope != 0 &&
                     !(h.modality == "PT" && slope < 0.001) && std::isfinite(slope) && std::isfinite(intercept);
    bool od_fix = false;
    // An 8-bit OD image with a slope near 1 would cover only a few hundred units. Clearing
    // plausible forces a slope of 16, so that 255 maps to 4080, and od_fix remembers that the
    // header's window may need the same factor.
    if (record.is_od && bits_allocated == 8 && std::fabs(slope) < 1.1) {
        norva_log_debug() << fn << ": incorrect rescale slope for 8-bit OD data found.  "
                          << "Attempting to fix.  This may mess up window/level" << norva_log_eol;
        od_fix = true;
        plausible = false;
    }
    if (!plausible) {
        slope = record.is_od && bits_allocated == 8 ? 16.0 : 1.0;
        intercept = 0;
        norva_log_debug() << fn << ": unreasonable rescale slope and intercept, setting to " << slope << "," << 0
                          << norva_log_eol;
    }
    record.rescale_slope = static_cast<float>(slope);
    record.rescale_intercept = static_cast<float>(intercept);

    bool reasonable = true, from_value_range = false;
    // Reached only when neither colour nor a VOI table gave a window. reasonable otherwise stays
    // true, so the presets below are not forced.
    if (!window_known) {
        double c = 0, w = 0;
        // Only the first value of each text counts. The width is tested after truncation: "0.8"
        // becomes 0 and is refused.
        reasonable = first_decimal(h.window_center, c) && first_decimal(h.window_width, w) && truncated(w) > 0;
        if (reasonable) {
            centre = truncated(c);
            width = truncated(w);
            // A width up to 512 is taken to be in the unscaled 8-bit units: 256 at 128 becomes
            // 4096 at 2048. A larger one is left as already scaled.
            if (od_fix && width <= 512) {
                centre = truncated(centre * 16.0);
                width = truncated(width * 16.0);
            }
            // The window is tried on a scratch table, since the real record must not carry a
            // window that may be refused. The trial needs the same rescale, sign and lowest value,
            // or its fractions would refer to another range.
            presentation_lut_class trial(bits_stored);
            trial.window_width = width;
            trial.window_center = centre;
            trial.rescale_slope = record.rescale_slope;
            trial.rescale_intercept = record.rescale_intercept;
            trial.is_signed = record.is_signed;
            trial.lowest_stored_value = record.lowest_stored_value;
            // These defaults pass the test below, so a header window whose fractions cannot be
            // computed is accepted.
            float cf = 0.5f, wf = 1.0f;
            if (trial.get_frac_wl(cf, wf) != 0) {
                cf = 0.5f;
                wf = 1.0f;
            }
            // The window must touch the value range and be at most twice as wide. For 12 unsigned
            // bits with slope 1 and intercept 0, a width of 400 at 40 passes, a width of 10000 is
            // about 2.4 ranges and fails, and 400 at -3000 ends below the range and fails. Writing
            // !(wf > 0) refuses NaN as well.
            reasonable = !(cf + wf / 2 < 0 || cf - wf / 2 > 1 || wf > 2 || !(wf > 0));
        }
        if (!reasonable) {
            // The two fixed windows leave from_value_range at false, so setup_presentation does
            // not replace them with the measured pixel range.
            if (logarithmic_cr) {
                centre = record.is_monochrome1 ? 554 : 470;
                width = 940;
            } else if (record.is_od) {
                centre = 1800;
                width = 3600;
            } else {
                // The window spans all the depth can hold. Signed 12 bits with slope 1 and
                // intercept -1024 give -3072 to 1024, hence width 4096 at centre -1024. A negative
                // slope turns the ends round, so they are swapped; the sums are done in double to
                // avoid integer overflow.
                const double lowest = record.lowest_stored_value;
                int32_t a = truncated(lowest * slope + intercept);
                int32_t b = truncated((lowest + std::ldexp(1.0, bits_stored)) * slope + intercept);
                if (a > b) std::swap(a, b);
                width = truncated(static_cast<double>(b) - a);
                centre = truncated((static_cast<double>(b) + a) * 0.5);
                from_value_range = true;
            }
        }
    }

    const bool is_sc = h.sop_class == k_secondary_capture, is_mr = h.sop_class == k_mr_image,
               is_ct = h.sop_class == k_ct_image;
    norva_log_debug() << fn << " : this image is : " << (is_sc ? "SECONDARY CAPTURE" : "NOT SECONDARY CAPTURE") << "  "
                      << (is_mr ? "SOP CLASS MR" : "NOT SOP CLASS MR") << "  "
                      << (is_ct ? "SOP CLASS CT" : "NOT SOP CLASS CT") << norva_log_eol;
    norva_log_debug() << fn << " : the window level values " << (reasonable ? "are" : "aren't") << " reasonable"
                      << norva_log_eol;
    norva_log_debug() << fn << " : the apply preset is turned " << (apply_presets ? "on" : "off") << norva_log_eol;

    // Presets are used when asked for, except on secondary captures. MR and CT images whose header
    // window was refused get them even when presets are off.
    if ((!reasonable && (is_mr || is_ct)) || (apply_presets && !is_sc)) {
        if (h.modality == "MR") {
            norva_log_debug() << fn << " : checking for MR modality W/L preset" << norva_log_eol;
            norva_string_class echo, orientation;
            int code = 0;
            // On failure both keys are reset together, so the lookup does not combine a real
            // orientation with a guessed echo type.
            if (get_mr_image_type(header, nullptr, echo, orientation, code) != 0) {
                norva_log_info() << fn << ": unable to get reliable image type info" << norva_log_eol;
                result = -1;
                echo = "T1";
                orientation = "AXIAL";
            }
            int32_t c = 0, w = 0;
            // Without a usable preset the window found so far stays. from_value_range then stays
            // as well, so the caller may still narrow the window to the measured pixels.
            if (presets_->get_mr_window_level(body_part, echo.c_str(), orientation.c_str(), c, w) != 0) {
                norva_log_debug() << fn << ": couldn't find window/level info for MR echo: " << echo << " "
                                  << orientation << " using defaults" << norva_log_eol;
            } else if (w > 0) {
                centre = c;
                width = w;
                from_value_range = false;
            } else {
                norva_log_debug() << fn << ": window_width value " << w << "from MR tables is incorrect.  using defaults"
                                  << norva_log_eol;
            }
        } else {
            norva_log_debug() << fn << " : checking for non-MR modality W/L preset" << norva_log_eol;
            norva_string_class third;
            // A localizer, with an image type such as ORIGINAL\PRIMARY\LOCALIZER, takes no preset
            // and keeps its window.
            norva_nth_string_value(h.image_type, 3, third);
            third.trim_trailing_blanks();
            if (third != "LOCALIZER") {
                wl_preset_values values[QUERY_IMAGE_MAXIMUM_PRESETS];
                int32_t count = 0;
                if (get_presets(header, body_part, QUERY_IMAGE_MAXIMUM_PRESETS, count, values) != 0)
                    norva_log_error() << fn << ": could not get presets" << norva_log_eol;
                if (count > 0) {
                    // The first entry is the default, used when no name is given or none matches.
                    const wl_preset_values* candidate = &values[0];
                    // The curve values are read from the first entry before the names are
                    // compared, so they do not depend on preset_name.
                    if (values[0].non_linear == 1) {
                        perception.exponent = values[0].exponent;
                        perception.alpha = values[0].alpha;
                        perception.exponent_flag = values[0].exponent_flag;
                    }
                    for (int32_t i = 0; i < count; ++i)
                        if (preset_name && values[i].name == preset_name) {
                            candidate = &values[i];
                            break;
                        }
                    // On 8-bit images the preset must reach into 0 to 256 and be no wider than
                    // 512. A width of 400 at 40 spans -160 to 240 and is taken; 80 at 300 starts
                    // at 260 and is refused, as is any width of 1500. The 64-bit sums keep extreme
                    // centres from overflowing.
                    const int32_t half = candidate->width / 2;
                    const bool refused = bits_allocated == 8 &&
                                         (static_cast<int64_t>(candidate->center) + half < 0 ||
                                          static_cast<int64_t>(candidate->center) - half > 256 ||
                                          candidate->width < 0 || candidate->width > 512);
                    if (!refused) {
                        centre = candidate->center;
                        width = candidate->width;
                        from_value_range = false;
                    }
                } else {
                    norva_log_debug() << fn << " : no w/l preset found using defaults ( full window width )"
                                      << norva_log_eol;
                }
            }
        }
    }
    // The window reaches the record only here, once all sources have had their turn.
    record.window_center = centre;
    record.window_width = width;
    if (window_from_value_range) *window_from_value_range = from_value_range ? 1 : 0;
    norva_log_debug() << fn << ": " << h.modality << " window center/width = " << centre << " / " << width
                      << norva_log_eol;
    return result;
}

// Completes the record whatever get_parameters returned and passes that status on, so a caller may
// still use the record after -1.
int query_image_parameters_class::get_presentation(dicom_base_data_class& header, const char* body_part,
                                                   int32_t apply_presets, const char* preset_name,
                                                   presentation_lut_class& record,
                                                   int32_t* window_from_value_range) {
    static const char fn[] = "query_image_parameters_class::get_presentation";
    presentation_perception_values perception;
    int32_t bits_allocated = 0;
    const int result = get_parameters(header, body_part, apply_presets, preset_name, record, bits_allocated, perception,
                                      window_from_value_range);
    if (result != 0) norva_log_info() << fn << ": unable to get presentation_lut_class parameters" << norva_log_eol;
    norva_log_debug() << fn << ": got parameters" << norva_log_eol;
    // Both inversions start off; setup_presentation sets the output one from the image's
    // attributes afterwards.
    record.invert_on_input = 0;
    record.invert_on_output = 0;
    norva_log_debug() << fn << ": set presentation" << norva_log_eol;

    for (int i = 0; i < PERCEPTION_SCREENS; ++i) {
        norva_ref_ptr<display_response_lut_class> response = standard_display_response();
        // Uncalibrated screens all get the same Barten response, while otherwise each screen has
        // its own gamma. Only the value 1 counts as uncalibrated.
        if (perception.screens_not_calibrated == 1)
            response->set_barten_response(1.5, 150.0);
        else
            response->set_gamma_response(perception.screen_gammas[i], 1.5, 150.0);
        norva_log_debug() << fn << ": display response lut setup" << norva_log_eol;
        record.set_display_response(i, response);
        norva_log_debug() << fn << ": display response set" << norva_log_eol;
    }

    norva_ref_ptr<dicom_presentation_lut_class> curve(new dicom_presentation_lut_class(255.0, 255.0));
    // exponent_flag decides which of the two parameters is used, exponent or alpha. It comes from
    // the gamma lookup or from a non-linear preset.
    if (perception.exponent_flag) {
        curve->set_video_lut_type_exponent_parameter(perception.exponent);
        norva_log_debug() << fn << ": dicom lut exponent setup" << norva_log_eol;
    } else {
        curve->set_video_lut_type_display_old_way(perception.alpha);
        norva_log_debug() << fn << ": dicom lut old way setup" << norva_log_eol;
    }
    // The OD part is set for every image, not only for those whose record uses the OD curve.
    curve->set_od_lut_type_display_old_way(perception.maximum_density, 0.01);
    norva_log_debug() << fn << ": dmax set" << norva_log_eol;

    norva_ref_ptr<dicom_pres_lut_class> table(new dicom_pres_lut_class);
    // A header without a presentation table is normal: the computed curve stands and the result is
    // unchanged. is_valid is asked separately, because a successful read need not have found a
    // table.
    if (table->read_from_header(header) != 0) {
        norva_log_debug() << fn << ": could not read from header" << norva_log_eol;
    } else {
        norva_log_debug() << fn << ": header read" << norva_log_eol;
        if (table->is_valid()) {
            norva_log_debug() << fn << ": lut exists" << norva_log_eol;
            norva_log_debug() << fn << ": downcast" << norva_log_eol;
            curve->set_lut_type_supplied(norva_ref_ptr<base_dicom_presentation_lut_class>(table.get()));
            norva_log_debug() << fn << ": lut type set" << norva_log_eol;
        }
    }
    norva_log_debug() << fn << ": got presentation" << norva_log_eol;
    record.set_presentation_lut(curve);
    norva_log_debug() << fn << ": got presentation" << norva_log_eol;
    return result;
}

// Works out a window from the histogram of a region of the full-size image. Returns -1 at the
// first step that fails. The server request is fetched with fetch_now and read back here, so the
// caller needs no later step to collect the pixels.
int query_image_parameters_class::get_auto_window_level_values(const presentation_lut_class* record,
                                                               const ip_image_server_request_class* request,
                                                               ip_image_server_class& server, int32_t region_x,
                                                               int32_t region_y, int32_t region_width,
                                                               int32_t region_height, int32_t& centre, int32_t& width) {
    static const char fn[] = "query_image_parameters_class::get_auto_window_level_values";
    norva_ref_ptr<ip_image_server_request_class> full;
    if (is_get_histogram_image_request(request, full) != 0 || !full) {
        norva_log_error() << fn << ": could not get full size request" << norva_log_eol;
        return -1;
    }
    if (server.fetch_now(full.get()) != 0) {
        norva_log_error() << fn << ": could not fetch full size request" << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<ip_returned_data_class> data;
    norva_ref_ptr<base_memory_class> memory;
    int32_t frame = 0, error = 0;
    full->get_returned_buffer_frame(&data, &memory, &frame, &error);
    // A frame error is only logged, and whatever data came back is used. With no data at all the
    // image size below is 0 by 0, and the outcome rests with is_get_histogram.
    if (error) norva_log_info() << fn << ": problem with image. Proceed." << norva_log_eol;

    // The region inside the image; an empty one is all of it.
    const int32_t image_width = data ? data->width : 0, image_height = data ? data->height : 0;
    region_rect box;
    // Either side being 0 is enough to select the whole image.
    if (region_width == 0 || region_height == 0) {
        box.x = 0;
        box.y = 0;
        box.width = image_width;
        box.height = image_height;
    } else {
        // A negative origin moves to 0, each side is cut to the image, and then the box is pushed
        // back inside with its size kept. In an image 512 wide, a region at 400 with width 200
        // would end at 600, so it moves to 312. The unsigned comparison makes a negative size look
        // huge, which turns it into the full side.
        box.x = region_x < 0 ? 0 : region_x;
        box.y = region_y < 0 ? 0 : region_y;
        box.width = static_cast<uint32_t>(region_width) > static_cast<uint32_t>(image_width) ? image_width : region_width;
        box.height =
            static_cast<uint32_t>(region_height) > static_cast<uint32_t>(image_height) ? image_height : region_height;
        if (static_cast<int64_t>(box.x) + box.width > image_width) box.x = image_width - box.width;
        if (static_cast<int64_t>(box.y) + box.height > image_height) box.y = image_height - box.height;
    }
    if (!record) {
        norva_log_error() << fn << ": could not get presentation lut from image" << norva_log_eol;
        return -1;
    }
    norva_ref_ptr<histogram_class> histogram;
    if (is_get_histogram(data.get(), frame, box, histogram) != 0 || !histogram) {
        norva_log_error() << fn << ": could not get histogram, just returning" << norva_log_eol;
        return -1;
    }
    // Cleared only once there is a histogram, so the earlier failures leave the caller's values
    // alone.
    centre = 0;
    width = 0;
    // The record's rescale goes along because its window is held in modality units and not in
    // stored pixel values.
    if (histogram->return_window_level(record->rescale_slope, record->rescale_intercept, centre, width, -2048, 0) != 0) {
        norva_log_error() << fn << ": could not get window and level values from histogram" << norva_log_eol;
        return -1;
    }
    return 0;
}
