/*
 * Holds the site's service configurations in one list per program and stores new or changed ones
 * in the database. Each qeb_service_class method here takes the services lock, has
 * freshen_services re-read the list if its cache domain is no longer valid, and then hands out
 * copies or, in set_service_configuration, writes. A write runs through one registration object,
 * which fills gaps from the list and then writes the AE, process and service rows in that order,
 * because the service row needs the references of the other two. The list itself is not edited by
 * a write: a registration that changed something ends by clearing the site's caches, so that the
 * rows are read again later.
 */
#include "platform/qeb_service.h"

#include <sql.h>
#include <sqlext.h>

#include <array>
#include <cstring>

#include "base/norva_log.h"
#include "base/norva_thread.h"
#include "base/odbc_stmt.h"
#include "platform/qeb_cache.h"
#include "platform/qeb_counter.h"
#include "platform/qeb_dialect.h"
#include "platform/qeb_ini.h"
#include "platform/qeb_parameters.h"
#include "platform/qeb_status.h"

using record = qeb_service_configuration_record;

namespace {

// The domain name under which the list is tested for validity and marked valid; both calls must
// use the same one.
const char SERVICES_CACHE[] = "QEB_SERVICES";
// Stands in the host column for the reader's own host. freshen_services turns it into the real
// name on reading, and host_to_write may turn a real name back into it on writing.
const char LOCALHOST[] = "localhost";

// The columns of qeb_service after service_ref, in the order of its insert
// and of its update items. A record field is either a number or a text.
struct service_column {
    // The bare name, used in the column list of the insert.
    const char* column;
    // The same column as an assignment up to its value, used in the update; a marker is appended
    // after it.
    const char* update_item;
    // Exactly one of number and text is set in each row of the table. The code tests number first
    // and takes a null there to mean that text is usable.
    int32_t record::*number;
    norva_string_class record::*text;
    // True for the two password columns; bind_column hands it to qeb_parameters::text along with
    // the value.
    bool secret;
};

// The order matters in three places: the insert lists and binds its columns in it, the update
// picks its items in it, and freshen_services binds its result columns in it. ae_ref must stay
// first, because the reader starts at the second entry, and a new column must also go into the
// select text at the matching place. service_ref is left out, being the key, and ae_title and
// process_title are left out because they live in other tables.
const service_column k_columns[] = {
    {"ae_ref", "ae_ref = ", &record::ae_ref, nullptr, false},
    {"type", "type = ", nullptr, &record::type, false},
    {"protocol", "protocol = ", nullptr, &record::protocol, false},
    {"host", "host = ", nullptr, &record::host, false},
    {"alias", "alias = ", nullptr, &record::alias, false},
    {"port", "port = ", &record::port, nullptr, false},
    {"connect_timeout", "connect_timeout = ", &record::connect_timeout, nullptr, false},
    {"read_timeout", "read_timeout = ", &record::read_timeout, nullptr, false},
    {"concurrency", "concurrency = ", &record::concurrency, nullptr, false},
    {"packet_size", "packet_size = ", &record::packet_size, nullptr, false},
    {"status", "status = ", nullptr, &record::status, false},
    {"enabled", "enabled = ", nullptr, &record::enabled, false},
    {"service_role", "service_role = ", nullptr, &record::service_role, false},
    {"responsible_process", "responsible_process = ", nullptr, &record::responsible_process, false},
    {"req_dir_path", "req_dir_path = ", nullptr, &record::req_dir_path, false},
    {"rsp_dir_path", "rsp_dir_path = ", nullptr, &record::rsp_dir_path, false},
    {"local_dir_path", "local_dir_path = ", nullptr, &record::local_dir_path, false},
    {"error_dir_path", "error_dir_path = ", nullptr, &record::error_dir_path, false},
    {"remote_host_name", "remote_host_name = ", nullptr, &record::remote_host_name, false},
    {"remote_user_name", "remote_user_name = ", nullptr, &record::remote_user_name, false},
    {"remote_user_password", "remote_user_password  = ", nullptr, &record::remote_user_password, true},
    {"remote_dir_path", "remote_dir_path = ", nullptr, &record::remote_dir_path, false},
    {"remote_database_name", "remote_database_name = ", nullptr, &record::remote_database_name, false},
    {"remote_database_user", "remote_database_user = ", nullptr, &record::remote_database_user, false},
    {"remote_database_password", "remote_database_password = ", nullptr, &record::remote_database_password, true},
    {"map_carets_to_commas", "map_carets_to_commas = ", nullptr, &record::map_carets_to_commas, false},
    {"auto_poll", "auto_poll = ", nullptr, &record::auto_poll, false},
    {"auto_select_study", "auto_select_study = ", nullptr, &record::auto_select_study, false},
};

// Every text field that clear, assign and normalise go through. It has ae_title and process_title
// besides the texts of k_columns, so a new text column has to be added to both tables or copies of
// a record would lose it.
norva_string_class record::*const k_all_texts[] = {
    &record::ae_title,         &record::alias,
    &record::type,             &record::protocol,
    &record::host,             &record::process_title,
    &record::status,           &record::enabled,
    &record::service_role,     &record::responsible_process,
    &record::req_dir_path,     &record::rsp_dir_path,
    &record::local_dir_path,   &record::error_dir_path,
    &record::remote_host_name, &record::remote_user_name,
    &record::remote_user_password, &record::remote_dir_path,
    &record::remote_database_name, &record::remote_database_user,
    &record::remote_database_password, &record::map_carets_to_commas,
    &record::auto_poll,        &record::auto_select_study,
};

// Fields cut to their first character by normalise, so that "TRUE" is stored and compared as "T".
norva_string_class record::*const k_one_character[] = {&record::status, &record::enabled,
                                                       &record::map_carets_to_commas, &record::auto_poll,
                                                       &record::auto_select_study};

// The lock is a semaphore of count one. Code that holds it should call the helpers of this
// namespace and not the public methods, which would try to take it again.
struct service_cache {
    norva_semaphore_class lock{1};
    qeb_service_configuration_list records;
};

// Built on first use, so it does not depend on the order in which static objects of different
// files are constructed.
service_cache& cache() {
    static service_cache c;
    return c;
}

// Binds the record's value of one column, the host as it is written.
void bind_column(qeb_parameters& bound, const record& r, const service_column& c, const norva_string_class& host) {
    // The host comes from the parameter and not from the record, since the row may have to say
    // "localhost" while the caller's record keeps the real name.
    if (c.number)
        bound.number(r.*c.number);
    else if (c.text == &record::host)
        bound.text(host.text());
    else
        bound.text((r.*c.text).text(), c.secret);
}

// The cache's records are read only under the services lock.
int freshen_services(norva_database_class* db) {
    static const char name[] = "freshen_services";
    // With a valid domain the list is used as it stands and no query runs. An empty list can be
    // valid too: a site without services is not an error.
    if (qeb_is_domain_cache_valid(db, SERVICES_CACHE)) return QEB_OK;
    norva_log_debug() << name << ": re-reading service information from the database" << norva_log_eol;
    qeb_service_configuration_list& records = cache().records;
    // The old records go before the first query, so a failed read leaves an empty list and not a
    // mixture of old and new rows. Pointers into the list do not survive this call.
    records.clear();

    // The inner join gives one row per service, so an AE that has no service never enters the
    // list. add_ae has to cope with such a row when it registers the title. After the first four
    // columns the select follows k_columns without its ae_ref and alias.
    norva_string_class text =
        "select qeb_ae.ae_ref, qeb_ae.ae_title, alias, service_ref, type, protocol"
        ", host, port, connect_timeout, read_timeout, concurrency, packet_size, status, enabled, service_role, "
        "responsible_process, req_dir_path, rsp_dir_path, local_dir_path, error_dir_path, remote_host_name, "
        "remote_user_name, remote_user_password, remote_dir_path, remote_database_name, remote_database_user, "
        "remote_database_password, map_carets_to_commas, auto_poll, auto_select_study"
        " from qeb_ae, qeb_service"
        " where qeb_ae.ae_ref = qeb_service.ae_ref";
    // The order decides more than the look of the list: find_cached returns the first match, so it
    // settles which of several suitable services lends its values as defaults.
    if (qeb_get_database_type(db) != QEB_DATABASE_TYPE_SQRL) text += " order by ae_title";
    {
        odbc_stmt_class stmt(db->get_dbc());
        record row;
        // Once a step has failed, the tests below skip the remaining binds, and the one check
        // after the loop handles all of these failures.
        int failed = stmt.execute(text) != 0;
        int column = 0;
        if (!failed) failed |= stmt.bind(++column, &row.ae_ref) != 0;
        if (!failed) failed |= stmt.bind(++column, row.ae_title) != 0;
        if (!failed) failed |= stmt.bind(++column, row.alias) != 0;
        if (!failed) failed |= stmt.bind(++column, &row.service_ref) != 0;
        // Starts at 1 because ae_ref is bound already. The result columns go on from 5: type is 5,
        // protocol 6 and host 7; alias is skipped without using a number, so port is 8 and not 9.
        for (size_t i = 1; i < sizeof k_columns / sizeof k_columns[0] && !failed; ++i) {
            const service_column& c = k_columns[i];
            if (c.text == &record::alias) continue;  // read third
            failed |= c.number ? stmt.bind(++column, &(row.*c.number)) != 0 : stmt.bind(++column, row.*c.text) != 0;
        }
        if (failed) {
            // The list was emptied above and no row has been added yet, so closing the statement
            // is all the cleanup needed.
            stmt.close();
            return QEB_DATABASE_FAILURE;
        }
        int rc;
        while ((rc = stmt.fetch()) == 0) {
            // Readers thus see a host name they can compare with others. On a host named "node1",
            // a row stored under "localhost" is listed under "node1" and is found by
            // get_service_configurations_by_host with that name.
            if (row.host == LOCALHOST) {
                row.host = qeb_get_localhost_name();
                norva_log_debug() << name << ": mapping localhost to \"" << row.host << "\"" << norva_log_eol;
            }
            // All fetches write into the same bound row, so each one has to be copied into a
            // record of its own before the next fetch.
            records.emplace_back(new record(row));
        }
        // 100 is SQL_NO_DATA, the normal end of the rows. Any other code that ends the loop is a
        // failure, and the rows read so far are dropped so that a partial list is not taken for
        // the whole.
        if (stmt.close() != 0 || rc != 100) {
            records.clear();
            return QEB_DATABASE_FAILURE;
        }
    }
    {
        // A second pass adds the processes. They are not joined into the first select because an
        // inner join would lose the services that no process implements, such as those registered
        // without a process title.
        odbc_stmt_class stmt(db->get_dbc());
        int32_t service_ref = 0, process_ref = 0;
        norva_string_class process_title;
        if (stmt.execute("select qeb_implements.service_ref, qeb_implements.process_ref, qeb_process.process_title"
                         " from qeb_implements, qeb_process where qeb_implements.process_ref = "
                         "qeb_process.process_ref") != 0 ||
            stmt.bind(1, &service_ref) != 0 || stmt.bind(2, &process_ref) != 0 || stmt.bind(3, process_title) != 0) {
            stmt.close();
            // The records of the first query are already in the list here, but without their
            // processes, so they must not be kept.
            records.clear();
            return QEB_DATABASE_FAILURE;
        }
        int rc;
        while ((rc = stmt.fetch()) == 0) {
            // Each fetched pair is matched against the whole list by service_ref. If several
            // processes implement one service, the record ends up with the pair fetched last.
            for (auto& r : records) {
                if (r->service_ref != service_ref) continue;
                r->process_ref = process_ref;
                r->process_title = process_title;
            }
        }
        if (stmt.close() != 0 || rc != 100) {
            records.clear();
            return QEB_DATABASE_FAILURE;
        }
    }
    // Reached only when both queries ran to their end. After a failure this call has not marked
    // the domain, and the list has been left empty.
    qeb_set_domain_cache_valid(SERVICES_CACHE);
    norva_log_debug() << name << ": read " << static_cast<int32_t>(records.size()) << " service records"
                      << norva_log_eol;
    return QEB_OK;
}

// Copies of the cached records that pass the test.
template <class Test>
int copy_records(qeb_service_configuration_list& out, Test test) {
    // Clears what the caller had in the list, so a search without matches returns 0 with an empty
    // list and not an error.
    out.clear();
    for (auto& r : cache().records) {
        if (!test(*r)) continue;
        // A full copy, because the caller uses it after the lock is released, when another thread
        // may already be refilling the cache.
        out.emplace_back(new record(*r));
    }
    return QEB_OK;
}

// Returns the first cached record that passes the test against the wanted one, or null. The
// pointer refers to the cache itself and is good only while the lock is held and the list is not
// re-read.
const record* find_cached(bool (*test)(const record&, const record&), const record& wanted) {
    for (auto& r : cache().records)
        if (test(*r, wanted)) return r.get();
    return nullptr;
}

// The record must belong to a process, so a service that merely names the same host, without a
// program of its own, does not lend its AE title.
bool same_host_with_process(const record& r, const record& w) {
    return r.host == w.host && !r.process_title.empty();
}
bool same_ae_title(const record& r, const record& w) { return r.ae_title == w.ae_title; }
bool same_process_title(const record& r, const record& w) { return r.process_title == w.process_title; }
// Decides whether a record without a service_ref describes a service that is already registered.
// The host counts only for services with a process: two processes' services on different hosts
// stay apart, whereas a service without a process that moves from host "a" to "b" is still
// recognised and gets its host updated. Fields left out here, such as timeouts and paths, may
// differ and are then updated.
bool same_service(const record& r, const record& w) {
    return r.ae_ref == w.ae_ref && r.process_ref == w.process_ref && r.type == w.type && r.protocol == w.protocol &&
           r.port == w.port && r.alias == w.alias && (w.process_ref <= 0 || r.host == w.host);
}
bool same_service_ref(const record& r, const record& w) { return r.service_ref == w.service_ref; }

// The host written to qeb_service: the given one, unless the service has a
// process and the site runs without cluster support, when every program of
// a host files its services under "localhost".
norva_string_class host_to_write(norva_database_class* db, const char* name, const record& r) {
    // A service without a process is described by its host as given, whatever the cluster setting,
    // so the ini value is not even asked for.
    if (r.process_ref == 0) return r.host;
    qeb_ini_class ini;
    norva_string_class value;
    int rc = ini.get_ini_value(db, "GENERAL", "CLUSTER_SUPPORT_AVAILABLE", value);
    if (rc != QEB_OK) {
        norva_log_info() << name << ": failed to query for query support, code is " << rc
                         << ", about to set default value" << norva_log_eol;
        value = "FALSE";
        // Stores the default so that the setting exists for later queries. A failure here is only
        // logged, and the registration goes on with "FALSE".
        rc = ini.set_ini_value(db, "GENERAL", "CLUSTER_SUPPORT_AVAILABLE", "FALSE");
        if (rc != QEB_OK)
            norva_log_info() << name << ": failed to set default value for cluster support flag, code is " << rc
                             << ", assuming default value of \"FALSE\"" << norva_log_eol;
    }
    // Only the first character is looked at, in either case: "TRUE", "true" and "T" turn cluster
    // support on, and anything else, "FALSE" included, counts as off.
    if (value.first_char() == 'T' || value.first_char() == 't') {
        norva_log_debug() << name << ": cluster support is turned ON, not mapping host name to localhost"
                          << norva_log_eol;
        return r.host;
    }
    norva_log_info() << name << ": cluster support is turned OFF, mapping host name to localhost" << norva_log_eol;
    return LOCALHOST;
}

// One registration of a service under the services lock, in its steps; each
// step logs under the caller's name and returns 0 or the caller's code.
class registration {
public:
    // Keeps the caller's record by reference and completes it in place, so that references and
    // defaults found in one step serve the next and are visible to the caller afterwards. The name
    // is kept as a pointer and has to outlive the object.
    registration(norva_database_class* db, const char* name, record& r) : db_(db), name_(name), r_(r), counter_(db) {}

