/*
 * Supplies message ids and the source, time and date texts that go with them. Ids come from an
 * optional dynamic library, or from the internal generator when that library cannot be loaded. The
 * first request looks for the library under a lock and keeps its two entry points in shared state;
 * later requests copy the pointers from there and call them outside the lock. Setting the ids of
 * an object builds on this and also keeps the link to its previous and its first message.
 */
#include "platform/qvy_ids.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/norva_log.h"
#include "base/norva_thread.h"
#include "platform/qvy_object.h"
#include "platform/qvy_status.h"
#include "platform/qvy_uid.h"
#include "port/core/clock.h"
#include "port/core/last_error.h"
#include "port/sys/host.h"

namespace {

const char k_default_library[] = "qvyid32.dll";
const char k_generate_uid[] = "qvy_generate_uid";
const char k_issuer_name[] = "qvy_get_uid_issuer_name";
// Room for 127 characters and the terminator, for the id and the issuer alike.
const int32_t k_id_buffer = 128;

using generate_uid_fn = int (*)(char* buffer, int size);
using issuer_name_fn = const char* (*)();

// The library is looked for once per process and kept to the end.
struct message_id_state {
    // Guards all the fields below.
    norva_semaphore_class lock{1};
    bool tried = false;
    norva_string_class library_name = k_default_library;
    // Holds the library loaded for as long as the two pointers below may be called.
    norva_ref_ptr<qvy_dynamic_library_class> library;
    generate_uid_fn generate_uid = nullptr;
    issuer_name_fn issuer_name = nullptr;
};

// Created on first use, which C++ makes safe between threads, and never destroyed, so the library
// is not unloaded by static destruction at exit.
message_id_state& ids() {
    static message_id_state* s = new message_id_state;
    return *s;
}

// The first lookup of the process (the id lock held): 0, or 11014 when an
// entry point is missing.
int look_for_library(message_id_state& s) {
    static const char name[] = "qvy_generate_new_message_id";
    // Set before the attempt, so that a failed one is not repeated with every id.
    s.tried = true;
    // Held locally until both entry points are found; an early return drops this reference, and
    // the destructor unloads the library.
    norva_ref_ptr<qvy_dynamic_library_class> library(new qvy_dynamic_library_class(s.library_name.text()));
    int rc = library->load_dynamic_library();
    if (rc != QVY_OK) {
        norva_log_debug() << name << ": unable to load library responsible for message id generation, library is '"
                          << s.library_name << "', code is " << rc << ", will generate message ids internally"
                          << norva_log_eol;
        // A library that cannot be loaded is no error. generate_uid stays null, which tells the
        // caller to generate the id internally.
        return QVY_OK;
    }
    port::win::FARPROC generate = nullptr, issuer = nullptr;
    const char* missing = nullptr;
    // The issuer is looked up only after the generator was found, so the message names the first
    // one missing.
    if (library->get_procedure_address(k_generate_uid, &generate) != QVY_OK)
        missing = k_generate_uid;
    else if (library->get_procedure_address(k_issuer_name, &issuer) != QVY_OK)
        missing = k_issuer_name;
    if (missing) {
        norva_log_error() << name << ": unable to obtain procedure address for procedure '" << missing
                          << "', message ids cannot be auto generated" << norva_log_eol;
        return QVY_LIBRARY_LOADED;
    }
    // Stored only when both lookups succeeded, so the two pointers are either both set or both
    // null.
    s.library = library;
    s.generate_uid = reinterpret_cast<generate_uid_fn>(generate);
    s.issuer_name = reinterpret_cast<issuer_name_fn>(issuer);
    return QVY_OK;
}

// Splits the clock value: 1700000000123 ms gives second 1700000000 and 123 ms. If the conversion
// fails the fields are zeroed, which later prints as the date 1900, 01, 00.
void local_time(struct tm* t, int32_t* milliseconds) {
    int64_t ms = port::wall_ms();
    if (!norva_localtime(static_cast<time_t>(ms / 1000), t)) std::memset(t, 0, sizeof *t);
    *milliseconds = static_cast<int32_t>(ms % 1000);
}

}  // namespace

// ---------------------------------------------------------------- the library

