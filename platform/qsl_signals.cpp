/*
 * Registers a signal service and its targets in the database, sends signals by name, and acts on
 * the signals built into every program. The calls that need the database share one path: the
 * handle is checked, a qeb class does the work, a failure is logged with its code, and the status
 * is mapped to the qsl range. Incoming signals go the other way, through a constant table whose
 * rows change the log level, the database cache or the DICOM trace mask. One signal is handled
 * outside the table because its level comes as text.
 */
#include "platform/qsl_signals.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "base/norva_log.h"
#include "dicom/data/dicom_debug_flags.h"
#include "dicom/toolkit/dtk_ddo.h"
#include "platform/qeb_cache.h"
#include "platform/qeb_dialect.h"
#include "platform/qeb_service.h"
#include "platform/qeb_signal.h"
#include "platform/qeb_status.h"
#include "platform/qsl_status.h"

namespace {

// Seconds, as the header promises; handed to both ways of sending.
const int32_t k_delivery_timeout = 30;

// Copies the text into a buffer of size bytes, always terminated.
void copy_out(char* buffer, int32_t size, const char* text) {
    // Text that does not fit is cut: "NODE" into a buffer of 4 arrives as "NOD" plus the
    // terminator. A null buffer or a size of 0 or less writes nothing.
    if (buffer && size > 0) std::snprintf(buffer, static_cast<size_t>(size), "%s", text);
}

// Must be asked before handle->database is used. On false the callers skip the database work and
// keep the failure status they started with.
bool usable(const char* name, qsl_database_handle_class* handle) {
    if (handle && handle->database) return true;
    norva_log_error() << name << ": no database handle" << norva_log_eol;
    return false;
}

}  // namespace

// Fills a record from the arguments, stores it, then copies the results back out of the same
// record. The ae_title buffer is both input and output, so it is read in full before anything is
// written to it.
int qsl_add_local_signal_service(qsl_database_handle_class* handle, int32_t* ae_ref, int32_t* service_ref, char* host,
                                 int32_t host_size, char* ae_title, int32_t ae_title_size, const char* alias,
                                 const char* process_title, int32_t port, int32_t read_timeout) {
    static const char name[] = "qsl_add_local_signal_service";
    qeb_service_configuration_record r;
    // strnlen stops at the buffer size, so a title that fills its buffer without a terminator is
    // still read correctly: 16 characters in a buffer of 16 give a title of 16.
    if (ae_title && ae_title_size > 0)
        r.ae_title.assign(ae_title, static_cast<int32_t>(strnlen(ae_title, static_cast<size_t>(ae_title_size))));
    // Trailing blanks carry no meaning in a DICOM AE title, so "NODE  " and "NODE" must register
    // as the same one.
    r.ae_title.trim_trailing_blanks();
    r.alias = alias;
    r.alias.trim_trailing_blanks();
    r.service_ref = 0;
    r.type = "PUBLIC";
    r.protocol = "SIGNAL";
    r.host = qeb_get_localhost_name();
    r.port = port;
    r.read_timeout = read_timeout;
    r.connect_timeout = 300;
    r.concurrency = -1;
    r.packet_size = 100000;
    r.process_ref = 0;
    r.process_title = process_title;
    // Starts as a failure so that an unusable handle is never reported as success. Such a call
    // logs twice: once in usable, then below with code 20001.
    int rc = QEB_STEP_FAILED;
    if (usable(name, handle)) rc = qeb_service_class(handle->database).set_service_configuration(r);
    if (rc != QEB_OK) norva_log_error() << name << ": failed to add service, code is " << rc << norva_log_eol;
    // Copied without looking at rc, so a caller has to judge success by the returned status and
    // not by the refs.
    if (ae_ref) *ae_ref = r.ae_ref;
    if (service_ref) *service_ref = r.service_ref;
    copy_out(host, host_size, r.host.text());
    copy_out(ae_title, ae_title_size, r.ae_title.text());
    return qsl_map_status(rc);
}

// The name and the ref are passed on as they come. With an unusable handle no receiver is built,
// and the initial failure is what gets logged and mapped.
int qsl_add_signal_target(qsl_database_handle_class* handle, const char* signal_name, int32_t service_ref) {
    static const char name[] = "qsl_add_signal_target";
    int rc = QEB_STEP_FAILED;
    if (usable(name, handle))
        rc = qeb_signal_receiver_class(handle->database).add_signal_target(signal_name, service_ref);
    if (rc != QEB_OK) norva_log_error() << name << ": failed to add signal target, code is " << rc << norva_log_eol;
    return qsl_map_status(rc);
}

// The zeros keep the three longs off the signal altogether, while the string setters are still
// called, with null.
int qsl_send_signal(qsl_database_handle_class* handle, int32_t ae_ref, const char* signal_name, int32_t signal_ref) {
    return qsl_send_signal(handle, ae_ref, signal_name, signal_ref, 0, 0, 0, nullptr, nullptr, nullptr);
}