    // AE title, reference and alias.
    void fill_ae_defaults() {
        record& r = r_;
        // The title comes first because the lookups of ae_ref and alias below go by it. A title
        // borrowed from a program on the same host brings its own ae_ref, replacing one the caller
        // may have set, so the two stay a pair.
        if (r.ae_title.empty()) {
            if (const record* other = find_cached(same_host_with_process, r)) {
                r.ae_ref = other->ae_ref;
                r.ae_title = other->ae_title;
                norva_log_debug() << name_ << ": using default ae_title of \"" << r.ae_title
                                  << "\" from another process on same host" << norva_log_eol;
            }
        }
        if (r.ae_title.empty()) {
            // Last resort for the title: the host name up to its first dot, in upper case. For
            // "scan1.local" the dot is at offset 5, which gives "SCAN1"; a name without a dot is
            // taken whole.
            const char* host = r.host.text();
            const char* dot = std::strchr(host, '.');
            r.ae_title.assign(host, dot ? static_cast<int32_t>(dot - host) : r.host.length());
            r.ae_title.to_upper();
            norva_log_debug() << name_ << ": using default ae_title of \"" << r.ae_title << "\" based on host name"
                              << norva_log_eol;
        }
        // Without a match the reference stays 0, which makes write_ae_row add a new AE.
        if (r.ae_ref == 0) {
            if (const record* other = find_cached(same_ae_title, r)) {
                r.ae_ref = other->ae_ref;
                norva_log_debug() << name_ << ": using default ae_ref of \"" << r.ae_ref
                                  << "\" from another service with the same ae_title" << norva_log_eol;
            }
        }
        // The title is set by now, so the alias can follow another service of the same AE, or the
        // title itself when this is the first service known for it.
        if (r.alias.empty()) {
            if (const record* other = find_cached(same_ae_title, r)) {
                r.alias = other->alias;
                norva_log_debug() << name_ << ": using default alias of \"" << r.alias
                                  << "\" from another service with the same ae_title" << norva_log_eol;
            } else {
                r.alias = r.ae_title;
                norva_log_debug() << name_ << ": using default alias of \"" << r.alias << "\" based on my ae_title"
                                  << norva_log_eol;
            }
        }
    }

