/*
 * Keeps the settings that govern how images go to each destination AE, in three database tables.
 * Each table has one static dare_per_ae_settings object that ties the record type to its columns
 * and cache, and the freshen functions, getters and setters all go through that same object. A
 * getter fetches a record and turns its texts and flag letters into the caller's integers and
 * character buffers; a setter fills a fresh record and hands it over whole. The settings object's
 * result code is passed back unchanged, while the lookup by AE title adds a result of its own when
 * no service is found.
 */
#include "archive/dare_transfer_settings.h"

#include "archive/dare_per_ae.h"
#include "archive/dare_values.h"
#include "base/norva_log.h"
#include "platform/qeb_service.h"

namespace {

using compression = dare_compression_record;
using simplification = dare_simplification_record;
using batch = dare_batch_transmission_record;

// Built on the first call and shared by the later ones, so it does not depend on the order in
// which static objects of other files are constructed. Each column name is paired with the record
// member that holds it, and the two must be changed together.
dare_per_ae_settings<compression>& compressions() {
    static dare_per_ae_settings<compression> s(
        "dare_compression", "DARE_COMPRESSIONS",
        {
            dare_number_column("ae_ref", &compression::ae_ref),
            dare_text_column("compression", &compression::compression),
            dare_text_column("algorithm", &compression::algorithm),
            dare_number_column("q_factor", &compression::q_factor),
        },
        {"freshen_compressions", "dare_compression_class::get_compression_parameters",
         "dare_compression_class::set_compression_parameters", "compression"});
    return s;
}

// The flags of a simplification row in the order of its columns.
norva_string_class simplification::*const k_simplification_flags[] = {
    &simplification::simplification, &simplification::demographics, &simplification::eight_bit,
    &simplification::video,          &simplification::apply_w_l,    &simplification::monochrome,
    &simplification::auto_rotate_ct, &simplification::force_rgb_to_pixel_interleave,
};
// Eight, derived from the table itself. Both simplification methods use it as the bound for their
// own local flags arrays, so a pointer added to the table needs an entry at the same position in
// each of them, or the loops would run past their end.
const int k_simplification_flag_count = sizeof k_simplification_flags / sizeof k_simplification_flags[0];

// Eight of the eleven columns are flags kept as text, and these are also listed in
// k_simplification_flags; ae_ref, max_width and max_height are numbers and are moved one by one.
dare_per_ae_settings<simplification>& simplifications() {
    static dare_per_ae_settings<simplification> s(
        "dare_simplification", "DARE_SIMPLIFICATIONS",
        {
            dare_number_column("ae_ref", &simplification::ae_ref),
            dare_text_column("simplification", &simplification::simplification),
            dare_number_column("max_width", &simplification::max_width),
            dare_number_column("max_height", &simplification::max_height),
            dare_text_column("demographics", &simplification::demographics),
            dare_text_column("eight_bit", &simplification::eight_bit),
            dare_text_column("video", &simplification::video),
            dare_text_column("apply_w_l", &simplification::apply_w_l),
            dare_text_column("monochrome", &simplification::monochrome),
            dare_text_column("auto_rotate_ct", &simplification::auto_rotate_ct),
            dare_text_column("force_rgb_to_pixel_interleave", &simplification::force_rgb_to_pixel_interleave),
        },
        {"freshen_simplifications", "dare_simplification_class::get_simplification_parameters",
         "dare_simplification_class::set_simplification_parameters", "simplification"});
    return s;
}

// The two times are plain text columns: they are carried between table and caller without being
// parsed or compared here.
dare_per_ae_settings<batch>& batches() {
    static dare_per_ae_settings<batch> s(
        "dare_batch_transmission", "DARE_BATCH_TRANSMISSIONS",
        {
            dare_number_column("ae_ref", &batch::ae_ref),
            dare_text_column("batch_transmission", &batch::batch_transmission),
            dare_text_column("start_time", &batch::start_time),
            dare_text_column("stop_time", &batch::stop_time),
        },
        {"freshen_batch_transmissions", "dare_batch_transmission_class::get_batch_transmission_parameters",
         "dare_batch_transmission_class::set_batch_transmission_parameters", "batch_transmission"});
    return s;
}

// Skips a null output pointer, so a caller may ask for only some of the numbers.
void put(int* out, int value) {
    if (out) *out = value;
}

}  // namespace

int freshen_compressions(norva_database_class* db) { return compressions().freshen(db); }
int freshen_simplifications(norva_database_class* db) { return simplifications().freshen(db); }
int freshen_batch_transmissions(norva_database_class* db) { return batches().freshen(db); }

// The outputs are written whatever rc says. The record starts with "F", "JPEG" and 80, so anything
// get() leaves untouched reaches the caller as 0, "JPEG" and 80.
int dare_compression_class::get_compression_parameters(int32_t ae_ref, int* compression_flag, char* algorithm,
                                                       int32_t algorithm_size, int* q_factor) {
    compression r;
    int rc = compressions().get(db_, ae_ref, r);
    put(compression_flag, dare_flag_is_t(r.compression));
    dare_copy_text(r.algorithm, algorithm, algorithm_size);
    put(q_factor, r.q_factor);
    return rc;
}

