/*
 * Records an event as a row of qeb_event and then offers the same event as a message to a
 * collector over TCP. The row is inserted and committed first, so a failed message does not undo
 * it. Sending is steered by settings kept for the whole process, which are re-read from the
 * database under a lock when their cache is no longer valid. Those settings can switch messages
 * off entirely or leave out audit events, and both cases count as success.
 */
#include "platform/qeb_event.h"

#include <strings.h>

#include <cstdlib>

#include "base/norva_log.h"
#include "base/norva_string.h"
#include "base/norva_thread.h"
#include "base/odbc_stmt.h"
#include "platform/qeb_cache.h"
#include "platform/qeb_dialect.h"
#include "platform/qeb_ini.h"
#include "platform/qeb_parameters.h"
#include "platform/qeb_status.h"
#include "platform/qvy_ids.h"
#include "platform/qvy_object.h"
#include "platform/qvy_producer.h"
#include "platform/qvy_status.h"

namespace {

const char k_section[] = "QEB_EVENT";
const char k_cache[] = "QVY_CONNECTION_PARAMETERS";
// Also serves as the "no port given" mark: read_settings takes a port argument of 5000 as a
// request to use the stored setting, so a caller cannot force 5000 over a different setting.
const uint16_t k_default_port = 5000;

// The message settings, read under the event lock and kept while the
// domain does not move.
struct event_settings {
    norva_semaphore_class lock{1};
    norva_string_class host;
    uint16_t port = k_default_port;
    int enabled = 0;
    int send_audit = 0;
    norva_string_class module_name;
    norva_string_class device_name;
    norva_string_class user_info;
    norva_string_class component_file_name;
};

// Allocated once and never deleted, so threads still recording events while the process shuts down
// do not meet a destroyed lock or destroyed strings.
event_settings& settings() {
    static event_settings* s = new event_settings;
    return *s;
}

// SETTING_DEFAULT means the key was missing and the default is the proper answer; SETTING_FAILED
// means the default only stands in because the read went wrong. Only the latter keeps the cache
// invalid.
enum setting_state { SETTING_FOUND, SETTING_DEFAULT, SETTING_FAILED };

// The value of a key, or its default, written back when the key is missing
// (a failed write-back is ignored).
setting_state read_setting(norva_database_class* db, const char* key, const char* default_value,
                           norva_string_class& out) {
    qeb_ini_class ini;
    int rc = ini.get_ini_value(db, k_section, key, out);
    if (rc == QEB_OK) return SETTING_FOUND;
    // The default is put in place before the kinds of failure are told apart, so callers have a
    // usable value in every case. After a failed read nothing is written back, since the key may
    // well exist with another value.
    out = default_value;
    if (rc != QEB_NOT_FOUND) return SETTING_FAILED;
    ini.set_ini_value(db, k_section, key, default_value);
    return SETTING_DEFAULT;
}

// Only the first letter counts: "T" and "true" switch a flag on, while "1" and "yes" leave it off.
bool is_true(const norva_string_class& flag) { return flag.first_char() == 'T' || flag.first_char() == 't'; }

// Reads every setting; false when one could not be read (the cache then
// stays invalid, so the next event tries again).
bool read_settings(norva_database_class* db, const char* host, uint16_t port, event_settings& s) {
    static const char name[] = "qeb_event_send_qvy_message";
    bool complete = true;
    norva_string_class value;
    // Does two jobs: it remembers any failed read for the final result, and it returns true only
    // when the value came from the database. The else branches below thus cover both a missing key
    // and a failed read.
    auto note = [&](setting_state state) {
        if (state == SETTING_FAILED) complete = false;
        return state == SETTING_FOUND;
    };

    // A host from the caller takes the place of the setting, which is then neither read nor
    // written back with its default.
    if (host) {
        s.host = host;
        norva_log_debug() << name << ": using commandline specified host " << s.host << norva_log_eol;
    } else if (note(read_setting(db, "QEB_EVENT_QVY_HOST", "localhost", s.host))) {
        norva_log_debug() << name << ": using qvy message destination host " << s.host << norva_log_eol;
    } else {
        norva_log_debug() << name << ": using default qvy message destination host " << s.host << norva_log_eol;
    }

    if (port != k_default_port) {
        s.port = port;
        norva_log_debug() << name << ": using commandline specified port " << s.port << norva_log_eol;
    } else if (note(read_setting(db, "QEB_EVENT_QVY_PORT", "5000", value))) {
        norva_log_debug() << name << ": using qvy message destination port " << value << norva_log_eol;
        char* end = nullptr;
        unsigned long number = std::strtoul(value.text(), &end, 10);
        // strtoul accepts a minus sign and wraps the number round, so the sign is tested on the
        // text. "70000" is over 65535 and becomes 5000; "6000x" passes as 6000, because only a
        // text without any leading number is refused.
        if (end == value.text() || value.first_char() == '-' || number > 65535) {
            norva_log_info() << name << ": qvy message destination port \"" << value
                             << "\" is not a port number, using " << k_default_port << norva_log_eol;
            number = k_default_port;
        }
        s.port = static_cast<uint16_t>(number);
    } else {
        s.port = k_default_port;
        norva_log_debug() << name << ": using default qvy message destination port " << s.port << norva_log_eol;
    }

    if (note(read_setting(db, "QEB_EVENT_QVY_ENABLED", "F", value))) {
        s.enabled = is_true(value) ? 1 : 0;
        norva_log_debug() << name << ": qvy message enabled flag is set to " << s.enabled << norva_log_eol;
    } else {
        s.enabled = 0;
        norva_log_debug() << name << ": using default qvy message enabled flag " << s.enabled << norva_log_eol;
    }
    if (note(read_setting(db, "QEB_EVENT_QVY_SEND_AUDIT", "F", value))) {
        s.send_audit = is_true(value) ? 1 : 0;
        norva_log_debug() << name << ": qvy message send audit messages flag is set to " << s.send_audit
                          << norva_log_eol;
    } else {
        s.send_audit = 0;
        norva_log_debug() << name << ": using default qvy message send audit flag " << s.send_audit << norva_log_eol;
    }

    struct text_setting {
        const char* key;
        const char* default_value;
        const char* what;
        norva_string_class* out;
    };
    // Each row points at the member of s that receives its value, so read_setting fills the
    // settings directly. A further text setting needs a member and a row here, with no change to
    // the loop.
    const text_setting texts[] = {
        {"QEB_EVENT_QVY_MODULE_NAME", "qeb_event", "module name", &s.module_name},
        {"QEB_EVENT_QVY_DEVICE_NAME", "unknown", "device name", &s.device_name},
        {"QEB_EVENT_QVY_USER_INFO", "", "user info", &s.user_info},
        {"QEB_EVENT_QVY_COMPONENT_FILE_NAME", "QDZ", "component file name", &s.component_file_name},
    };
    for (const text_setting& t : texts) {
        if (note(read_setting(db, t.key, t.default_value, *t.out)))
            norva_log_debug() << name << ": qvy message " << t.what << " is set to " << *t.out << norva_log_eol;
        else
            norva_log_debug() << name << ": using default qvy message " << t.what << " " << *t.out << norva_log_eol;
    }
    return complete;
}

const char* blank_if_null(const char* text) { return text ? text : " "; }

}  // namespace