    // The AE row: the title of a known reference renamed, or a new row.
    int write_ae_row() { return r_.ae_ref != 0 ? rename_ae() : add_ae(); }

    // The process row, when the record names a process not yet known.
    int write_process_row() {
        record& r = r_;
        // A known process is never renamed here, and an empty title means that the service has no
        // process; in both cases there is nothing to write.
        if (r.process_ref != 0 || r.process_title.empty()) return QEB_OK;
        // Services of one program share its process row: if the title is already in the list, its
        // reference is reused and no row is added.
        if (const record* other = find_cached(same_process_title, r)) {
            r.process_ref = other->process_ref;
            norva_log_debug() << name_ << ": using default process_ref of \"" << r.process_ref
                              << "\" from another service with the same process_title" << norva_log_eol;
        }
        if (r.process_ref != 0) return QEB_OK;
        int32_t process_ref = 0;
        int rc = counter_.get_next_value("process", &process_ref, 1, 1000);
        if (rc != QEB_OK) return rc;
        rc = qeb_run_insert(db_, "insert into qeb_process ( process_ref, process_title ) values ( ", 2,
                        [&](qeb_parameters& bound) {
                            bound.number(process_ref);
                            bound.text(r.process_title.text());
                        });
        if (rc != QEB_OK) return rc;
        // Set only after the insert succeeded, so the caller's record does not carry a reference
        // to a row that was not written.
        r.process_ref = process_ref;
        norva_log_info() << name_ << ": process_ref " << r.process_ref << " ( " << r.process_title
                         << " ) has been added" << norva_log_eol;
        changed_ = true;
        return QEB_OK;
    }