// Every field is assigned, so none of the record's defaults survives. A call with ae_ref 7, flag
// 1, a null algorithm and 90 hands over 7, "T", an empty text and 90, not "JPEG".
int dare_compression_class::set_compression_parameters(int32_t ae_ref, int compression_flag, const char* algorithm,
                                                       int q_factor) {
    compression r;
    r.ae_ref = ae_ref;
    r.compression = dare_flag_letter(compression_flag);
    r.algorithm = algorithm ? algorithm : "";
    r.q_factor = q_factor;
    return compressions().set(db_, r);
}

int dare_simplification_class::get_simplification_parameters(int32_t ae_ref, int* simplification_flag,
                                                             int* max_width, int* max_height, int* demographics,
                                                             int* eight_bit, int* video, int* apply_w_l,
                                                             int* monochrome, int* auto_rotate_ct,
                                                             int* force_rgb_to_pixel_interleave) {
    simplification r;
    int rc = simplifications().get(db_, ae_ref, r);
    // Same order as k_simplification_flags, which leaves out the two sizes although they stand
    // between simplification_flag and demographics in the parameter list. Swapping two entries
    // would still compile and hand out the wrong flags.
    int* flags[] = {simplification_flag, demographics, eight_bit, video, apply_w_l,
                    monochrome, auto_rotate_ct, force_rgb_to_pixel_interleave};
    // For i = 6 the member pointer selects r.auto_rotate_ct, which is "T" in a fresh record, and 1
    // goes to the caller's auto_rotate_ct.
    for (int i = 0; i < k_simplification_flag_count; ++i) put(flags[i], dare_flag_is_t(r.*k_simplification_flags[i]));
    put(max_width, r.max_width);
    put(max_height, r.max_height);
    return rc;
}

int dare_simplification_class::set_simplification_parameters(int32_t ae_ref, int simplification_flag, int max_width,
                                                             int max_height, int demographics, int eight_bit,
                                                             int video, int apply_w_l, int monochrome,
                                                             int auto_rotate_ct,
                                                             int force_rgb_to_pixel_interleave) {
    simplification r;
    r.ae_ref = ae_ref;
    const int flags[] = {simplification_flag, demographics, eight_bit, video, apply_w_l,
                         monochrome, auto_rotate_ct, force_rgb_to_pixel_interleave};
    // Only 1 is stored as "T", so a flag passed as 2 reads back as 0.
    for (int i = 0; i < k_simplification_flag_count; ++i) r.*k_simplification_flags[i] = dare_flag_letter(flags[i]);
    r.max_width = max_width;
    r.max_height = max_height;
    return simplifications().set(db_, r);
}

int dare_batch_transmission_class::get_batch_transmission_parameters(int32_t ae_ref, int* batch_transmission,
                                                                     char* start_time, int32_t start_time_size,
                                                                     char* stop_time, int32_t stop_time_size) {
    batch r;
    int rc = batches().get(db_, ae_ref, r);
    put(batch_transmission, dare_flag_is_t(r.batch_transmission));
    dare_copy_text(r.start_time, start_time, start_time_size);
    dare_copy_text(r.stop_time, stop_time, stop_time_size);
    return rc;
}

// Resolves the title to an ae_ref through the service configuration and leaves the rest to the
// overload above, whose result codes then apply.
int dare_batch_transmission_class::get_batch_transmission_parameters(const char* ae_title, int* batch_transmission,
                                                                     char* start_time, int32_t start_time_size,
                                                                     char* stop_time, int32_t stop_time_size) {
    static const char name[] = "dare_batch_transmission_class::get_batch_transmission_parameters";
    // A null title is looked up and logged as an empty one.
    if (!ae_title) ae_title = "";
    qeb_service_configuration_record configuration;
    qeb_service_class services(db_);
    // Any non-zero result takes this branch, so a lookup that fails for another reason is answered
    // like an unknown title.
    if (services.get_service_configuration(ae_title, "PUBLIC", "DICOM", configuration) != 0) {
        norva_log_debug() << name << ": failed to find configuration for \"" << ae_title
                          << "\", assuming destination is active" << norva_log_eol;
        // All outputs are set here too, so a caller that ignores the result still reads defined
        // values.
        put(batch_transmission, 0);
        dare_copy_text("", start_time, start_time_size);
        dare_copy_text("", stop_time, stop_time_size);
        return 1;
    }
    return get_batch_transmission_parameters(configuration.ae_ref, batch_transmission, start_time, start_time_size,
                                             stop_time, stop_time_size);
}

// Null times are stored as empty texts, the same as the defaults of a new record.
int dare_batch_transmission_class::set_batch_transmission_parameters(int32_t ae_ref, int batch_transmission,
                                                                     const char* start_time,
                                                                     const char* stop_time) {
    batch r;
    r.ae_ref = ae_ref;
    r.batch_transmission = dare_flag_letter(batch_transmission);
    r.start_time = start_time ? start_time : "";
    r.stop_time = stop_time ? stop_time : "";
    return batches().set(db_, r);
}
