// The dial-up parameters of each AE (table dare_remote_access), read by the
// requester before it opens an association. The first request for an AE
// without a row saves the defaults for it.
#pragma once
#include <cstdint>

#include "base/norva_database.h"
#include "base/norva_refable.h"
#include "base/norva_string.h"

// A cached row; the default constructor holds the defaults.
class dare_remote_access_record : public norva_refable_class {
public:
    int32_t ae_ref = 0;
    norva_string_class dialup = "F";
    norva_string_class dialup_entry_name;
    norva_string_class phone_book_path;
    norva_string_class dialup_user;
    norva_string_class dialup_password;  // in plain, as stored
};

class dare_remote_access_class {
public:
    explicit dare_remote_access_class(norva_database_class* db) : db_(db) {}

    // *dialup is 1 when the stored text is "T" (either case), else 0; the
    // texts arrive cut to their buffers with their terminator. The values
    // are the defaults (0 and empty texts) unless the row was found. 0 with
    // the row or after saving the defaults; 20003 when the AE has no row and
    // is the last one found missing (nothing saved again); 22004.
    int get_remote_access_parameters(int32_t ae_ref, int* dialup, char* entry_name, int32_t entry_name_size,
                                     char* phone_book_path, int32_t phone_book_path_size, char* user,
                                     int32_t user_size, char* password, int32_t password_size);
    // Inserts or updates the AE's row; the flag is stored "T" only when it
    // is 1. 0 or 22004.
    int set_remote_access_parameters(int32_t ae_ref, int dialup, const char* entry_name,
                                     const char* phone_book_path, const char* user, const char* password);

private:
    norva_database_class* db_;
};

// Reads the table when its cache "DARE_REMOTE_ACCESSS" is no longer valid:
// 0 or 22004.
int freshen_remote_accesss(norva_database_class* db);