    // The service row: a new one (with the process that implements it) or
    // the columns that differ from the cached row; the site's caches are
    // cleared when anything was written.
    int write_service_rows() {
        record& r = r_;
        // Looks for the same service before adding one, which lets a program register its
        // configuration at each start without piling up rows. The match needs ae_ref and
        // process_ref, hence the earlier steps.
        if (r.service_ref == 0) {
            if (const record* other = find_cached(same_service, r)) {
                r.service_ref = other->service_ref;
                norva_log_debug() << name_ << ": using default service_ref of \"" << r.service_ref
                                  << "\" from another service with the same service configuration" << norva_log_eol;
            }
        }
        // Depends on process_ref, so it must come after write_process_row has had the chance to
        // set it.
        norva_string_class host = host_to_write(db_, name_, r);
        int rc = r.service_ref == 0 ? add_service(host) : update_service(host);
        if (rc != QEB_OK) return rc;
        // If nothing was written the caches are left alone, so registering an unchanged service
        // does not force a re-read.
        if (changed_) qeb_clear_global_domain_cache(db_);
        return QEB_OK;
    }

private:
    int rename_ae() {
        record& r = r_;
        const record* renamed = nullptr;
        // Looks for a cached service of this AE under another title. None is found when the title
        // is unchanged, or when no listed service has the reference; then no statement is run.
        for (auto& c : cache().records)
            if (c->ae_ref == r.ae_ref && c->ae_title != r.ae_title) renamed = c.get();
        if (!renamed) return QEB_OK;
        norva_string_class text = "update qeb_ae set ae_title = ";
        odbc_stmt_class stmt(db_->get_dbc());
        qeb_parameters bound(db_, stmt);
        // The markers are put into the text before it is prepared, and the values are bound
        // afterwards in the same order: title, then reference.
        bound.marker(text);
        text += " where ae_ref = ";
        bound.marker(text);
        int rc = stmt.prepare(text) != 0 ? QEB_DATABASE_FAILURE : QEB_OK;
        if (rc == QEB_OK) {
            bound.text(r.ae_title.text());
            bound.number(r.ae_ref);
            rc = qeb_run_change(stmt, bound);
        } else {
            stmt.close();
        }
        if (rc != QEB_OK) {
            norva_log_error() << name_ << ": failed to update ae title, code is " << rc << norva_log_eol;
            return rc;
        }
        norva_log_info() << name_ << ": ae_ref " << r.ae_ref << " ( " << r.ae_title << " ) has been updated"
                         << norva_log_eol;
        changed_ = true;
        return QEB_OK;
    }

