/*
 * Answers who a user is and what a privilege level may do, from two process-wide lists read from
 * the database. Each list has its own lock, and a load holds it while it refreshes the list if
 * needed, finds the row by binary search and copies it out; that search relies on the sort done at
 * the end of each complete refresh. Passwords stay in the list as stored digits and are decoded
 * only in the caller's copy, with a key read from the registry store and kept under the user lock.
 */
#include "archive/dare_user.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "archive/dare_columns.h"
#include "archive/dare_status.h"
#include "archive/dare_values.h"
#include "base/norva_log.h"
#include "base/norva_thread.h"
#include "platform/qeb_cache.h"
#include "platform/qeb_dialect.h"

const char DARE_PASSWORD_KEY_REGISTRY_KEY[] = "SOFTWARE\\Brek\\Zelto 4";
const char DARE_PASSWORD_KEY_VALUE[] = "password key";

namespace {

using user = dare_user_object_class;
using privileges = dare_privileges_object_class;

// These names are used both by the refreshes and by dare_forget_rights; if they differed,
// forgetting would not reach the lists.
const char USERS_CACHE[] = "DARE_USER_LIST";
const char PRIVILEGES_CACHE[] = "DARE_PRIVILEGES_LIST";

// can_change_password is a whole flag: a stored "true" gives 0 here, while the flags in
// privileges_columns look only at the first letter and would give 1.
const dare_column_list<user>& user_columns() {
    static const dare_column_list<user> c = {
        dare_text_column("user_id", &user::user_id),
        dare_text_column("user_name", &user::user_name),
        dare_text_column("user_comment", &user::user_comment),
        dare_text_column("short_user_id", &user::short_user_id),
        dare_text_column("current_password", &user::current_password, true),
        dare_text_column("old_password1", &user::old_password1, true),
        dare_text_column("old_password2", &user::old_password2, true),
        dare_number_column("password_valid_days", &user::password_valid_days),
        dare_number_column("can_change_password", &user::can_change_password, DARE_COLUMN_WHOLE_FLAG),
        dare_number_column("date_time_password_changed", &user::date_time_password_changed),
        dare_text_column("privilege_level", &user::privilege_level),
    };
    return c;
}

// The text columns that lose their trailing blanks after reading. A new text column needs an entry
// here as well as in user_columns.
norva_string_class user::*const k_user_texts[] = {
    &user::user_id,       &user::user_name,     &user::user_comment,  &user::short_user_id,
    &user::current_password, &user::old_password1, &user::old_password2, &user::privilege_level,
};

struct password_column {
    const char* column;
    norva_string_class user::*field;
};
// Walked both by the check at refresh and by the decoding in load. A password column left out
// would reach callers as its stored digits.
const password_column k_passwords[] = {
    {"current_password", &user::current_password},
    {"old_password1", &user::old_password1},
    {"old_password2", &user::old_password2},
};

const dare_column_list<privileges>& privileges_columns() {
    static const dare_column_list<privileges> c = {
        dare_text_column("privilege_level", &privileges::privilege_level),
        dare_text_column("context", &privileges::context),
        dare_text_column("operation", &privileges::operation),
        dare_number_column("study_open", &privileges::study_open, DARE_COLUMN_FLAG),
        dare_number_column("study_new", &privileges::study_new, DARE_COLUMN_FLAG),
        dare_number_column("study_dictated", &privileges::study_dictated, DARE_COLUMN_FLAG),
        dare_number_column("study_reported", &privileges::study_reported, DARE_COLUMN_FLAG),
        dare_number_column("study_approved", &privileges::study_approved, DARE_COLUMN_FLAG),
        dare_number_column("cached_only", &privileges::cached_only, DARE_COLUMN_FLAG),
    };
    return c;
}

// The users sorted by the bytes of user_id, passwords as stored, and the
// password key: all touched only under the lock.
struct user_cache {
    // Taken by the public functions. read_key and freshen_users_locked do not take it themselves
    // and rely on their caller holding it.
    norva_semaphore_class lock{1};
    std::vector<norva_ref_ptr<user>> records;
    // Kept apart from the key because a failed reading counts too: a missing or invalid setting is
    // not looked up again until dare_forget_password_key.
    bool key_read = false;
    char key[DARE_PASSWORD_KEY_LENGTH + 1] = "";
};

user_cache& users() {
    static user_cache c;
    return c;
}

// Has a lock of its own, so looking up a privilege row does not wait for a refresh of the users.
struct privileges_cache {
    norva_semaphore_class lock{1};
    std::vector<norva_ref_ptr<privileges>> records;
};

privileges_cache& privilege_rows() {
    static privileges_cache c;
    return c;
}

// Must order ids exactly as the sort in freshen_users_locked does, or the binary search would miss
// rows. Case counts: "Bob" comes before "bob".
bool user_id_less(const norva_ref_ptr<user>& r, const char* id) { return std::strcmp(r->user_id.text(), id) < 0; }

// -1, 0 or 1 by level, then context, then operation, case ignored.
int compare_triple(const privileges& r, const char* level, const char* context, const char* operation) {
    // A later key is compared only when the earlier ones tie. Callers test just the sign, since
    // strcasecmp may return values other than -1 and 1. Sort and search share this function so
    // that they cannot disagree.
    int c = strcasecmp(r.privilege_level.text(), level);
    if (c == 0) c = strcasecmp(r.context.text(), context);
    if (c == 0) c = strcasecmp(r.operation.text(), operation);
    return c;
}

// The digit's value, 11 for 'b' or 'B', and -1 for any other character, a NUL included.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads the key setting the first time (the user lock held): 1 when it is
// valid.
bool read_key() {
    user_cache& c = users();
    if (!c.key_read) {
        c.key_read = true;
        c.key[0] = 0;
        norva_string_class value;
        // The check comes before the copy: it proves ten letters and a terminator, so the
        // fixed-length copy neither reads past the value nor overfills the key.
        if (get_registry_string(QEB_HKEY_LOCAL_MACHINE, DARE_PASSWORD_KEY_REGISTRY_KEY, DARE_PASSWORD_KEY_VALUE,
                                value) == 0 &&
            dare_password_key_is_valid(value.text()))
            std::memcpy(c.key, value.text(), DARE_PASSWORD_KEY_LENGTH + 1);
    }
    // A valid key starts with a letter, so an empty first byte is enough to mean there is none.
    return c.key[0] != 0;
}

// The stored digits of one password decoded into the field, or empty.
void decode_field(norva_string_class& field, const char* key) {
    char clear[DARE_PASSWORD_MAX + 1];
    int32_t length = 0;
    // Without a key the decoder is not called and clear stays unset; the zero length then stands
    // for an empty password.
    if (!key || dare_decode_password(field.text(), static_cast<size_t>(field.length()), key, clear, &length) != 0)
        length = 0;
    // The length is passed along because a decoded byte can be 0, as when the digits 41 meet the
    // key letter 'A'.
    field.assign(clear, length);
    field.trim_trailing_blanks();
    std::memset(clear, 0, sizeof clear);
}

// Logs each stored password that will load empty (the key is valid).
void check_password_digits(const user& r) {
    static const char name[] = "freshen_user_list";
    for (auto& p : k_passwords) {
        const norva_string_class& digits = r.*p.field;
        // Covers the whole text, as dare_decode_password does, since one bad character anywhere
        // empties the password. The break keeps it to one message per column.
        for (int32_t i = 0; i < digits.length(); ++i) {
            if (hex_value(digits.text()[i]) >= 0) continue;
            norva_log_error() << name << ": " << p.column << " of user_id \"" << r.user_id
                              << "\" is not hexadecimal, it loads empty" << norva_log_eol;
            break;
        }
    }
}

int freshen_users_locked(norva_database_class* db) {
    static const char name[] = "freshen_user_list";
    auto& records = users().records;
    return dare_freshen_list(
        db, {name, USERS_CACHE, "user_value", "user"}, "dare_user", user_columns(), records,
        [](user& r) {
            for (auto field : k_user_texts) (r.*field).trim_trailing_blanks();
        },
        [&](bool complete) {
            // After an incomplete reading nothing is sorted and no password messages are logged.
            if (!complete) return;
            // Equal ids keep their order of reading.
            std::stable_sort(records.begin(), records.end(),
                             [](const norva_ref_ptr<user>& a, const norva_ref_ptr<user>& b) {
                                 return std::strcmp(a->user_id.text(), b->user_id.text()) < 0;
                             });
            // With a valid key each password is checked by itself; without one a single message
            // covers them all.
            if (read_key()) {
                for (auto& r : records) check_password_digits(*r);
                return;
            }
            norva_log_error() << name << ": no password key of " << static_cast<int>(DARE_PASSWORD_KEY_LENGTH)
                              << " letters in the setting \"" << DARE_PASSWORD_KEY_VALUE
                              << "\", every password loads empty" << norva_log_eol;
        });
}

// Works like the user refresh but has no password step. Only the three key texts need trimming, as
// the other columns are numbers.
int freshen_privileges_locked(norva_database_class* db) {
    auto& records = privilege_rows().records;
    return dare_freshen_list(
        db, {"freshen_privileges_list", PRIVILEGES_CACHE, "privileges_value", "privileges"}, "dare_privileges",
        privileges_columns(), records,
        [](privileges& r) {
            r.privilege_level.trim_trailing_blanks();
            r.context.trim_trailing_blanks();
            r.operation.trim_trailing_blanks();
        },
        [&](bool complete) {
            if (!complete) return;
            std::stable_sort(records.begin(), records.end(),
                             [](const norva_ref_ptr<privileges>& a, const norva_ref_ptr<privileges>& b) {
                                 return compare_triple(*a, b->privilege_level.text(), b->context.text(),
                                                       b->operation.text()) < 0;
                             });
        });
}

norva_string_class trimmed(const char* text) {
    norva_string_class t = text ? text : "";
    dare_trim_blanks(t);
    return t;
}

}  // namespace

