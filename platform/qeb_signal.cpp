/*
 * Builds named signals, decides which services receive them, and registers services as receivers.
 * A send by name or by AE takes the sender lock, refreshes the cached join of signals, targets and
 * services when its domain is no longer valid, and walks it. Each path to a receiver ends in
 * send_to_port_and_host, which queues the signal; a sender task later calls write, which marshals
 * the fields into one record. add_signal_target changes the tables and then clears the domain,
 * which is what makes the next freshen_signal_targets read them again.
 */
#include "platform/qeb_signal.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/norva_thread.h"
#include "base/odbc_stmt.h"
#include "platform/qeb_cache.h"
#include "platform/qeb_counter.h"
#include "platform/qeb_ini.h"
#include "platform/qeb_parameters.h"
#include "platform/qeb_queue.h"
#include "platform/qeb_service.h"
#include "platform/qeb_status.h"
#include "platform/qvy_status.h"

namespace {

const char k_domain[] = "QEB_SIGNAL_TARGETS_REF";
const char k_cache[] = "QEB_SIGNAL_TARGETS";

// The sender's process-wide state: the lock serialises the whole-target
// sends, so the cache is never rebuilt while walked.
struct sender_state {
    // Held by send and send_to_ae over both the refresh and the walk. send_to_service does not
    // take it, so send can call that method while holding the lock; taking it twice would block
    // for good, as the count is 1.
    norva_semaphore_class lock{1};
    std::vector<norva_ref_ptr<qeb_signal_target_record>> targets;
    // 0 or below means that no distributor is used: send tests for a value above 0.
    int32_t distributor = 0;
};

sender_state& sender() {
    // Allocated once and not deleted, so it stays usable while static objects are being destroyed
    // at exit.
    static sender_state* s = new sender_state;
    return *s;
}

// strncpy writes no NUL when the text fills the field, so the last byte is set by hand. With a
// size of 128, a name of 200 characters keeps its first 127. The text must not be null; callers
// test that first.
void copy_field(char* field, size_t size, const char* text) {
    std::strncpy(field, text, size - 1);
    field[size - 1] = 0;
}

// Puts the low byte first whatever the byte order of the host: 258 (0x102) becomes 02 01 00 00.
// The unsigned copy gives a negative value its two's complement bytes, so -1 becomes FF FF FF FF.
void put_le32(unsigned char* p, int32_t value) {
    uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

}  // namespace

// ---------------------------------------------------------------- the record

qeb_signal_class::qeb_signal_class(const char* name, int32_t ref)
    : signal_ref(ref), long_arg1(0), long_arg2(0), long_arg3(0) {
    // Empty texts let marshal and write_tail read fields that were not set later; a null name
    // stays an empty one.
    signal_name[0] = string_arg1[0] = string_arg2[0] = string_arg3[0] = 0;
    if (name) {
        copy_field(signal_name, sizeof signal_name, name);
        set_string_attribute("signal_name", signal_name);
    }
    set_integer_attribute("signal_ref", ref);
}

// The base is built afresh, not copied, so anything read from attributes, such as SOURCE_TYPE in
// send, has to be read from the caller's signal and not from a copy.
qeb_signal_class::qeb_signal_class(const qeb_signal_class& other)
    : qvy_object_class(), signal_ref(other.signal_ref), long_arg1(other.long_arg1), long_arg2(other.long_arg2),
      long_arg3(other.long_arg3) {
    std::memcpy(signal_name, other.signal_name, sizeof signal_name);
    std::memcpy(string_arg1, other.string_arg1, sizeof string_arg1);
    std::memcpy(string_arg2, other.string_arg2, sizeof string_arg2);
    std::memcpy(string_arg3, other.string_arg3, sizeof string_arg3);
}

// Only a pointer arrives here, so sizeof cannot give the array size: the 256 below must match the
// three string_arg fields.
void qeb_signal_class::set_string_arg(const char* attribute, char* field, const char* text) {
    if (!text) return;
    copy_field(field, 256, text);
    set_string_attribute(attribute, text);
}

void qeb_signal_class::set_string_arg1(const char* text) { set_string_arg("string_arg1", string_arg1, text); }
void qeb_signal_class::set_string_arg2(const char* text) { set_string_arg("string_arg2", string_arg2, text); }
void qeb_signal_class::set_string_arg3(const char* text) { set_string_arg("string_arg3", string_arg3, text); }

void qeb_signal_class::write_tail(norva_log_stream_class& line) const {
    line << "\"" << signal_name << "\"" << ", signal ref is " << signal_ref << ", long_arg1 is " << long_arg1
         << ", long_arg2 is " << long_arg2 << ", long_arg3 is " << long_arg3 << ", string_arg1 is " << string_arg1
         << ", string_arg2 is " << string_arg2 << ", string_arg3 is " << string_arg3;
}

// The buffer must hold QEB_SIGNAL_RECORD_LIMIT bytes. The integers take bytes 0 to 15 and the
// texts follow from 16, each with its NUL: a signal named READY with empty arguments takes 16 + 6
// + 1 + 1 + 1 = 25 bytes.
int32_t qeb_signal_class::marshal(unsigned char* record) const {
    static const char name[] = "qeb_signal_class::write";
    put_le32(record, signal_ref);
    put_le32(record + 4, long_arg1);
    put_le32(record + 8, long_arg2);
    put_le32(record + 12, long_arg3);
    int32_t at = 16;
    for (const char* text : {signal_name, string_arg1, string_arg2, string_arg3}) {
        size_t n = std::strlen(text) + 1;
        // Tested before the copy, so nothing is written past the buffer. The largest record is 511
        // bytes, which leaves 491 characters for the four texts together, while the fields can
        // hold 127 + 3 * 255 = 892.
        if (at + static_cast<int64_t>(n) >= QEB_SIGNAL_RECORD_LIMIT) {
            norva_log_stream_class& line = norva_log_error();
            line << name << ": unable to marshal signal in to " << static_cast<int32_t>(QEB_SIGNAL_RECORD_LIMIT)
                 << " bytes, signal name is ";
            write_tail(line);
            line << norva_log_eol;
            // 0 can stand for failure because even a record with four empty texts has 20 bytes.
            return 0;
        }
        std::memcpy(record + at, text, n);
        at += static_cast<int32_t>(n);
    }
    return at;
}

int qeb_signal_class::write(norva_io_class& connection) const {
    static const char name[] = "qeb_signal_class::write";
    unsigned char record[QEB_SIGNAL_RECORD_LIMIT];
    const int32_t size = marshal(record);
    if (size == 0) return QEB_STEP_FAILED;
    norva_log_debug() << name << ": about to send " << size << " bytes to remote device" << norva_log_eol;
    // A short count is a failure too: the rest of the record is not sent in a second write.
    if (connection.write(record, size) != size) {
        norva_log_stream_class& line = norva_log_error();
        line << name << ": unable to send signal ";
        write_tail(line);
        line << norva_log_eol;
        return QEB_STEP_FAILED;
    }
    return QEB_OK;
}

// ---------------------------------------------------------------- the target cache

int freshen_signal_targets(norva_database_class* db) {
    static const char name[] = "freshen_signal_targets";
    sender_state& s = sender();
    if (qeb_is_domain_cache_valid(db, k_domain, k_cache)) return QEB_OK;
    norva_log_debug() << name << ": re-reading signal_target information from the database" << norva_log_eol;
    // Emptied before the read and again on the later failures, so a failed refresh leaves no
    // targets rather than old or half-read ones.
    s.targets.clear();
    s.distributor = 0;
    {
        odbc_stmt_class stmt(db->get_dbc());
        qeb_signal_target_record row;
        norva_string_class enabled;
        // The inner joins leave out a target whose signal or service row is missing.
        if (stmt.execute("select qeb_signal.signal_name, qeb_signal_target.service_ref, qeb_service.ae_ref, "
                         "qeb_service.host, qeb_service.port, qeb_service.type, qeb_signal_target.enabled from "
                         "qeb_signal, qeb_signal_target, qeb_service where qeb_signal.signal_ref = "
                         "qeb_signal_target.signal_ref and qeb_signal_target.service_ref = qeb_service.service_ref") !=
                0 ||
            stmt.bind(1, row.signal_name) != 0 || stmt.bind(2, &row.service_ref) != 0 ||
            stmt.bind(3, &row.ae_ref) != 0 || stmt.bind(4, row.host) != 0 || stmt.bind(5, &row.port) != 0 ||
            stmt.bind(6, row.type) != 0 || stmt.bind(7, enabled) != 0) {
            stmt.close();
            return QEB_DATABASE_FAILURE;
        }
        int rc;
        // fetch gives 0 for a row and 100 at the end; any other code also ends the loop and is
        // caught after it.
        while ((rc = stmt.fetch()) == 0) {
            // Disabled targets are left out here, so the walks in send and send_to_ae need no test
            // of their own.
            if (enabled.first_char() == 'F') continue;
            // Each target needs its own record, because the next fetch writes into the same bound
            // fields of row.
            qeb_signal_target_record* copy = new qeb_signal_target_record;
            copy->signal_name = row.signal_name;
            copy->service_ref = row.service_ref;
            copy->ae_ref = row.ae_ref;
            copy->host = row.host;
            copy->port = row.port;
            copy->type = row.type;
            s.targets.emplace_back(copy);
        }
        // Only a regular end of the rows is accepted; a list cut short by an error would miss
        // receivers without any sign of it.
        if (stmt.close() != 0 || rc != 100) {
            s.targets.clear();
            return QEB_DATABASE_FAILURE;
        }
    }
    qeb_ini_class ini;
    norva_string_class value;
    int rc = ini.get_ini_value(db, "QEB_SIGNAL", "DEFAULT_DISTRIBUTOR_SERVICE", value);
    if (rc == QEB_OK) {
        char* end = nullptr;
        long number = std::strtol(value.text(), &end, 10);
        // end still at the start means that no number was read. Text after the digits is accepted,
        // so "12x" gives 12. The range test matters where long is wider than 32 bits: the cast
        // could otherwise turn a large number into the ref of some other service.
        if (end == value.text() || number > INT32_MAX || number < INT32_MIN) {
            norva_log_info() << name << ": distributor service \"" << value
                             << "\" is not a service number, no distributor is used" << norva_log_eol;
        } else {
            s.distributor = static_cast<int32_t>(number);
            norva_log_debug() << name << ": distributor service is " << s.distributor << norva_log_eol;
        }
    } else if (rc != QEB_NOT_FOUND) {
        // A missing setting is normal and leaves the distributor at 0. Any other code fails the
        // refresh, since signals meant for the distributor would otherwise go to the targets
        // directly.
        s.targets.clear();
        return QEB_DATABASE_FAILURE;
    }
    // Marked valid only after both reads worked. The failure returns above skip this, so the next
    // send reads the tables again.
    qeb_set_domain_cache_valid(k_domain, k_cache);
    norva_log_debug() << name << ": read " << static_cast<int32_t>(s.targets.size()) << " signal_target records"
                      << norva_log_eol;
    return QEB_OK;
}

// ---------------------------------------------------------------- sends

int qeb_signal_sender_class::send(qeb_signal_class& signal, int32_t timeout) {
    static const char name[] = "qeb_signal_sender_class::send";
    sender_state& s = sender();
    norva_lock_guard hold(s.lock);
    int rc = freshen_signal_targets(db_);
    if (rc != QEB_OK) return rc;
    if (s.distributor > 0) {
        norva_string_class source_type;
        // A signal that the distributor passes on must reach the real targets; without this test
        // it would go back to the distributor. A signal without the attribute counts as coming
        // from elsewhere.
        if (signal.get_string_attribute("SOURCE_TYPE", source_type) != QVY_OK ||
            source_type != "SIGNAL_DISTRIBUTOR") {
            norva_log_debug() << name << ": going to send signal to distributor at service " << s.distributor
                              << norva_log_eol;
            return send_to_service(signal, s.distributor, timeout);
        }
    }
    // Results are dropped, so a target that cannot be queued does not keep the signal from the
    // others.
    for (auto& target : s.targets)
        if (target->signal_name == signal.signal_name) send_to_service(signal, target->service_ref, timeout);
    return QEB_OK;
}

// Sends with the port and host held in the cache, without a registry lookup for each target, and
// does not look at the distributor setting.
int qeb_signal_sender_class::send_to_ae(qeb_signal_class& signal, int32_t ae_ref, int32_t timeout) {
    sender_state& s = sender();
    norva_lock_guard hold(s.lock);
    int rc = freshen_signal_targets(db_);
    if (rc != QEB_OK) return rc;
    for (auto& target : s.targets)
        if (target->ae_ref == ae_ref && target->signal_name == signal.signal_name)
            send_to_port_and_host(signal, target->port, target->host.text(), timeout);
    return QEB_OK;
}

// Takes host and port from the service registry and not from the target cache, so the service need
// not be a registered target of the signal.
int qeb_signal_sender_class::send_to_service(qeb_signal_class& signal, int32_t service_ref, int32_t timeout) {
    qeb_service_configuration_record service;
    int rc = qeb_service_class(db_).get_service_configuration(service_ref, service);
    if (rc != QEB_OK) return rc;
    return send_to_port_and_host(signal, service.port, service.host.text(), timeout);
}

int qeb_signal_sender_class::send_to_queue(qeb_signal_class& signal, int32_t queue_ref, int32_t timeout) {
    static const char name[] = "qeb_signal_sender_class::send_to_queue";
    int32_t service_ref = 0;
    int rc = qeb_queue_class(db_).get_service_ref(queue_ref, &service_ref);
    if (rc != QEB_OK) {
        norva_log_error() << name << ": failed to find service_ref for queue_ref " << queue_ref << ", code is " << rc
                          << norva_log_eol;
        return rc;
    }
    return send_to_service(signal, service_ref, timeout);
}

// ---------------------------------------------------------------- registration

namespace {

// The first column of the first row as a number: 0, 100 without a row, or
// 20004. The statement's parameters are bound by the caller.
int fetch_number(odbc_stmt_class& stmt, const qeb_parameters& bound, int32_t* value) {
    // Read into a local, so *value keeps what the caller put there when no row comes back;
    // add_signal_target relies on this for enabled.
    int32_t read = 0;
    if (bound.failed() || stmt.execute_prepared() != 0 || stmt.bind(1, &read) != 0) {
        stmt.close();
        return QEB_DATABASE_FAILURE;
    }
    int rc = stmt.fetch();
    if (stmt.close() != 0 || (rc != 0 && rc != 100)) return QEB_DATABASE_FAILURE;
    if (rc == 0) *value = read;
    return rc;
}

int find_signal_ref(norva_database_class* db, const char* signal_name, int32_t* signal_ref) {
    norva_string_class text = "select signal_ref from qeb_signal where signal_name = ";
    odbc_stmt_class stmt(db->get_dbc());
    qeb_parameters bound(db, stmt);
    // The marker becomes part of the statement text, so it has to be added before prepare; the
    // values are bound after that, in the order of their markers.
    bound.marker(text);
    bound.prepare(text);
    bound.text(signal_name);
    return fetch_number(stmt, bound, signal_ref);
}

}  // namespace

// Finds or creates the signal's row, reads the state of its target row, then inserts or updates
// that row. Steps whose result is already in place are skipped.
int qeb_signal_receiver_class::add_signal_target(const char* signal_name, int32_t service_ref) {
    static const char name[] = "qeb_signal_receiver_class::add_signal_target";
    if (!signal_name) signal_name = "";
    int32_t signal_ref = 0;
    int rc = find_signal_ref(db_, signal_name, &signal_ref);
    if (rc == QEB_DATABASE_FAILURE) return rc;
    if (rc == 100) {
        rc = qeb_counter_class(db_).get_next_value("qeb_signal", &signal_ref, 1, 1000);
        if (rc != QEB_OK) return rc;
        norva_string_class text = "insert into qeb_signal ( signal_ref, signal_name ) values ( ";
        odbc_stmt_class stmt(db_->get_dbc());
        qeb_parameters bound(db_, stmt);
        bound.values(text, 2);
        bound.prepare(text);
        bound.number(signal_ref);
        bound.text(signal_name);
        // The insert can fail for other reasons than a rival, so the name is looked up again:
        // still no row gives QEB_DATABASE_FAILURE. If there is one, signal_ref now holds its ref
        // and the number from the counter goes unused.
        if (qeb_run_change(stmt, bound) != QEB_OK) {
            // Another program registered the name first: use its row.
            if (find_signal_ref(db_, signal_name, &signal_ref) != QEB_OK) return QEB_DATABASE_FAILURE;
            norva_log_info() << name << ": signal \"" << signal_name << "\" was registered by another program"
                             << norva_log_eol;
        }
    }
    // 1 when the target is there and enabled: a station that starts again
    // then writes nothing, and each write is a synced commit.
    int32_t enabled = 0;
    {
        // The case expression turns the flag into a number that fetch_number can read. No row
        // gives rc 100 and enabled 0, a disabled row gives 0 and 0, an enabled one 0 and 1.
        norva_string_class text =
            "select case when enabled = 'T' then 1 else 0 end from qeb_signal_target where signal_ref = ";
        odbc_stmt_class stmt(db_->get_dbc());
        qeb_parameters bound(db_, stmt);
        bound.marker(text);
        text += " and service_ref = ";
        bound.marker(text);
        bound.prepare(text);
        bound.number(signal_ref);
        bound.number(service_ref);
        rc = fetch_number(stmt, bound, &enabled);
        if (rc == QEB_DATABASE_FAILURE) return rc;
    }
    // Returns before the domain is cleared, so processes do not re-read their targets when nothing
    // has changed.
    if (rc == 0 && enabled == 1) return QEB_OK;
    {
        // Kept in a variable of its own because rc is overwritten by the change below.
        const bool exists = rc == 0;
        norva_string_class text = exists ? "update qeb_signal_target set enabled = 'T' where signal_ref = "
                                         : "insert into qeb_signal_target ( signal_ref, service_ref, enabled ) values ( ";
        odbc_stmt_class stmt(db_->get_dbc());
        qeb_parameters bound(db_, stmt);
        if (exists) {
            bound.marker(text);
            text += " and service_ref = ";
            bound.marker(text);
        } else {
            bound.marker(text);
            text += ", ";
            bound.marker(text);
            text += ", 'T' )";
        }
        bound.prepare(text);
        // Both statements have the signal_ref marker first and the service_ref marker second, so
        // these two binds fit either.
        bound.number(signal_ref);
        bound.number(service_ref);
        rc = qeb_run_change(stmt, bound);
        if (rc != QEB_OK) return rc;
    }
    // Cleared after the row is written: in the other order a process could re-read the old rows
    // and mark them valid.
    qeb_clear_global_domain_cache(db_, k_domain);
    return QEB_OK;
}