    // Called when no service in the list has the title. That does not prove the row is absent: an
    // AE without services is not in the list, and another program may add the title in between.
    int add_ae() {
        record& r = r_;
        int32_t ae_ref = 0;
        int rc = counter_.get_next_value("ae", &ae_ref, 1, 1000);
        if (rc != QEB_OK) {
            norva_log_error() << name_ << ": failed to allocate a new ae_ref, code is " << rc << norva_log_eol;
            return rc;
        }
        // The insert's code is kept apart because it is what the caller gets if the search below
        // finds no row either.
        const int insert_rc = qeb_run_insert(db_, "insert into qeb_ae ( ae_ref, ae_title ) values ( ", 2,
                                         [&](qeb_parameters& bound) {
                                             bound.number(ae_ref);
                                             bound.text(r.ae_title.text());
                                         });
        if (insert_rc != QEB_OK) {
            // Another program registered the same title first: use its row.
            norva_string_class text = "select ae_ref from qeb_ae where ae_title = ";
            odbc_stmt_class stmt(db_->get_dbc());
            qeb_parameters bound(db_, stmt);
            bound.marker(text);
            int32_t found = 0;
            int ok = stmt.prepare(text) == 0;
            if (ok) bound.text(r.ae_title.text());
            // The first failing call stops the chain. The fetch must yield a row, so a title that
            // is not in the table counts as a failure as well.
            ok = ok && !bound.failed() && stmt.execute_prepared() == 0 && stmt.bind(1, &found) == 0 &&
                 stmt.fetch() == 0;
            // The close stands first so that it runs even when ok is already 0.
            ok = stmt.close() == 0 && ok;
            if (!ok) {
                norva_log_error() << name_ << ": failed to add ae information, code is " << insert_rc
                                  << norva_log_eol;
                return insert_rc;
            }
            // The existing row's number replaces the one drawn from the counter, which then stays
            // unused.
            ae_ref = found;
            norva_log_audit() << name_ << ": failed to add ae information, someone else beat us to it, we have "
                              << "recovered OK" << norva_log_eol;
        }
        r.ae_ref = ae_ref;
        norva_log_info() << name_ << ": ae_ref " << r.ae_ref << " ( " << r.ae_title << " ) has been added"
                         << norva_log_eol;
        changed_ = true;
        return QEB_OK;
    }

