// The identity of messages: message ids from the outside library
// "qvyid32.dll" (looked for once per process) or, without it, from the
// internal generator; the ids a message carries on each trip; the source
// id; the time and date texts of messages.
#pragma once
#include <cstdint>

#include "base/norva_refable.h"
#include "base/norva_string.h"
#include "port/sys/modules.h"

class qvy_object_class;

// A library loaded by name; destroying it frees the module.
class qvy_dynamic_library_class : public norva_refable_class {
public:
    explicit qvy_dynamic_library_class(const char* library_name) : library_name_(library_name) {}
    ~qvy_dynamic_library_class();
    qvy_dynamic_library_class(const qvy_dynamic_library_class&) = delete;
    qvy_dynamic_library_class& operator=(const qvy_dynamic_library_class&) = delete;

    // 0, 11014 when loaded already, 11021 when the system cannot load it.
    int load_dynamic_library();
    // 0 with the entry point, 11022 when not loaded, 11023 when missing.
    int get_procedure_address(const char* procedure_name, port::win::FARPROC* address);

private:
    norva_string_class library_name_;
    port::win::HMODULE module_;
};

// Fills both buffers (each may be null only with size 0) with a new id and
// its issuer: 0, 11018 for bad buffers, 11014 when the library lacks an
// entry point (that call only; internal ids afterwards), or the code of the
// library or the internal generator.
int qvy_generate_new_message_id(char* id, int32_t id_size, char* issuer, int32_t issuer_size);

// Stamps a message for one more trip: the old id becomes the parent, the
// first trip's id stays the source, and a new id is set. 0; on a failed
// generation the message carries empty ids.
int qvy_set_message_ids(qvy_object_class& object);

// The local IPv4 address (127.0.0.1 when unknown) then ":" a ":" b ":" c.
const norva_string_class& qvy_get_source_id(norva_string_class& out, const char* a, const char* b, const char* c);

// The local time as hours, minutes, seconds and milliseconds, and the local
// date as year, month and day, the parts joined by the separator (every
// caller passes "": 9 and 8 digits).
void qvy_get_time_text(const char* separator, norva_string_class& out);
void qvy_get_date_text(const char* separator, norva_string_class& out);

// The buffer rule of both generators: 11018 (logged under the caller's
// name) when a buffer is null with a size that is not 0, or a size is
// negative; else 0 with every buffer of non-zero size emptied.
int qvy_check_id_buffers(const char* caller, char* id, int32_t id_size, char* issuer, int32_t issuer_size);
// Copies at most size - 1 characters and puts a NUL at the last position.
void qvy_copy_id_text(char* buffer, int32_t size, const char* text);

// Test seam: forgets the library and whether it was looked for, and names
// the library the next id looks for (null: "qvyid32.dll").
void qvy_reset_message_id_library_for_test(const char* library_name);
