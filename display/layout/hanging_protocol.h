// Hanging protocols: for a modality and body part, the series descriptions
// by position in which a study's series are hung. Two tables, each kept in
// memory and in the display database: the user table (the pseudo-user
// "DEFAULT"'s protocols overridden position by position by the user's own)
// and the site table. Modality and body part match exactly, case included;
// an entry of body part "DEFAULT" serves the modality's other body parts.
#pragma once
#include <cstdint>

#include "base/norva_database.h"

enum {
    HANGING_PROTOCOL_POSITIONS = 20,
    HANGING_PROTOCOL_SLOTS = 30,
    // At most this many entries of a table are used.
    HANGING_PROTOCOL_MAX = 29,
    // Buffers: at most 64, 16 and 32 characters.
    HANGING_DESCRIPTION_SIZE = 65,
    HANGING_MODALITY_SIZE = 17,
    HANGING_BODY_PART_SIZE = 33,
};

// A plain record, copied whole; an empty description marks a free position.
struct hanging_protocol_entry {
    char series_description[HANGING_PROTOCOL_POSITIONS][HANGING_DESCRIPTION_SIZE] = {};
    char modality[HANGING_MODALITY_SIZE] = {};
    char body_part[HANGING_BODY_PART_SIZE] = {};

    // Each text is cut to its buffer.
    void set_key(const char* modality_text, const char* body_part_text);
    void set_description(int32_t position, const char* description);
    int is_empty() const;
};

class Hanging_protocol {
public:
    // The user table: DEFAULT's rows, then the user's over them.
    int read_modality_hanging_protocols(norva_database_class* database, const char* user_id);
    // One row: -1 for a position outside 0 to 19 or a full table.
    int update_modality_hanging_protocol(const char* modality, const char* body_part, int32_t position,
                                         const char* description);
    // A whole entry replaces the one of its key, or is added.
    int update_modality_hanging_protocol(const hanging_protocol_entry& entry);
    // Replaces the user's stored rows of the key by the entry's descriptions,
    // as one transaction.
    int write_modality_hanging_protocol(norva_database_class* database, const char* user_id, const char* modality,
                                        const char* body_part);
    // The same, storing one row of a blank description at position 0, so
    // that an empty protocol keeps rows of its own.
    int write_empty_modality_hanging_protocol(norva_database_class* database, const char* user_id,
                                              const char* modality, const char* body_part);
    // Reads the user table again, then copies the entry of (modality, body
    // part), else of (modality, "DEFAULT").
    int get_modality_hanging_protocol(const char* modality, const char* body_part, norva_database_class* database,
                                      const char* user_id, hanging_protocol_entry& entry);
    void clear() { user_count = 0; }

    // The site table: read once, then changed in memory.
    int read_site_hanging_protocols(norva_database_class* database);
    int update_site_hanging_protocol(const char* modality, const char* body_part, int32_t position,
                                     const char* description);
    int update_site_hanging_protocol(const hanging_protocol_entry& entry);
    // Replaces the stored rows of the key by the site entry's: the user
    // needs the write right of the site's hanging protocols. -1 (logged)
    // with the rows as they were otherwise.
    int write_site_hanging_protocol(norva_database_class* database, const char* modality, const char* body_part);
    int get_site_hanging_protocol(const char* modality, const char* body_part, norva_database_class* database,
                                  hanging_protocol_entry& entry);

    hanging_protocol_entry user_entries[HANGING_PROTOCOL_SLOTS];
    int32_t user_count = 0;
    hanging_protocol_entry site_entries[HANGING_PROTOCOL_SLOTS];
    int32_t site_count = 0;
    // 1 after a complete read; only site_loaded is consulted.
    int32_t user_loaded = 0;
    int32_t site_loaded = 0;
};