    int add_service(const norva_string_class& host) {
        record& r = r_;
        int32_t service_ref = 0;
        int rc = counter_.get_next_value("service", &service_ref, 1, 1000);
        if (rc != QEB_OK) return rc;
        norva_string_class text = "insert into qeb_service ( service_ref";
        // Column names and values both come from loops over k_columns, which keeps them in step;
        // service_ref leads in both.
        for (auto& c : k_columns) {
            text += ", ";
            text += c.column;
        }
        text += " ) values ( ";
        // The third argument is the number of values: service_ref plus the 28 entries of
        // k_columns, 29 in all.
        rc = qeb_run_insert(db_, text, 1 + static_cast<int>(sizeof k_columns / sizeof k_columns[0]),
                        [&](qeb_parameters& bound) {
                            bound.number(service_ref);
                            for (auto& c : k_columns) bind_column(bound, r, c, host);
                        });
        if (rc != QEB_OK) return rc;
        // Links the new service to its process. freshen_services finds the process of a service
        // through this row, and without it the service would be listed with no process.
        if (r.process_ref != 0) {
            rc = qeb_run_insert(db_, "insert into qeb_implements ( process_ref, service_ref ) values ( ", 2,
                            [&](qeb_parameters& bound) {
                                bound.number(r.process_ref);
                                bound.number(service_ref);
                            });
            if (rc != QEB_OK) return rc;
        }
        // Assigned after both inserts, so a failure in either leaves the caller's service_ref at
        // 0.
        r.service_ref = service_ref;
        norva_log_info() << name_ << ": service_ref " << r.service_ref << " ( " << r.type << ", " << r.protocol
                         << " ) has been added" << norva_log_eol;
        changed_ = true;
        return QEB_OK;
    }