// host and port are consulted only when the settings have to be re-read; while the cache is valid
// the kept values are used. QEB_OK does not prove that a message went out, because messages that
// are switched off or filtered return it too.
int qeb_event_send_qvy_message(const char* host, uint16_t port, norva_database_class* db, const char* user_id,
                               const char* event_class, const char* event_type, int32_t event_index,
                               int32_t event_level, const char* object_class, const char* object_type,
                               int32_t object_ref, const char* identifier, const char* source,
                               const char* destination, int32_t num_objects, int32_t quantity, int32_t elapsed_time,
                               const char* event_info) {
    static const char name[] = "qeb_event_send_qvy_message";
    event_settings& s = settings();
    // Held until the function returns, through the sending as well, because the message is
    // addressed with pointers into the strings of s, which a re-read by another thread would
    // replace. Sends within the process therefore go one at a time.
    norva_lock_guard hold(s.lock);
    if (!qeb_is_domain_cache_valid(db, k_cache)) {
        // If a setting could not be read, this event goes on with the defaults filled in for it,
        // and the next event tries the reading again. As the default of the enabled flag is "F", a
        // failure on that key means no message this time.
        if (read_settings(db, host, port, s)) qeb_set_domain_cache_valid(k_cache);
    }
    if (!s.enabled) {
        norva_log_debug() << name << ": qvy messages have been turned OFF, will not send any messages"
                          << norva_log_eol;
        return QEB_OK;
    }
    const char* klass = event_class ? event_class : "";
    if (!s.send_audit && strcasecmp(klass, "AUDIT") == 0) {
        norva_log_debug() << name << ": configured to NOT send audit events, will not send this message"
                          << norva_log_eol;
        return QEB_OK;
    }

    qvy_object_class message;
    struct text_value {
        const char* attribute;
        const char* value;
    };
    struct number_value {
        const char* attribute;
        int32_t value;
    };
    // In the order the collector has always received them.
    int rc = QVY_OK;
    // Keeps the name of the first attribute that was refused. Later calls of both lambdas then do
    // nothing, so one test after the whole list is enough and the log names the real cause.
    const char* failed = nullptr;
    auto text = [&](const text_value& v) {
        if (!failed && message.set_string_attribute(v.attribute, v.value) != QVY_OK) failed = v.attribute;
    };
    auto number = [&](const number_value& v) {
        if (!failed && message.set_integer_attribute(v.attribute, v.value) != QVY_OK) failed = v.attribute;
    };
    text({"user_id", user_id});
    text({"event_class", event_class});
    text({"event_type", event_type});
    number({"event_index", event_index});
    number({"event_level", event_level});
    text({"object_class", object_class});
    text({"object_type", object_type});
    number({"object_ref", object_ref});
    text({"identifier", identifier});
    text({"source", source});
    text({"destination", destination});
    number({"num_objects", num_objects});
    number({"quantity", quantity});
    number({"elapsed_time", elapsed_time});
    text({"event_info", event_info});
    if (failed) {
        norva_log_error() << name << ": cannot set attribute \"" << failed << "\" into qvy object" << norva_log_eol;
        return QEB_STEP_FAILED;
    }
    // Events of class ERROR or NOTIFY end here with QEB_OK and are not sent; when the call comes
    // from record_stat, their row is already in qeb_event. The test stands after the attribute
    // check, so a refused attribute is still reported for these classes.
    if (strcasecmp(klass, "ERROR") == 0 || strcasecmp(klass, "NOTIFY") == 0) {
        norva_log_debug() << name << ": Exception has no type. Check qeb_event to verify" << norva_log_eol;
        return QEB_OK;
    }
    norva_log_debug() << name << ": qvy message will be sent to host \"" << s.host << "\", port " << s.port
                      << norva_log_eol;
    norva_string_class message_source;
    // A null or empty source is replaced by the device name setting. The pointer may lead into s,
    // which is one more reason for holding the lock up to here.
    const char* origin = source && *source ? source : s.device_name.text();
    qvy_get_source_id(message_source, s.module_name.text(), origin, s.user_info.text());
    qvy_tcp_producer_class producer(s.host.text(), s.port, message_source.text());
    rc = producer.produce(message);
    if (rc != QVY_OK) {
        norva_log_error() << name << ": failed to send qvy qeb_event message" << norva_log_eol;
        return QEB_STEP_FAILED;
    }
    return QEB_OK;
}

