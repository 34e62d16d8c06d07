// The site's own code attached to events of the archive records: a row of
// dare_dll_extension names, for an event type, a shared library and an
// entry point that is called with the event's arguments. Libraries are
// loaded only from the "extensions" folder under the root folder, by a bare
// file name, and only when neither the file nor the folder can be changed
// by anyone but the station's user or root. Two calls for the same object
// uid never overlap, on any threads of the process.
#pragma once
#include <cstdint>

#include "base/norva_database.h"
#include "base/norva_refable.h"
#include "base/norva_string.h"

// The value of the (text, value) shape: wide enough for an address, which
// "EventObjectDeleted" passes for its second text.
using dare_extension_value = intptr_t;

// The entry points by argument shape; 0 is success.
using dare_extension_text_fn = int32_t (*)(const char*);
using dare_extension_text_value_fn = int32_t (*)(const char*, dare_extension_value);
using dare_extension_three_texts_fn = int32_t (*)(const char*, const char*, const char*);

class dare_dll_extension_record_class : public norva_refable_class {
public:
    dare_dll_extension_record_class();

    // The first cached row of this event type (case ignored): 0, 22003
    // without one, or the read's code.
    int load(norva_database_class* db, const char* event_type);

    // 0 when no enabled extension is configured; otherwise the call's result.
    int load_and_execute_extension(norva_database_class* db, const char* event_type, const char* text);
    int load_and_execute_extension(norva_database_class* db, const char* event_type, const char* text,
                                   dare_extension_value value);
    int load_and_execute_extension(norva_database_class* db, const char* event_type, const char* text1,
                                   const char* text2, const char* text3);

    // The entry point's result (0 when ignored), 22122 when the library is
    // refused or cannot be loaded, 22123 without the entry point, 22001 when
    // this thread already runs an extension for the same uid.
    int execute_extension(const char* text);
    int execute_extension(const char* text, dare_extension_value value);
    int execute_extension(const char* text1, const char* text2, const char* text3);

    norva_string_class event_type;
    norva_string_class dll_name;
    norva_string_class function_name;
    int is_enabled;
    int ignore_return_code;
    int unload_after_execute;
    norva_string_class usage_comments;
};

// 1 when the name is a bare file name: not empty, no folder part, no drive
// and no "..".
int dare_is_bare_library_name(const char* dll_name);

// Reads the extension table when its cache "DARE_DLL_EXTENSIONS" is no
// longer valid: 0, 22002, or 22004.
int freshen_dll_extensions(norva_database_class* db);

// Marks the uid active, waiting in steps of 3 seconds while another thread
// holds it. 0; 22001 when the calling thread holds it already. An empty uid
// sets nothing.
int test_and_set_active_uid(const char* object_uid);
// 0; an uid that is not active is logged.
int clear_active_uid(const char* object_uid);

class dare_active_uid_guard {
public:
    explicit dare_active_uid_guard(const char* object_uid);
    ~dare_active_uid_guard();
    dare_active_uid_guard(const dare_active_uid_guard&) = delete;
    dare_active_uid_guard& operator=(const dare_active_uid_guard&) = delete;
    // The code of the setting: 0, or 22001 and nothing to clear.
    int status() const { return status_; }

private:
    norva_string_class uid_;
    int status_;
};