int qsl_send_signal(qsl_database_handle_class* handle, int32_t ae_ref, const char* signal_name, int32_t signal_ref,
                    int32_t long_arg1, int32_t long_arg2, int32_t long_arg3, const char* string_arg1,
                    const char* string_arg2, const char* string_arg3) {
    static const char name[] = "qsl_send_signal";
    qeb_signal_class signal(signal_name, signal_ref);
    // Ties each long to its field and its attribute name, because a value travels in both places.
    // The field pointers refer to the local signal and are good only inside this call.
    struct long_arg {
        const char* attribute;
        int32_t value;
        int32_t* field;
    };
    for (const long_arg& a : {long_arg{"long_arg1", long_arg1, &signal.long_arg1},
                              long_arg{"long_arg2", long_arg2, &signal.long_arg2},
                              long_arg{"long_arg3", long_arg3, &signal.long_arg3}}) {
        // Zero counts as not given. With long_arg1 = 5 and long_arg2 = 0, the first sets its field
        // and an attribute of value 5; the second gets no attribute and its field stays as
        // constructed.
        if (a.value == 0) continue;
        *a.field = a.value;
        signal.set_integer_attribute(a.attribute, a.value);
    }
    // Called without a check, so the setters have to accept null.
    signal.set_string_arg1(string_arg1);
    signal.set_string_arg2(string_arg2);
    signal.set_string_arg3(string_arg3);
    int rc = QEB_STEP_FAILED;
    if (usable(name, handle)) {
        qeb_signal_sender_class sender(handle->database);
        // An ae_ref of 0 or -1 takes send, 7 takes send_to_ae.
        rc = ae_ref <= 0 ? sender.send(signal, k_delivery_timeout)
                         : sender.send_to_ae(signal, ae_ref, k_delivery_timeout);
    }
    if (rc != QEB_OK)
        norva_log_error() << name << ": failed to send signal to all signal handlers, code is " << rc << norva_log_eol;
    return qsl_map_status(rc);
}

int qsl_set_log_level(int level) {
    static const char name[] = "qsl_set_log_level";
    // Bits above the low 16 are dropped before the check: 0x10007 becomes 7 and is accepted as
    // debug, while -1 becomes 65535 and is refused.
    int wanted = level & 0xFFFF;
    if (wanted != NORVA_LOG_DEBUG && wanted != NORVA_LOG_INFO && wanted != NORVA_LOG_ERROR && wanted != NORVA_LOG_AUDIT)
        return QSL_BAD_LOG_LEVEL;
    // The toolkit and the norva log have separate levels and are set together, after the check, so
    // a refused level leaves both as they were.
    dtk_set_log_level(wanted);
    norva_log_set_level(wanted);
    norva_log_debug() << name << ": set log level to " << wanted << norva_log_eol;
    return 0;
}

void qsl_set_dicom_debug(int32_t bits) { set_dicom_debug_flags(bits); }

void qsl_clear_dicom_debug(int32_t bits) { clear_dicom_debug_flags(bits); }