int dare_password_key_is_valid(const char* key) {
    if (!key) return 0;
    // Stops at the first byte that is not a letter, the terminator included, so a short key is not
    // read past its end.
    for (int i = 0; i < DARE_PASSWORD_KEY_LENGTH; ++i) {
        char c = key[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return 0;
    }
    // The byte after the tenth letter must be the terminator, which refuses longer keys.
    return key[DARE_PASSWORD_KEY_LENGTH] == 0;
}

// Checks all digits first, then XORs each byte with the key letter at its position. With a key
// starting "Kq", the digits "2A3" give 2A ^ 4B = 61, 'a', and 3 ^ 71 = 72, 'r', so the password is
// "ar".
int dare_decode_password(const char* digits, size_t length, const char* key, char* out, int32_t* out_length) {
    *out_length = 0;
    // Emptied before the check, so a refusal leaves an empty password and not a partial one.
    out[0] = 0;
    // Null digits count as an empty text and give an empty password with DARE_OK.
    if (!digits) length = 0;
    for (size_t i = 0; i < length; ++i)
        if (hex_value(digits[i]) < 0) return DARE_BAD_VALUE;
    // At most 128 digits are used, so n ends at 64 or less and the terminator still fits in out.
    size_t used = std::min(length, static_cast<size_t>(2 * DARE_PASSWORD_MAX));
    int32_t n = 0;
    for (size_t i = 0; i < used; i += 2) {
        int value = hex_value(digits[i]);
        // A last single digit stands for its own value: "3" is 3, not 30 hexadecimal.
        if (i + 1 < used) value = value * 16 + hex_value(digits[i + 1]);
        out[n] = static_cast<char>(value ^ static_cast<unsigned char>(key[n % DARE_PASSWORD_KEY_LENGTH]));
        ++n;
    }
    out[n] = 0;
    *out_length = n;
    return DARE_OK;
}

// The cached rows need no rereading, because they hold the stored digits; the next load already
// decodes them with the newly read key.
void dare_forget_password_key() {
    norva_lock_guard hold(users().lock);
    users().key_read = false;
    std::memset(users().key, 0, sizeof users().key);
}

// Takes neither lock and clears no rows; the lists are replaced by the next refresh, which runs
// under its lock.
void dare_forget_rights() {
    qeb_forget_domain_cache(USERS_CACHE);
    qeb_forget_domain_cache(PRIVILEGES_CACHE);
}

// load calls freshen_users_locked instead, because it must keep the lock from the refresh through
// its search.
int freshen_user_list(norva_database_class* db) {
    norva_lock_guard hold(users().lock);
    return freshen_users_locked(db);
}

int freshen_privileges_list(norva_database_class* db) {
    norva_lock_guard hold(privilege_rows().lock);
    return freshen_privileges_locked(db);
}

dare_user_object_class::dare_user_object_class()
    : password_valid_days(0), can_change_password(0), date_time_password_changed(0) {
    user_id.set_case_sensitive(1);
}

// Running the default constructor first makes user_id case-sensitive before the fields are
// assigned.
dare_user_object_class::dare_user_object_class(const dare_user_object_class& other) : dare_user_object_class() {
    *this = other;
}

int dare_user_object_class::load(norva_database_class* db, const char* wanted_id) {
    static const char name[] = "dare_user_object_class::load";
    norva_string_class key = trimmed(wanted_id);
    {
        norva_lock_guard hold(users().lock);
        int rc = freshen_users_locked(db);
        // On a failed refresh the object keeps its former values.
        if (rc != DARE_OK) return rc;
        auto& records = users().records;
        // Finds the first id not below the key. Among equal ids that is the one read first, since
        // the sort is stable.
        auto it = std::lower_bound(records.begin(), records.end(), key.text(), user_id_less);
        // The search also stops at a neighbour: with "ann" and "carl" listed, "bob" lands on
        // "carl", so equality is tested separately.
        if (it != records.end() && std::strcmp((*it)->user_id.text(), key.text()) == 0) {
            *this = **it;
            const char* k = read_key() ? users().key : nullptr;
            // Decodes the copy only. Decoding the shared record would make the next load decode it
            // a second time.
            for (auto& p : k_passwords) decode_field(this->*p.field, k);
            return DARE_OK;
        }
    }
    // Logged after the block has released the lock.
    norva_log_info() << name << ": failed to find user values for user_id \"" << key << "\"" << norva_log_eol;
    return DARE_NOT_FOUND;
}

// The flags start at 0 and stay so when load finds no row for a new object.
dare_privileges_object_class::dare_privileges_object_class()
    : study_open(0), study_new(0), study_dictated(0), study_reported(0), study_approved(0), cached_only(0) {}

int dare_privileges_object_class::load(norva_database_class* db, const char* wanted_level, const char* wanted_context,
                                       const char* wanted_operation) {
    static const char name[] = "dare_privileges_object_class::load";
    norva_string_class level = trimmed(wanted_level);
    norva_string_class context_key = trimmed(wanted_context);
    norva_string_class operation_key = trimmed(wanted_operation);
    {
        norva_lock_guard hold(privilege_rows().lock);
        int rc = freshen_privileges_locked(db);
        if (rc != DARE_OK) return rc;
        auto& records = privilege_rows().records;
        // The 0 is a dummy search value; the lambda ignores it and compares each row with the
        // three captured keys.
        auto it = std::lower_bound(records.begin(), records.end(), 0, [&](const norva_ref_ptr<privileges>& r, int) {
            return compare_triple(*r, level.text(), context_key.text(), operation_key.text()) < 0;
        });
        if (it != records.end() && compare_triple(**it, level.text(), context_key.text(), operation_key.text()) == 0) {
            *this = **it;
            return DARE_OK;
        }
    }
    norva_log_info() << name << ": failed to find privileges values for privilege_level \"" << level
                     << "\", context \"" << context_key << "\", operation \"" << operation_key << "\""
                     << norva_log_eol;
    return DARE_NOT_FOUND;
}
