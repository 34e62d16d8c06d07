/*
 * Serves parsed implant templates by component reference, from a list of loaded ones or else from
 * the database. A request first searches the list; on a miss one query reads the row's size, date
 * and file name, a second reads the template into a buffer of that size, and the reader parses it.
 * A parsed template is filed in the list, and filing also trims the templates whose reader nobody
 * else holds. The list's order carries the usage history, so lookup and filing both rearrange it.
 */
#include "markup/templates/hpgl_data_manager.h"

#include <sql.h>
#include <sqlext.h>

#include <vector>

#include "base/norva_buffer.h"
#include "base/norva_log.h"
#include "base/odbc_stmt.h"
#include "platform/qeb_dialect.h"

namespace {

// Handed out by reference so that get_instance can both test the pointer and fill it on the first
// call.
norva_ref_ptr<hpgl_data_manager_class>& the_manager() {
    // Released at exit, which destroys the manager unless someone holds it.
    static norva_ref_ptr<hpgl_data_manager_class> manager;
    return manager;
}

// Prepares "text" followed by the component's marker and runs it: 0, or -1
// with the failing step logged under name.
int run_for_component(const char* name, odbc_stmt_class& stmt, norva_database_class* db, const char* text,
                      SQLINTEGER* key, odbc_len* key_length) {
    norva_string_class statement(text);
    // The marker is number 1, matching the parameter number bound below.
    qeb_append_bind_marker(db, statement, 1);
    if (stmt.prepare(statement) != 0) {
        norva_log_error() << name << ": Error preparing sql query." << norva_log_eol;
        return -1;
    }
    // ODBC reads a bound parameter through these pointers when the statement is executed, not when
    // it is bound. That is why key and key_length are the caller's variables and must stay alive
    // until then.
    if (stmt.bindparm(1, SQL_PARAM_INPUT, SQL_C_LONG, key, 4, key_length, SQL_INTEGER) != 0) {
        norva_log_error() << name << ": Error binding parameter for sql query." << norva_log_eol;
        return -1;
    }
    if (stmt.execute_prepared() != 0) {
        norva_log_error() << name << ": Error executing prepared sql query." << norva_log_eol;
        return -1;
    }
    return 0;
}

}  // namespace

hpgl_tracking_class::hpgl_tracking_class(int32_t component_ref_value, const char* retired_date_value,
                                         const char* file_name_value)
    : reader(new norva_hpgl_class()),
      component_ref(component_ref_value),
      retired_date(retired_date_value),
      file_name(file_name_value) {
    static const char name[] = "hpgl_tracking_class::hpgl_tracking_class";
    norva_log_debug() << name << ": allocating new norva_hpgl_class." << norva_log_eol;
}

hpgl_tracking_class::~hpgl_tracking_class() {
    static const char name[] = "hpgl_tracking_class::~hpgl_tracking_class";
    norva_log_debug() << name << ": hpgl tracking class destroyed." << norva_log_eol;
}

hpgl_data_manager_class::~hpgl_data_manager_class() { norva_ref_list_clear<hpgl_tracking_class>(loaded); }

int hpgl_data_manager_class::get_instance(norva_ref_ptr<hpgl_data_manager_class>& out) {
    static const char name[] = "hpgl_data_manager_class::get_instance";
    norva_ref_ptr<hpgl_data_manager_class>& manager = the_manager();
    if (!manager) {
        norva_log_debug() << name << ": Allocating new hpgl data manager object" << norva_log_eol;
        manager = new hpgl_data_manager_class();
    }
    // The static pointer keeps its own reference, so the manager survives when a caller drops out.
    out = manager;
    return 0;
}