namespace {

// A new action also needs its case in the switch of qsl_handle_default_signal.
enum default_action { SET_LEVEL, INVALIDATE, SET_BITS, CLEAR_BITS };

struct default_signal {
    const char* signal_name;
    int32_t stream;  // the log level of the line
    // Begins with a colon because the handler prints its own name in front.
    const char* line;
    default_action action;
    // Read according to the action: a log level for SET_LEVEL, trace bits for SET_BITS and
    // CLEAR_BITS, and not looked at for INVALIDATE.
    int32_t value;
};

// What the two ..._ALL signals set and clear. A further trace flag must be added here as well, or
// those signals will not touch it.
const int32_t k_all_bits = DICOM_DEBUG_ASSOCIATION | DICOM_DEBUG_COMMANDS | DICOM_DEBUG_QUERIES |
                           DICOM_DEBUG_STATE_MACHINE | DICOM_DEBUG_DATA_SETS;

// Searched from the top, and the first matching name ends the search, so names must be unique. A
// signal that fits an existing action needs only a new row.
const default_signal k_default_signals[] = {
    {"SET_LOG_LEVEL_DEBUG", NORVA_LOG_AUDIT, ": about to set log level to debug", SET_LEVEL, NORVA_LOG_DEBUG},
    {"SET_LOG_LEVEL_INFO", NORVA_LOG_AUDIT, ": about to set log level to info", SET_LEVEL, NORVA_LOG_INFO},
    {"SET_LOG_LEVEL_ERROR", NORVA_LOG_AUDIT, ": about to set log level to error", SET_LEVEL, NORVA_LOG_ERROR},
    {"SET_LOG_LEVEL_AUDIT", NORVA_LOG_AUDIT, ": about to set log level to audit", SET_LEVEL, NORVA_LOG_AUDIT},
    {"DATABASE_UPDATED", NORVA_LOG_DEBUG, ": about to invalidate database cache", INVALIDATE, 0},
    {"SET_DEBUG_DICOM_ASSOC", NORVA_LOG_AUDIT, ": about to set debugging for DICOM associations", SET_BITS,
     DICOM_DEBUG_ASSOCIATION},
    {"SET_DEBUG_DICOM_COMMAND", NORVA_LOG_AUDIT, ": about to set debugging for DICOM commands", SET_BITS,
     DICOM_DEBUG_COMMANDS},
    {"SET_DEBUG_DICOM_OBJECT", NORVA_LOG_AUDIT, ": about to set debugging for DICOM objects", SET_BITS,
     DICOM_DEBUG_DATA_SETS},
    {"SET_DEBUG_DICOM_QUERY", NORVA_LOG_AUDIT, ": about to set debugging for DICOM querys", SET_BITS,
     DICOM_DEBUG_QUERIES},
    {"SET_DEBUG_DICOM_STATE", NORVA_LOG_AUDIT, ": about to set debugging for DICOM states", SET_BITS,
     DICOM_DEBUG_STATE_MACHINE},
    {"SET_DEBUG_DICOM_ALL", NORVA_LOG_AUDIT,
     ": about to set debugging for DICOM associations, commands, objects, queries and states", SET_BITS, k_all_bits},
    {"CLEAR_DEBUG_DICOM_ASSOC", NORVA_LOG_AUDIT, ": about to clear debugging for DICOM associations", CLEAR_BITS,
     DICOM_DEBUG_ASSOCIATION},
    {"CLEAR_DEBUG_DICOM_COMMAND", NORVA_LOG_AUDIT, ": about to clear debugging for DICOM commands", CLEAR_BITS,
     DICOM_DEBUG_COMMANDS},
    {"CLEAR_DEBUG_DICOM_OBJECT", NORVA_LOG_AUDIT, ": about to clear debugging for DICOM objects", CLEAR_BITS,
     DICOM_DEBUG_DATA_SETS},
    {"CLEAR_DEBUG_DICOM_QUERY", NORVA_LOG_AUDIT, ": about to clear debugging for DICOM querys", CLEAR_BITS,
     DICOM_DEBUG_QUERIES},
    {"CLEAR_DEBUG_DICOM_STATE", NORVA_LOG_AUDIT, ": about to clear debugging for DICOM states", CLEAR_BITS,
     DICOM_DEBUG_STATE_MACHINE},
    {"CLEAR_DEBUG_DICOM_ALL", NORVA_LOG_AUDIT,
     ": about to clear debugging for DICOM associations, commands, objects, queries  and states", CLEAR_BITS,
     k_all_bits},
};

}  // namespace

// Tries the table first, then PARSE_LOG_LEVEL, and logs whatever is left as unrecognized. An
// unknown or incomplete signal is not an error to the caller.
int qsl_handle_default_signal(const char* signal_name, int32_t signal_ref, int32_t long_arg1, int32_t long_arg2,
                              int32_t long_arg3, const char* string_arg1, const char* string_arg2,
                              const char* string_arg3) {
    static const char name[] = "qsl_handle_default_signal";
    // strcasecmp must not be given null, so a missing name is replaced before the search.
    const char* signal = signal_name ? signal_name : "";
    for (const default_signal& d : k_default_signals) {
        // Case is ignored, so "set_log_level_info" finds its row too.
        if (strcasecmp(signal, d.signal_name) != 0) continue;
        (d.stream == NORVA_LOG_DEBUG ? norva_log_debug() : norva_log_audit()) << name << d.line << norva_log_eol;
        // The row's line has been logged by now, so the announcement of a level change is written
        // before that change takes effect.
        switch (d.action) {
            // The status can be ignored: the rows hold just the four levels that the call accepts.
            case SET_LEVEL: qsl_set_log_level(d.value); break;
            case INVALIDATE: qeb_clear_domain_local_cache(QEB_DATABASE_UPDATE_REF); break;
            case SET_BITS: qsl_set_dicom_debug(d.value); break;
            case CLEAR_BITS: qsl_clear_dicom_debug(d.value); break;
        }
        return 0;
    }
    // Not a table row, since the level is not fixed but arrives in string_arg1.
    if (strcasecmp(signal, "PARSE_LOG_LEVEL") == 0) {
        if (!string_arg1 || !*string_arg1) {
            norva_log_audit() << name << ": missing incoming log level, ignoring signal" << norva_log_eol;
            return 0;
        }
        norva_log_audit() << name << ": about to parse log level of \"" << string_arg1 << "\"" << norva_log_eol;
        norva_log_parse_level(string_arg1);
        return 0;
    }
    norva_log_info() << name << ": unrecognized signal with name \"" << signal << "\" with ref " << signal_ref
                     << norva_log_eol;
    return 0;
}