    int update_service(const norva_string_class& host) {
        record& r = r_;
        // The cached record is the state to compare with. It also shows that the service exists: a
        // reference given by the caller that is not in the list ends in QEB_NOT_FOUND before
        // anything is written to qeb_service.
        const record* cached = find_cached(same_service_ref, r);
        if (!cached) {
            norva_log_error() << name_ << ": failed to find existing service_ref " << r.service_ref << " to update"
                              << norva_log_eol;
            return QEB_NOT_FOUND;
        }
        // The host is compared as readers will see it, a stored "localhost"
        // being their own name, so an unchanged service is not rewritten.
        norva_string_class host_as_read = host == LOCALHOST ? norva_string_class(qeb_get_localhost_name()) : host;
        norva_string_class text = "update qeb_service set ";
        odbc_stmt_class stmt(db_->get_dbc());
        qeb_parameters bound(db_, stmt);
        // Remembers which columns got a marker, in order, because their values can be bound only
        // after the text is prepared. Room for one entry per column is enough, as each is added at
        // most once.
        const service_column* items[sizeof k_columns / sizeof k_columns[0]];
        int count = 0;
        for (auto& c : k_columns) {
            bool differs;
            if (c.number)
                differs = r.*c.number != cached->*c.number;
            else if (c.text == &record::host)
                differs = host_as_read != cached->host;
            else
                differs = r.*c.text != cached->*c.text;
            if (!differs) continue;
            // The comma goes before each item but the first, so the list needs no trimming at its
            // end.
            if (count) text += ", ";
            text += c.update_item;
            bound.marker(text);
            items[count++] = &c;
        }
        // Without this return the text would be an update with no items. changed_ is left as it
        // was, since an earlier step may have written an AE or process row.
        if (count == 0) {
            norva_log_info() << name_ << ": service_ref " << r.service_ref << " ( " << r.type << ", " << r.protocol
                             << " ) did not need to be updated" << norva_log_eol;
            return QEB_OK;
        }
        text += " where service_ref = ";
        bound.marker(text);
        if (stmt.prepare(text) != 0) {
            stmt.close();
            return QEB_DATABASE_FAILURE;
        }
        // Values follow the order of the markers. If port and enabled differ, items holds these
        // two and three values are bound: port, enabled and, for the where clause, service_ref.
        for (int i = 0; i < count; ++i) bind_column(bound, r, *items[i], host);
        bound.number(r.service_ref);
        int rc = qeb_run_change(stmt, bound);
        if (rc != QEB_OK) return rc;
        norva_log_info() << name_ << ": service_ref " << r.service_ref << " ( " << r.type << ", " << r.protocol
                         << " ) has been updated" << norva_log_eol;
        changed_ = true;
        return QEB_OK;
    }

    norva_database_class* db_;
    const char* name_;
    // The caller's own record, not a copy.
    record& r_;
    qeb_counter_class counter_;
    // Set by any step that wrote or found a row the list does not show yet, and read once at the
    // end of write_service_rows.
    bool changed_ = false;
};

}  // namespace

// The base part is constructed afresh and not copied, so the new record does not take over the
// reference-counting state of the other.
qeb_service_configuration_record::qeb_service_configuration_record(const qeb_service_configuration_record& other)
    : norva_refable_class() {
    assign(other);
}

qeb_service_configuration_record& qeb_service_configuration_record::operator=(
    const qeb_service_configuration_record& other) {
    if (this != &other) assign(other);
    return *this;
}

// The flags get working defaults instead of an empty text, so a caller that sets only some fields
// still stores a meaningful "T" or "F".
void qeb_service_configuration_record::clear() {
    ae_ref = service_ref = port = connect_timeout = read_timeout = concurrency = packet_size = process_ref = 0;
    for (auto field : k_all_texts) (this->*field).clear();
    status = "R";
    enabled = "T";
    map_carets_to_commas = "F";
    auto_poll = "F";
    auto_select_study = "F";
}

// Copies the fields and leaves the base part alone. A new number field has to be added here and in
// clear by hand; the texts are covered by k_all_texts.
void qeb_service_configuration_record::assign(const qeb_service_configuration_record& other) {
    ae_ref = other.ae_ref;
    service_ref = other.service_ref;
    port = other.port;
    connect_timeout = other.connect_timeout;
    read_timeout = other.read_timeout;
    concurrency = other.concurrency;
    packet_size = other.packet_size;
    process_ref = other.process_ref;
    for (auto field : k_all_texts) this->*field = other.*field;
}

// Trailing blanks would make equal texts look different in the comparisons with the cache and lead
// to needless updates or duplicate rows.
void qeb_service_configuration_record::normalise() {
    for (auto field : k_all_texts) (this->*field).trim_trailing_blanks();
    for (auto field : k_one_character) (this->*field).truncate(1);
}

int qeb_service_class::get_service_configurations(qeb_service_configuration_list& out) {
    norva_lock_guard hold(cache().lock);
    int rc = freshen_services(db_);
    if (rc != QEB_OK) return rc;
    return copy_records(out, [](const record&) { return true; });
}

int qeb_service_class::get_service_configurations_by_process_title(const char* process_title,
                                                                   qeb_service_configuration_list& out) {
    norva_lock_guard hold(cache().lock);
    int rc = freshen_services(db_);
    if (rc != QEB_OK) return rc;
    // A null title is treated as an empty one, which selects the services that have no process. If
    // the freshen fails, out is left as the caller passed it.
    norva_string_class wanted = process_title ? process_title : "";
    return copy_records(out, [&](const record& r) { return r.process_title == wanted; });
}