int hpgl_data_manager_class::get_loaded_hpgl(int32_t component_ref, norva_ref_ptr<hpgl_tracking_class>& out) {
    static const char name[] = "hpgl_data_manager_class::get_loaded_hpgl";
    norva_iterator_class it(loaded);
    while (it.next()) {
        hpgl_tracking_class* entry = norva_ref_list_element<hpgl_tracking_class>(it.node());
        if (entry->component_ref != component_ref) continue;
        out = entry;
        // Moving the hit to the front is what keeps the list in order of use: finding C in A, B, C
        // leaves C, A, B. The function returns right after, so the iterator is not advanced from a
        // node that has changed place.
        loaded.push_front(it.node()->unlink());
        norva_log_debug() << name << ": hpgl with ref is already loaded ref=" << component_ref << norva_log_eol;
        return 1;
    }
    norva_log_debug() << name << ": hpgl with ref is not already loaded ref=" << component_ref << norva_log_eol;
    return 0;
}

int hpgl_data_manager_class::manage_loaded_hpgl(int32_t component_ref, hpgl_tracking_class* tracking) {
    static const char name[] = "hpgl_data_manager_class::manage_loaded_hpgl";
    // Holds the new object for the whole call, whatever the caller does with its own pointer.
    norva_ref_ptr<hpgl_tracking_class> adding(tracking);
    std::vector<norva_ref_ptr<hpgl_tracking_class>> set_aside;
    norva_iterator_class it(loaded);
    while (it.next()) {
        hpgl_tracking_class* entry = norva_ref_list_element<hpgl_tracking_class>(it.node());
        if (entry->component_ref == component_ref) {
            norva_log_error() << name << ": Trying to manage an HPGL object that we already have loaded! component_ref="
                              << component_ref << norva_log_eol;
            return -1;
        }
        // An overlay holds its reader besides this entry: it stays.
        if (entry->get_reference_count() > 1) continue;
        // Deleting the node gives up the list's reference, so this one keeps the entry alive until
        // it is set aside or logged. An entry that is not set aside loses it at the end of this
        // pass.
        norva_ref_ptr<hpgl_tracking_class> held(entry);
        delete it.node()->unlink();
        // Entries are met most recently used first, so the first 24 unheld ones are kept and the
        // older ones go: of 26, the last two are unloaded.
        if (set_aside.size() < MAX_UNREFERENCED_HPGL_DATA_COUNT)
            set_aside.push_back(held);
        else
            norva_log_debug() << name << ": unloading hpgl for implant with component_ref=" << entry->component_ref
                              << ", we have exceeded MAX_UNREFERENCED_HPGL_DATA_COUNT" << norva_log_eol;
    }
    norva_log_debug() << name << ": tracking loaded hpgl for implant with component_ref=" << component_ref
                      << norva_log_eol;
    // The new entry goes behind those in use and ahead of the unheld ones. With H held and U
    // unheld, the list H1, U1, H2, U2 becomes H1, H2, new, U1, U2. Being added after the loop, the
    // new entry cannot be unloaded by its own filing.
    norva_ref_list_push_back(loaded, adding.get());
    for (norva_ref_ptr<hpgl_tracking_class>& entry : set_aside) norva_ref_list_push_back(loaded, entry.get());
    return 0;
}

