// An image node's presentation set-up: the record built once (from the
// set's template, else from the header through the display parameters) and
// its window reconciled with the node's attributes on every call. The window
// the user set beats the archive's, which beats the header's (or, without
// one, the range of the pixels); an automatic window, when asked for, comes
// last and once.
#include <vector>

#include "archive/qdz_attribute.h"
#include "base/norva_log.h"
#include "dicom/data/dicom_tags.h"
#include "imaging/presentation/histogram_equalization.h"
#include "study/image_tree.h"
#include "study/query_image_parameters.h"
#include "study/series_tree.h"
#include "study/study_tree.h"

namespace {

const char k_name[] = "image_tree_class::setup_presentation";

// The pair goes in untested, negative widths included. A negative width means "no window yet", and
// setup_presentation relies on that when it looks at the record again further on.
void take_window(presentation_lut_class& record, int32_t width, int32_t center) {
    record.window_width = width;
    record.window_center = center;
}

}  // namespace

// Returns 0 when all is set, -1 when the parents, attributes, header, ratios or equalization table
// fail, and 1 when only the automatic window could not be had, by which time presentation_lut
// exists and holds its ordinary window. measure_value_range may be empty. It is called at most
// once, while a record is built from a header that gave no window, and its answer is read from
// min_max_set, not from its status.
int image_tree_class::setup_presentation(const std::function<int()>& measure_value_range) {
    norva_ref_ptr<series_tree_class> series;
    norva_ref_ptr<study_tree_class> study;
    if (get_series_parent(image_tree_ref(this), series) != 0 || get_study_parent(series, study) != 0) {
        norva_log_error() << k_name << ": could not get parent series" << norva_log_eol;
        return -1;
    }
    if (!attributes) {
        norva_log_error() << k_name << ": the associated displayable_image_attributes to the "
                          << "current image is NULL" << norva_log_eol;
        return -1;
    }
    displayable_image_attributes& a = *attributes;
    study_services& services = study_get_services();
    study_presentation_host* host = services.presentation;
    query_image_parameters_class* parameters = host ? host->get_query_image_parameters() : nullptr;
    // Every displayed image passes here: the debug lines cost nothing unless written.
    const bool logging = norva_log_debug().live();
    const char* number = logging ? get_image_number() : "";

    if (!presentation_lut) {
        norva_ref_ptr<presentation_lut_class> record;
        if (shared_info && shared_info->presentation_template) {
            // A copy, so that the window changes made below for this image stay out of the set's
            // template.
            record = new presentation_lut_class(*shared_info->presentation_template);
        } else {
            // The header is read only when shared_info does not hold one yet. Asking for it again
            // after the read also catches a read that reports success but leaves no header.
            if (!shared_info ||
                (!shared_info->get_header() &&
                 read_image_header(services.database, services.local_ae_ref, services.file_opener) != 0) ||
                !shared_info->get_header()) {
                norva_log_error() << k_name << ": could not read image header" << norva_log_eol;
                return -1;
            }
            dicom_base_data_class& header = *shared_info->get_header();
            long bits = 0;
            // The two sources are exclusive: a study from the database is not checked against its
            // header. A missing or zero value ends as 8 bits, and a depth of 32 is passed on as
            // 24.
            if (study->get_from_database()) {
                bits = get_long_attribute(qdz_well_known::object_detail.bits_stored);
            } else {
                uint16_t stored = 0;
                if (header.get_short(DICOM_tag_bits_stored, stored) == 0) bits = stored;
            }
            if (bits <= 0) bits = 8;
            norva_log_debug() << k_name << ": creating new presentation class for image number " << number
                              << " (bits stored ) " << static_cast<int32_t>(bits) << norva_log_eol;
            record = new presentation_lut_class(static_cast<int32_t>(bits > 24 ? 24 : bits));
            if (parameters) {
                const char* body_part = study->get_study_body_part();
                int32_t from_value_range = 0;
                // The status is not tested because get_parameters puts fallbacks into the record
                // even when it returns -1. Only from_value_range matters here: 1 says that the
                // window is the full span of the depth and not one somebody chose.
                parameters->get_presentation(header, body_part, host->apply_presets(study->get_modality(), body_part),
                                             get_image_echo_numbers(), *record, &from_value_range);
                // Without a window of its own an image spans a sliver of
                // what its depth allows, and would show black: the range its
                // pixels hold, when the cell has measured it, is the window.
                if (from_value_range && !min_max_set && measure_value_range) measure_value_range();
                // If the range is still unknown or set_min_max_window refuses it, the full-depth
                // window from get_parameters stays in the record.
                if (from_value_range && min_max_set &&
                    record->set_min_max_window(min_pixel_value, max_pixel_value) == 0)
                    norva_log_debug() << k_name << ": no window in the header; the pixels' range gives width "
                                      << record->window_width << " centre " << record->window_center
                                      << norva_log_eol;
            } else {
                norva_log_info() << k_name << ": no display parameters; the header's window is not read"
                                 << norva_log_eol;
            }
            if (shared_info) shared_info->presentation_template = record;
        }
        presentation_lut = record;

        // A negative initial width means that these attributes never had a window. The record's
        // window is then kept as the initial one, which a later reset goes back to. It must be
        // saved before take_window, or a window already waiting in the attributes would be stored
        // as the original.
        if (a.get_initial_window_width() < 0) {
            a.set_initial_window_width(record->window_width);
            a.set_initial_window_center(record->window_center);
            if (a.get_window_width() > 0) take_window(*record, a.get_window_width(), a.get_window_center());
            // The first frame passes its window to the nodes of its series that have attributes.
            // With their initial width no longer negative, the other frames go to the else branch
            // on their own set-up and open with this same window.
            if (is_frame && frame_number == 0) {
                series_image_list images;
                series->gather_all_images(images);
                for (const image_tree_ref& image : images) {
                    displayable_image_attributes* other = image->attributes.get();
                    if (!other) continue;
                    other->set_window_width(record->window_width);
                    other->set_window_center(record->window_center);
                    other->set_initial_window_width(a.get_initial_window_width());
                    other->set_initial_window_center(a.get_initial_window_center());
                }
            }
        } else {
            // The attributes may still hold a negative width here. It is copied all the same and
            // put right further down, where both widths are found negative.
            take_window(*record, a.get_window_width(), a.get_window_center());
            if (logging)
                norva_log_debug() << k_name << ": setting window width and center for " << number << norva_log_eol;
        }
        // A positive width fraction means that ratios have been stored. They are turned into a
        // window only while apply_fractions is set, and clearing that flag afterwards makes the
        // next set-up use the integer window instead of working it out again.
        if (a.get_width_fraction() > 0) {
            if (a.get_apply_fractions()) {
                norva_log_debug() << k_name << ": setting new window width and center by ratios" << norva_log_eol;
                record->set_frac_wl(a.get_centre_fraction(), a.get_width_fraction());
                // As on a later set-up: the attributes hold the window shown.
                a.set_window_width(record->window_width);
                a.set_window_center(record->window_center);
                a.set_apply_fractions(0);
            } else {
                norva_log_debug() << k_name << ": setting new window width and center by values" << norva_log_eol;
                take_window(*record, a.get_window_width(), a.get_window_center());
            }
        }
        // No user or archive window has turned up. If the record is negative too, it got that from
        // the attributes above, and the initial window serves both; otherwise the attributes take
        // the record's window.
        if (a.get_window_width() < 0) {
            if (record->window_width < 0) {
                a.set_window_width(a.get_initial_window_width());
                a.set_window_center(a.get_initial_window_center());
                take_window(*record, a.get_window_width(), a.get_window_center());
            } else {
                a.set_window_width(record->window_width);
                a.set_window_center(record->window_center);
            }
        }
        float centre_fraction = 0, width_fraction = 0;
        // The ratios are worked out from the window finally chosen, so the attributes' fractions
        // and integers agree. Later set-ups branch on the sign of the width fraction, so this must
        // come after the last window change in this branch.
        if (record->get_frac_wl(centre_fraction, width_fraction) != 0) {
            norva_log_error() << k_name << ": cannot get window level ratios" << norva_log_eol;
            return -1;
        }
        a.set_centre_fraction(centre_fraction);
        a.set_width_fraction(width_fraction);
    } else {
        presentation_lut_class& record = *presentation_lut;
        if (logging)
            norva_log_debug() << k_name << ": using old presentation class for image number " << number
                              << norva_log_eol;
        // On an existing record a negative width fraction asks for the initial window. Only the
        // record changes, so following calls do the same until a fraction is stored again.
        if (a.get_width_fraction() < 0) {
            norva_log_debug() << k_name << ": setting width and center by their original values" << norva_log_eol;
            take_window(record, a.get_initial_window_width(), a.get_initial_window_center());
        } else {
            if (a.get_apply_fractions()) {
                norva_log_debug() << k_name << ": setting new window width and center by ratios" << norva_log_eol;
                // The table rounds the ratios to its own integers, so these are read back into the
                // attributes and not computed a second time here.
                record.set_frac_wl(a.get_centre_fraction(), a.get_width_fraction());
                a.set_window_width(record.window_width);
                a.set_window_center(record.window_center);
            } else {
                norva_log_debug() << k_name << ": setting new window width and center by values" << norva_log_eol;
                take_window(record, a.get_window_width(), a.get_window_center());
            }
            a.set_apply_fractions(0);
        }
    }

    presentation_lut_class& record = *presentation_lut;
    // Set on every call, for new and old records alike, because get_presentation clears the flag
    // and the user may have toggled inversion since.
    record.invert_on_output = a.get_inverted() ? 1 : 0;
    if (logging)
        norva_log_debug() << k_name << ": window width " << record.window_width << " window center "
                          << record.window_center << " image number " << number << norva_log_eol;
    // The user's table is handed over once. The record keeps it from then on, and clearing the
    // node's pointer stops later calls from setting it again.
    if (user_presentation_lut) {
        record.set_presentation_lut(user_presentation_lut);
        user_presentation_lut.release();
    }

    // Equalization and the automatic window exclude each other: with a histogram table present,
    // window mode 1 is not looked at.
    if (histogram_lut) {
        norva_ref_ptr<histogram_equalization_lut_class> table(new histogram_equalization_lut_class);
        if (table->create_lut(histogram_lut) != 0) {
            norva_log_error() << k_name << ": could not create lut" << norva_log_eol;
            return -1;
        }
        record.set_equalization_lut(table);
    } else if (a.get_window_mode() == 1) {
        record.equalization_lut.release();
        region_rect region;
        a.get_region(region);
        std::vector<int32_t> formats;
        if (host) host->get_screen_formats(formats);
        norva_ref_ptr<displayable_image_class> shown;
        // Formats are tried in turn until one has a displayable whose pixels have come back. The
        // !shown test lets an empty list enter the body, where the index test reports the failure.
        // A format without a displayable ends the search at once; if all have one but none has
        // data, the last is used.
        for (size_t i = 0; i < formats.size() || !shown; ++i) {
            if (i >= formats.size() || get_displayable_by_screen_format(shown, formats[i]) != 0) {
                norva_log_error() << k_name << ": could not get a displayable using the current image"
                                  << norva_log_eol;
                return 1;
            }
            if (shown->request && shown->request->returned_data) break;
        }
        ip_image_server_class* server = host ? host->get_image_server() : nullptr;
        int32_t centre = 0, width = 0;
        // The record is only read here, so a failure leaves the window chosen above in force.
        if (!parameters || !server ||
            parameters->get_auto_window_level_values(&record, shown->request.get(), *server, region.x, region.y,
                                                     region.width, region.height, centre, width) != 0) {
            norva_log_error() << k_name << ": could not get auto window level values" << norva_log_eol;
            return 1;
        }
        if (set_window_level_and_region(centre, width, region.x, region.y, region.width, region.height, 0) != 0) {
            norva_log_error() << k_name << ": could not set window level on screen image" << norva_log_eol;
            return 1;
        }
    }
    // Made by the first call that gets this far and not replaced by later ones. The early returns
    // skip it, and a later successful call then makes it.
    if (!initial_presentation_lut) initial_presentation_lut = new presentation_lut_class(*presentation_lut);
    return 0;
}