qvy_dynamic_library_class::~qvy_dynamic_library_class() {
    // Addresses obtained from this library must not be called after this.
    if (module_) port::win::FreeLibrary(module_);
}

// Loads at most once per object; a second call reports QVY_LIBRARY_LOADED and keeps the module.
// After a failure module_ is still null, so the call may be repeated.
int qvy_dynamic_library_class::load_dynamic_library() {
    static const char name[] = "qvy_dynamic_library_class::load_dynamic_library";
    if (module_) return QVY_LIBRARY_LOADED;
    module_ = port::win::LoadLibrary(library_name_.text());
    if (!module_) {
        norva_log_debug() << name << ": did not load library '" << library_name_ << "', code is "
                          << static_cast<uint32_t>(port::win::GetLastError()) << norva_log_eol;
        return QVY_LIBRARY_LOAD_FAILED;
    }
    return QVY_OK;
}

int qvy_dynamic_library_class::get_procedure_address(const char* procedure_name, port::win::FARPROC* address) {
    static const char name[] = "qvy_dynamic_library_class::get_procedure_address";
    // Returns without writing to address, so callers should set it to null beforehand. When the
    // lookup itself fails, address does become null.
    if (!module_) return QVY_LIBRARY_NOT_LOADED;
    *address = port::win::GetProcAddress(module_, procedure_name);
    if (!*address) {
        norva_log_debug() << name << ": Could not get address for function '" << procedure_name << "' in library '"
                          << library_name_ << "', code is " << static_cast<uint32_t>(port::win::GetLastError())
                          << norva_log_eol;
        return QVY_PROCEDURE_NOT_FOUND;
    }
    return QVY_OK;
}

// ---------------------------------------------------------------- message ids

int qvy_check_id_buffers(const char* caller, char* id, int32_t id_size, char* issuer, int32_t issuer_size) {
    // A null buffer of size 0 means the text is not wanted and passes. Null with size 16 is
    // refused, and so is a size of -1 with any buffer.
    bool bad_id = id_size < 0 || (!id && id_size != 0);
    bool bad_issuer = issuer_size < 0 || (!issuer && issuer_size != 0);
    if (bad_id || bad_issuer) {
        norva_log_error() << caller << ": invalid (null) attributes" << norva_log_eol;
        if (bad_id) norva_log_error() << caller << ": id buffer is null, size is " << id_size << norva_log_eol;
        if (bad_issuer)
            norva_log_error() << caller << ": issuer buffer is null, size is " << issuer_size << norva_log_eol;
        return QVY_INVALID_BUFFER;
    }
    // Emptied at the start, so that a later failure or a missing issuer leaves an empty text
    // instead of old contents.
    if (id_size) id[0] = 0;
    if (issuer_size) issuer[0] = 0;
    return QVY_OK;
}

void qvy_copy_id_text(char* buffer, int32_t size, const char* text) {
    if (size <= 0 || !buffer) return;
    std::strncpy(buffer, text ? text : "", static_cast<size_t>(size - 1));
    // strncpy adds no terminator when the text fills the space: "ABCDEFG" with size 5 copies
    // "ABCD", and this line ends it.
    buffer[size - 1] = 0;
}

// Either buffer can be left out with size 0, and the library is then not asked for that part.
int qvy_generate_new_message_id(char* id, int32_t id_size, char* issuer, int32_t issuer_size) {
    static const char name[] = "qvy_generate_new_message_id";
    int rc = qvy_check_id_buffers(name, id, id_size, issuer, issuer_size);
    if (rc != QVY_OK) return rc;
    message_id_state& s = ids();
    generate_uid_fn generate = nullptr;
    issuer_name_fn issuer_name = nullptr;
    {
        // Covers the lookup and the copying of the pointers only. The library itself is called
        // without the lock, so its functions may run in several threads at once.
        norva_lock_guard hold(s.lock);
        if (!s.tried) {
            rc = look_for_library(s);
            if (rc != QVY_OK) return rc;
        }
        generate = s.generate_uid;
        issuer_name = s.issuer_name;
    }
    // Testing one pointer is enough, as both are set together.
    if (!generate) return qvy_generate_new_message_id_internally(id, id_size, issuer, issuer_size);
    if (id_size) {
        rc = generate(id, id_size);
        if (rc != 0) {
            norva_log_error() << name << ": error obtaining message id, code is " << rc << norva_log_eol;
            // The library's own code is returned as it is, so a caller may see values that are not
            // qvy statuses.
            return rc;
        }
        // Whatever the library wrote, the id ends inside its buffer.
        id[id_size - 1] = 0;
    }
    if (issuer_size) {
        const char* text = issuer_name();
        if (text) qvy_copy_id_text(issuer, issuer_size, text);
    }
    return QVY_OK;
}