int hpgl_data_manager_class::read_current_overlay_from_database(norva_database_class* db, int32_t component_ref,
                                                                 norva_ref_ptr<hpgl_tracking_class>& out) {
    static const char name[] = "hpgl_data_manager_class::read_current_overlay_from_database";
    // A hit needs no database access. A miss also means that the filing further down will not meet
    // this component in the list.
    if (get_loaded_hpgl(component_ref, out) == 1) return 0;

    odbc_stmt_class stmt(db->get_dbc());
    // Shared by both queries, so it must outlive the second execution too.
    SQLINTEGER key = component_ref;
    odbc_len key_length = 0;
    if (run_for_component(name, stmt, db, "select file_size, retired_date, file_name from ortho_component where "
                                          "component_ref = ",
                          &key, &key_length) != 0)
        return -1;
    SQLINTEGER file_size = 0;
    char retired_date[65] = "";
    char file_name[256] = "";
    odbc_len size_length = 0, date_length = 0, name_length = 0;
    if (stmt.bind(1, SQL_C_LONG, &file_size, 4, &size_length) != 0) {
        norva_log_error() << name << ": Error binding file size in sql query." << norva_log_eol;
        return -1;
    }
    if (stmt.bind(2, SQL_C_CHAR, retired_date, sizeof retired_date, &date_length) != 0) {
        norva_log_error() << name << ": Error binding retired date in sql query." << norva_log_eol;
        return -1;
    }
    if (stmt.bind(3, SQL_C_CHAR, file_name, sizeof file_name, &name_length) != 0) {
        norva_log_error() << name << ": Error binding file name in sql query." << norva_log_eol;
        return -1;
    }
    if (stmt.fetch() != 0) {
        norva_log_error() << name << ": Error fetching hpgl information." << norva_log_eol;
        return -1;
    }
    // Ends the first result so that the same statement can be prepared again for the template.
    stmt.close();
    // A negative size is no template: refused as an empty one.
    if (file_size < 0) {
        norva_log_error() << name << ": read empty hpgl template from database." << norva_log_eol;
        return -1;
    }
    // Caps the size at 8,388,608 bytes, which also keeps n + 1 within range. A size of 0 passes
    // here but still ends in -1, because the length given to the reader is then 0 and
    // process_string refuses it.
    const int32_t n = file_size < k_hpgl_template_max_bytes ? file_size : k_hpgl_template_max_bytes;

    if (run_for_component(name, stmt, db, "select hpgl_template from ortho_component where component_ref = ", &key,
                          &key_length) != 0)
        return -1;
    norva_log_debug() << name << ": allocating an hpgl template buffer (size=" << n + 1 << ")" << norva_log_eol;
    norva_buffer_ptr<char[]> buffer = norva_alloc_buffer<char>(static_cast<size_t>(n) + 1);
    if (!buffer) {
        norva_log_error() << name << ": Error out of memory." << norva_log_eol;
        return -1;
    }
    int status = -1;
    // Lets the test after the fetch recognise a buffer the driver never wrote to.
    buffer[0] = 0;
    odbc_len fetched = 0;
    if (stmt.bind(1, SQL_C_BINARY, buffer.get(), n + 1, &fetched) != 0) {
        norva_log_error() << name << ": Error binding hpgl template in sql query." << norva_log_eol;
    } else if (stmt.fetch() != 0) {
        norva_log_error() << name << ": Failed getting the hpgl template from the database. component_ref="
                          << component_ref << norva_log_eol;
    } else if (buffer[0] == 0 || fetched == SQL_NULL_DATA || fetched == 0) {
        norva_log_error() << name << ": read empty hpgl template from database." << norva_log_eol;
    } else {
        // The buffer has n + 1 bytes, so index n is its last. The parser goes by length instead:
        // with n = 1000, a fetched count of 900 gives 900, while SQL_NO_TOTAL or 1200 gives 1000.
        buffer[static_cast<size_t>(n)] = 0;
        // Only the bytes the driver wrote are template: a size above the
        // stored length leaves the rest of the buffer unset.
        const int32_t length = (fetched == SQL_NO_TOTAL || fetched > n) ? n : static_cast<int32_t>(fetched);
        norva_log_debug() << name << " : byte_file_size = " << n << norva_log_eol;
        out = new hpgl_tracking_class(component_ref, retired_date, file_name);
        norva_log_debug() << name << " : processing HPGL string" << norva_log_eol;
        // Any result but HPGL_READ counts as failure, including HPGL_SCALED for a template with
        // its own scaling command.
        if (out->reader->process_string(buffer.get(), length) != HPGL_READ) {
            norva_log_error() << name << ": Problem reading in orthopedic template string." << norva_log_eol;
            // After a failed parse, out still refers to the new object, now without a reader. It
            // is not filed, so the next request for this component queries the database again.
            out->reader.release();
        } else {
            norva_log_debug() << name << " : done processing HPGL string" << norva_log_eol;
            manage_loaded_hpgl(component_ref, out.get());
            norva_log_debug() << name << " managed loaded HPGL string" << norva_log_eol;
            status = 0;
        }
    }
    stmt.close();
    norva_log_debug() << name << ": deleting hpgl template buffer." << norva_log_eol;
    buffer.reset();
    norva_log_debug() << name << ": deleted hpgl template buffer." << norva_log_eol;
    return status;
}
