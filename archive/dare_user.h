// The archive's user accounts (dare_user) and the permissions of each
// (privilege level, context, operation) triple (dare_privileges), each held
// in a sorted process-wide cache. Stored passwords are hexadecimal digits
// of the password combined with the site's password key; the cache keeps
// them as stored and only a loaded record holds them decoded.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/norva_database.h"
#include "base/norva_refable.h"
#include "base/norva_string.h"

enum {
    DARE_PASSWORD_MAX = 64,         // bytes of a decoded password
    DARE_PASSWORD_KEY_LENGTH = 10,  // ASCII letters of the key
};

// Where the site's password key is set: a value of the registry store under
// the station's key. Read once per process.
extern const char DARE_PASSWORD_KEY_REGISTRY_KEY[];
extern const char DARE_PASSWORD_KEY_VALUE[];

class dare_user_object_class : public norva_refable_class {
public:
    dare_user_object_class();
    dare_user_object_class(const dare_user_object_class& other);
    dare_user_object_class& operator=(const dare_user_object_class& other) = default;

    // The user of this id (blanks around it ignored, case compared), its
    // passwords decoded. 0, 22003 without such a user, or the loader's code.
    int load(norva_database_class* db, const char* user_id);

    norva_string_class user_id;  // compared with regard to case
    norva_string_class user_name;
    norva_string_class user_comment;
    norva_string_class short_user_id;
    norva_string_class current_password;
    norva_string_class old_password1;
    norva_string_class old_password2;
    int32_t password_valid_days;
    int32_t can_change_password;  // 1 only for the stored text "T" or "t"
    int32_t date_time_password_changed;
    norva_string_class privilege_level;
};

class dare_privileges_object_class : public norva_refable_class {
public:
    dare_privileges_object_class();

    // The triple's row, compared without case and blanks around the keys.
    // 0, 22003 without such a row (there is no wildcard or default row), or
    // the loader's code.
    int load(norva_database_class* db, const char* privilege_level, const char* context, const char* operation);

    norva_string_class privilege_level;
    norva_string_class context;
    norva_string_class operation;
    // 1 when the stored text begins with "t" or "T".
    int32_t study_open;
    int32_t study_new;
    int32_t study_dictated;
    int32_t study_reported;
    int32_t study_approved;
    int32_t cached_only;
};

// Read each table when its cache ("DARE_USER_LIST", "DARE_PRIVILEGES_LIST")
// is no longer valid: 0 or 22004. Without a valid password key, or for a
// password column that is not hexadecimal, an error line says which
// passwords will load empty; the rest loads.
int freshen_user_list(norva_database_class* db);
int freshen_privileges_list(norva_database_class* db);

// Makes the next load of a user or of a privilege row read both tables
// again: a login takes the levels and grants written since.
void dare_forget_rights();

// Decodes `length` bytes of stored digits (not read past, NULs included)
// with a key of DARE_PASSWORD_KEY_LENGTH letters: each pair of digits, and
// a last single one, gives a byte, combined with the key's bytes in turn.
// Digits past the first 2 * DARE_PASSWORD_MAX are ignored. 0 with *out_length
// bytes in out (room for DARE_PASSWORD_MAX plus a terminator); 22001 with
// an empty password for any other character.
int dare_decode_password(const char* digits, size_t length, const char* key, char* out, int32_t* out_length);
// 1 when the key is exactly DARE_PASSWORD_KEY_LENGTH ASCII letters.
int dare_password_key_is_valid(const char* key);
// Makes the next refresh of the users read the key setting again (for a
// site whose key was just set).
void dare_forget_password_key();