// The two failure codes tell how far it got: QEB_DATABASE_FAILURE means the event was not
// confirmed as stored and no message was tried, QEB_STEP_FAILED means the row is stored and only
// the message failed. Repeating the call after QEB_STEP_FAILED would store a second row.
int qeb_event_class::record_stat(const char* user_id, const char* event_class, const char* event_type,
                                 int32_t event_index, int32_t event_level, const char* object_class,
                                 const char* object_type, int32_t object_ref, const char* identifier,
                                 const char* source, const char* destination, int32_t num_objects, int32_t quantity,
                                 int32_t elapsed_time, const char* event_info) {
    static const char name[] = "qeb_event_class::record_stat";
    // Copied at once: the host buffer is shared by the process.
    norva_string_class host = qeb_get_localhost_name();
    int32_t now = qeb_get_current_time();
    int rc;
    {
        // The block ends the life of the statement before the message step, which may read its
        // settings through the same database object.
        norva_string_class text =
            "insert into qeb_event ( host, date_time_created, user_id, event_class, event_type, event_index, "
            "event_level, object_class, object_type, object_ref, identifier, source, destination, num_objects, "
            "quantity, elapsed_time, event_info, viewed ) values ( ";
        odbc_stmt_class stmt(db_->get_dbc());
        qeb_parameters bound(db_, stmt);
        // Of the 18 columns 17 are bound, and the last one, viewed, is the literal 'F'. A new
        // bound column needs a higher count here, its name in the list and a bind at the same
        // position below.
        for (int i = 0; i < 17; ++i) {
            bound.marker(text);
            text += ", ";
        }
        text += "'F' )";
        bound.prepare(text);
        // The binds have to follow the column list exactly, as nothing but their order ties a
        // value to its column. Their results are not looked at one by one; the outcome tested is
        // that of qeb_run_change.
        bound.text(host.text());
        bound.number(now);
        bound.text(blank_if_null(user_id));
        bound.text(blank_if_null(event_class));
        bound.text(blank_if_null(event_type));
        bound.number(event_index);
        bound.number(event_level);
        bound.text(blank_if_null(object_class));
        bound.text(blank_if_null(object_type));
        bound.number(object_ref);
        bound.text(blank_if_null(identifier));
        bound.text(blank_if_null(source));
        bound.text(blank_if_null(destination));
        bound.number(num_objects);
        bound.number(quantity);
        bound.number(elapsed_time);
        bound.text(blank_if_null(event_info));
        // Committed here: under manual commit the row would otherwise
        // wait for whatever statement commits the connection next.
        rc = qeb_run_change(stmt, bound);
    }
    if (rc != QEB_OK) {
        norva_log_error() << name << ": failed to store event, code is " << rc << norva_log_eol;
        return QEB_DATABASE_FAILURE;
    }
    // The null host and the default port both mean "not given", so the stored settings decide
    // where the message goes. The texts are passed on as received; the blanks put in for null
    // apply to the table row only.
    rc = qeb_event_send_qvy_message(nullptr, k_default_port, db_, user_id, event_class, event_type, event_index,
                                    event_level, object_class, object_type, object_ref, identifier, source,
                                    destination, num_objects, quantity, elapsed_time, event_info);
    if (rc != QEB_OK) {
        norva_log_error() << name << ": failed to send qvy qeb_event message" << norva_log_eol;
        return QEB_STEP_FAILED;
    }
    return QEB_OK;
}