int qeb_service_class::get_service_configurations_by_host(const char* host, qeb_service_configuration_list& out) {
    norva_lock_guard hold(cache().lock);
    int rc = freshen_services(db_);
    if (rc != QEB_OK) return rc;
    // Compared with the host as mapped on reading, so services stored as "localhost" are found by
    // this host's real name and not by "localhost".
    norva_string_class wanted = host ? host : "";
    return copy_records(out, [&](const record& r) { return r.host == wanted; });
}

int qeb_service_class::get_service_configurations_by_type_and_protocol(const char* type, const char* protocol,
                                                                       qeb_service_configuration_list& out) {
    norva_lock_guard hold(cache().lock);
    int rc = freshen_services(db_);
    if (rc != QEB_OK) return rc;
    norva_string_class wanted_type = type ? type : "";
    norva_string_class wanted_protocol = protocol ? protocol : "";
    return copy_records(out,
                        [&](const record& r) { return r.type == wanted_type && r.protocol == wanted_protocol; });
}

int qeb_service_class::get_service_configuration(int32_t service_ref, qeb_service_configuration_record& out) {
    static const char name[] = "qeb_service_class::get_service_configuration";
    norva_lock_guard hold(cache().lock);
    int rc = freshen_services(db_);
    if (rc != QEB_OK) return rc;
    for (auto& r : cache().records) {
        if (r->service_ref != service_ref) continue;
        // Copied out under the lock. When the reference is unknown, out is left untouched.
        out.assign(*r);
        norva_log_debug() << name << ": found ae_ref " << r->ae_ref << ", ae_title " << r->ae_title
                          << ", process_title " << r->process_title << ", type " << r->type << ", protocol "
                          << r->protocol << ", host " << r->host << ", port " << r->port << ", connect_timeout "
                          << r->connect_timeout << ", read_timeout " << r->read_timeout << ", concurrency "
                          << r->concurrency << ", packet_size " << r->packet_size << " for service_ref "
                          << service_ref << norva_log_eol;
        return QEB_OK;
    }
    norva_log_error() << name << ": failed to find configuration for service_ref " << service_ref << norva_log_eol;
    return QEB_NOT_FOUND;
}

int qeb_service_class::get_service_configuration(const char* ae_title, const char* type, const char* protocol,
                                                 qeb_service_configuration_record& out) {
    static const char name[] = "qeb_service_class::get_service_configuration";
    norva_lock_guard hold(cache().lock);
    int rc = freshen_services(db_);
    if (rc != QEB_OK) return rc;
    norva_string_class wanted_title = ae_title ? ae_title : "";
    norva_string_class wanted_type = type ? type : "";
    norva_string_class wanted_protocol = protocol ? protocol : "";
    // All records are gone through, instead of stopping at the first match, because the three
    // values together must name exactly one service.
    int matches = 0;
    for (auto& r : cache().records) {
        if (r->ae_title != wanted_title || r->type != wanted_type || r->protocol != wanted_protocol) continue;
        // Done for each match, so with two matches out holds the second although QEB_NOT_FOUND is
        // returned; its content counts only when the result is 0.
        out.assign(*r);
        ++matches;
    }
    if (matches == 1) return QEB_OK;
    norva_log_error() << name
                      << (matches == 0 ? ": failed to find configuration for ae_title \""
                                       : ": found more than configuration for ae_title \"")
                      << wanted_title << "\" with type \"" << wanted_type << "\" and protocol \"" << wanted_protocol
                      << "\"" << norva_log_eol;
    return QEB_NOT_FOUND;
}

int qeb_service_class::set_service_configuration(qeb_service_configuration_record& r) {
    static const char name[] = "qeb_service_class::set_service_configuration";
    // Held through the whole registration, so the list that the steps compare with is not refilled
    // by another thread in between.
    norva_lock_guard hold(cache().lock);
    // Comes before any lookup, because the defaults and comparisons work on the normalised texts;
    // the caller's own record is changed by it.
    r.normalise();
    int rc = freshen_services(db_);
    if (rc != QEB_OK) return rc;
    // The steps must run in this order: defaults give the title and ae_ref, the AE and process
    // steps settle both references, and the service step matches on them and stores them. The
    // first failure ends the registration with its code.
    registration steps(db_, name, r);
    steps.fill_ae_defaults();
    rc = steps.write_ae_row();
    if (rc != QEB_OK) return rc;
    rc = steps.write_process_row();
    if (rc != QEB_OK) return rc;
    return steps.write_service_rows();
}