// Moves the ids along a chain of messages. An object without ids gets A as id and source; the next
// call makes it id B, parent A, source A; the one after that id C, parent B, source A.
int qvy_set_message_ids(qvy_object_class& object) {
    norva_string_class text;
    // Must come before the new id is stored below, which overwrites the old one.
    if (object.get_string_attribute("message_id", text) == QVY_OK) {
        object.set_string_attribute("message_parent_id", text);
        if (object.get_string_attribute("issuer_of_message_id", text) == QVY_OK)
            object.set_string_attribute("issuer_of_message_parent_id", text);
    }
    char id[k_id_buffer], issuer[k_id_buffer];
    if (qvy_generate_new_message_id(id, k_id_buffer, issuer, k_id_buffer) != QVY_OK) {
        // A failed generator may have left part of a text, so both are blanked. The object is then
        // given empty ids and the call still returns QVY_OK.
        id[0] = 0;
        issuer[0] = 0;
    }
    // Set only when absent, so the source stays the first id of the chain.
    if (object.get_string_attribute("message_source_id", text) != QVY_OK) {
        object.set_string_attribute("message_source_id", id);
        object.set_string_attribute("issuer_of_message_source_id", issuer);
    }
    object.set_string_attribute("message_id", id);
    object.set_string_attribute("issuer_of_message_id", issuer);
    return QVY_OK;
}

// Makes the next request look for the library again, under the given name or the default one for
// null. No other thread may be generating an id meanwhile, since it could be inside the library
// without holding the lock.
void qvy_reset_message_id_library_for_test(const char* library_name) {
    message_id_state& s = ids();
    norva_lock_guard hold(s.lock);
    s.tried = false;
    s.library.release();
    s.generate_uid = nullptr;
    s.issuer_name = nullptr;
    s.library_name = library_name ? library_name : k_default_library;
}

// ---------------------------------------------------------------- source, time and date

const norva_string_class& qvy_get_source_id(norva_string_class& out, const char* a, const char* b, const char* c) {
    uint8_t address[4];
    char text[32];
    if (port::get_first_ipv4_address(address) == 0)
        std::snprintf(text, sizeof text, "%d.%d.%d.%d", address[0], address[1], address[2], address[3]);
    else
        std::snprintf(text, sizeof text, "127.0.0.1");
    out = text;
    out += ':';
    out += a;
    out += ':';
    out += b;
    out += ':';
    out += c;
    return out;
}

namespace {

// The local time (or date) as its parts joined by the separator.
void local_text(const char* separator, bool time, norva_string_class& out) {
    struct tm t;
    int32_t ms = 0;
    local_time(&t, &ms);
    // A null separator joins the parts directly: 9:05:07 and 42 ms gives "090507042", and with ":"
    // it gives "09:05:07:042".
    const char* s = separator ? separator : "";
    // Ample for short separators; with long ones snprintf cuts the text to 63 characters.
    char text[64];
    // For the date, struct tm counts years from 1900 and months from 0, so year 99, month 0, day 5
    // with "-" gives "1999-01-05".
    if (time)
        std::snprintf(text, sizeof text, "%02d%s%02d%s%02d%s%03d", t.tm_hour, s, t.tm_min, s, t.tm_sec, s, ms);
    else
        std::snprintf(text, sizeof text, "%04d%s%02d%s%02d", t.tm_year + 1900, s, t.tm_mon + 1, s, t.tm_mday);
    out = text;
}

}  // namespace

void qvy_get_time_text(const char* separator, norva_string_class& out) { local_text(separator, true, out); }

void qvy_get_date_text(const char* separator, norva_string_class& out) { local_text(separator, false, out); }
