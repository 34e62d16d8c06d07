// The qsl look-ups over two small configuration tables, each cached
// process-wide and read again when the "DATABASE_UPDATE_REF" domain moves:
// the permitted values of a data attribute (qsl_enumerated_attributes) and
// the transmit destinations, all of them or those a user chose
// (qsl_user_destination). Destinations come back as qsl objects of the
// class "qsl_source_destination".
#pragma once
#include <cstdint>
#include <string>

#include "base/norva_database.h"
#include "base/norva_list.h"
#include "base/norva_refable.h"
#include "base/norva_string.h"

class qsl_enumerated_value_record : public norva_refable_class {
public:
    norva_string_class attribute_class;
    norva_string_class attribute_name;
    norva_string_class attribute_value;  // compared with regard to case
    int32_t attribute_message_index = 0;
};

class qsl_user_destination_record : public norva_refable_class {
public:
    norva_string_class user_id;
    int32_t service_ref = 0;
    int32_t ae_ref = 0;
    norva_string_class ae_title;
    norva_string_class alias;
};

// Read each table when its cache is no longer valid (the cache's lock held
// by the caller): 0 or 20504.
int freshen_enumerated_values(norva_database_class* db);
int freshen_user_destinations(norva_database_class* db);

// The attribute's values in ascending order, separated by commas, cut to
// the buffer with its terminator.
int qsl_get_enumerated_value_list(qsl_database_handle_class* handle, const char* attribute_class,
                                  const char* attribute_name, char* buffer, int32_t buffer_size);
// What a chooser of such values offers: the site's list (comma-separated,
// maybe empty) with "DEFAULT" and the value in hand (maybe empty) put
// before it when it lacks them, so that a site without rows still offers both.
std::string qsl_offered_values(const char* site_list, const char* own);
// Each AE that may be sent to once: the archive's "QDZ_SCU" services and the
// DICOM peers that can transmit, in the registry's order.
int qsl_get_available_destinations(qsl_database_handle_class* handle, norva_list_class* list);
// The available destinations a user (every user for null) chose, each AE
// once.
int qsl_get_user_destinations(qsl_database_handle_class* handle, const char* user_id, norva_list_class* list);
