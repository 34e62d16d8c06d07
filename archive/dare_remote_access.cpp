/*
 * Serves one settings row per AE through a single shared settings object that ties the table's
 * columns to the fields of the record. The getter starts from a default record, lets the settings
 * object fill it and copies it into the caller's variables. The setter goes the other way and
 * builds a whole record from its arguments. Getter, setter and the free refresh function all go
 * through settings(), so they work on the same cache.
 */
#include "archive/dare_remote_access.h"

#include "archive/dare_per_ae.h"
#include "archive/dare_values.h"

namespace {

using record = dare_remote_access_record;

// The object is built on the first call and then lives as long as the process. Building it here
// rather than at namespace scope keeps it free of the order in which other files' statics start
// up.
dare_per_ae_settings<record>& settings() {
    static dare_per_ae_settings<record> s(
        "dare_remote_access", "DARE_REMOTE_ACCESSS",
        {
            dare_number_column("ae_ref", &record::ae_ref),
            dare_text_column("dialup", &record::dialup),
            dare_text_column("dialup_entry_name", &record::dialup_entry_name),
            dare_text_column("phone_book_path", &record::phone_book_path),
            dare_text_column("dialup_user", &record::dialup_user),
            dare_text_column("dialup_password", &record::dialup_password, true),
        },
        {"freshen_remote_accesss", "dare_remote_access_class::get_remote_access_parameters",
         "dare_remote_access_class::set_remote_access_parameters", "remote_access"});
    return s;
}

}  // namespace

int freshen_remote_accesss(norva_database_class* db) { return settings().freshen(db); }

int dare_remote_access_class::get_remote_access_parameters(int32_t ae_ref, int* dialup, char* entry_name,
                                                           int32_t entry_name_size, char* phone_book_path,
                                                           int32_t phone_book_path_size, char* user,
                                                           int32_t user_size, char* password,
                                                           int32_t password_size) {
    record r;
    int rc = settings().get(db_, ae_ref, r);
    // The outputs are written without looking at rc. Since r was constructed with the defaults, a
    // caller may log a failure and carry on with usable values.
    if (dialup) *dialup = dare_flag_is_t(r.dialup);
    dare_copy_text(r.dialup_entry_name, entry_name, entry_name_size);
    dare_copy_text(r.phone_book_path, phone_book_path, phone_book_path_size);
    dare_copy_text(r.dialup_user, user, user_size);
    dare_copy_text(r.dialup_password, password, password_size);
    return rc;
}

int dare_remote_access_class::set_remote_access_parameters(int32_t ae_ref, int dialup, const char* entry_name,
                                                           const char* phone_book_path, const char* user,
                                                           const char* password) {
    record r;
    r.ae_ref = ae_ref;
    r.dialup = dare_flag_letter(dialup);
    // A null text enters the record as an empty one. The present row is not consulted here, so
    // null does not mean "leave this column alone".
    r.dialup_entry_name = entry_name ? entry_name : "";
    r.phone_book_path = phone_book_path ? phone_book_path : "";
    r.dialup_user = user ? user : "";
    r.dialup_password = password ? password : "";
    return settings().set(db_, r);
}
