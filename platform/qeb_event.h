// The site's audit and statistics record: every event becomes a row of
// qeb_event and, where the "QEB_EVENT" settings of qeb_ini say so, a
// message to the site's event collector. Missing settings are written back
// with their defaults (messages off); they are re-read when the
// "DATABASE_UPDATE_REF" domain moves.
#pragma once
#include <cstdint>

#include "base/norva_database.h"

class qeb_event_class {
public:
    explicit qeb_event_class(norva_database_class* db) : db_(db) {}

    // Stores (and commits) the row, then sends the message. Null texts are
    // stored as one blank. 0; 20004 when the row could not be stored (no
    // message then); 20001 when the row was stored but the message failed.
    int record_stat(const char* user_id, const char* event_class, const char* event_type, int32_t event_index,
                    int32_t event_level, const char* object_class, const char* object_type, int32_t object_ref,
                    const char* identifier, const char* source, const char* destination, int32_t num_objects,
                    int32_t quantity, int32_t elapsed_time, const char* event_info);

private:
    norva_database_class* db_;
};

// The event as a message to host and port (null and 5000: the settings').
// Classes "ERROR" and "NOTIFY" are never sent, "AUDIT" only with the
// send-audit setting. 0 or 20001.
int qeb_event_send_qvy_message(const char* host, uint16_t port, norva_database_class* db, const char* user_id,
                               const char* event_class, const char* event_type, int32_t event_index,
                               int32_t event_level, const char* object_class, const char* object_type,
                               int32_t object_ref, const char* identifier, const char* source,
                               const char* destination, int32_t num_objects, int32_t quantity, int32_t elapsed_time,
                               const char* event_info);
