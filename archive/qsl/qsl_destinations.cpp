/*
 * Keeps two tables in memory, the enumerated attribute values and the users' destinations, and
 * answers list requests from them. Both caches are filled by one template that re-reads its table
 * when the domain cache of that name is no longer valid. It takes no lock itself: callers hold the
 * cache's lock across both the freshening and the walk over the records. Available destinations
 * are worked out from the service configurations on each call, and a user's destinations are the
 * cached rows whose AE is among them. Destination lists are emptied first and then filled with
 * newly made objects.
 */
#include "archive/qsl/qsl_destinations.h"

#include <cstring>
#include <vector>

#include "archive/dare_values.h"
#include "archive/qdz_object.h"
#include "archive/qsl/qsl_objects.h"
#include "base/norva_log.h"
#include "base/norva_thread.h"
#include "base/odbc_stmt.h"
#include "platform/qeb_cache.h"
#include "platform/qeb_service.h"
#include "platform/qsl_status.h"

namespace {

// The first two names identify the caches to the domain cache calls; they are not the names of the
// tables read.
const char k_enumerated_values[] = "QSL_ENUMERATED_VALUES";
const char k_user_destinations[] = "QSL_USER_DESTINATIONS";
// append_destination writes the entries under this class and has_ae reads them back, so both must
// use the same name.
const char k_destination_class[] = "qsl_source_destination";

// The semaphore starts at 1 and so admits one holder at a time. It guards records, which may be
// emptied and refilled by any call that freshens.
template <class R>
struct cache {
    norva_semaphore_class lock{1};
    std::vector<norva_ref_ptr<R>> records;
};

// Built on first use, so it does not depend on the order in which static objects of the program
// are initialised.
cache<qsl_enumerated_value_record>& values() {
    static cache<qsl_enumerated_value_record> c;
    return c;
}

cache<qsl_user_destination_record>& destinations() {
    static cache<qsl_user_destination_record> c;
    return c;
}

// Class, then name (without regard to case), then value (with regard to it).
bool sorts_after(const qsl_enumerated_value_record& a, const qsl_enumerated_value_record& b) {
    if (int c = a.attribute_class.compare(b.attribute_class)) return c > 0;
    if (int c = a.attribute_name.compare(b.attribute_name)) return c > 0;
    return std::strcmp(a.attribute_value.text(), b.attribute_value.text()) > 0;
}

// A user's destinations stand together, ordered by alias, and qsl_get_user_destinations returns
// them in this order.
bool sorts_after(const qsl_user_destination_record& a, const qsl_user_destination_record& b) {
    if (int c = a.user_id.compare(b.user_id)) return c > 0;
    return a.alias.compare(b.alias) > 0;
}

// Before the first record that sorts after it, or at the end.
template <class R>
void insert_sorted(std::vector<norva_ref_ptr<R>>& records, R* record) {
    // Records that compare equal go behind those already there and so keep the order in which they
    // were read.
    auto at = records.begin();
    while (at != records.end() && !sorts_after(**at, *record)) ++at;
    records.emplace(at, record);
}

// The freshening both caches share: the rows of the statement, each made a
// record through bind's columns, tidied, and kept in order.
template <class R, class Bind, class Tidy>
int freshen(norva_database_class* db, const char* name, const char* cache_name, const char* what,
            const char* statement, cache<R>& c, Bind bind, Tidy tidy) {
    // The caller must hold the cache's lock from here until it has finished with the records.
    if (qeb_is_domain_cache_valid(db, cache_name)) return 0;
    norva_log_debug() << name << ": re-reading " << what << " from the database" << norva_log_eol;
    // Emptied before the read, so a failure leaves an empty cache rather than outdated records. It
    // is also not marked valid then, and the next call reads again.
    c.records.clear();
    odbc_stmt_class stmt(db->get_dbc());
    // The columns are bound once to this one row and each fetch overwrites it, which is why every
    // record is made as a copy.
    R row;
    if (stmt.execute(statement) != 0 || bind(stmt, row) != 0) {
        stmt.close();
        return QSL_DATABASE_FAILURE;
    }
    int rc;
    while ((rc = stmt.fetch()) == 0) {
        R* record = new R(row);
        // Must come before the insertion, as the order is decided on the tidied texts.
        tidy(*record);
        insert_sorted(c.records, record);
    }
    // 100 is ODBC's code for no more data. Any other code that ends the loop is an error, and the
    // records read so far are dropped, since a partial list would pass for a complete one.
    if (stmt.close() != 0 || rc != 100) {
        c.records.clear();
        return QSL_DATABASE_FAILURE;
    }
    // Only after a complete read, under the same name that is tested at the top.
    qeb_set_domain_cache_valid(cache_name);
    return 0;
}

bool has_ae(norva_list_class& list, int32_t ae_ref) {
    // The walk ends at the sentinel, or at a null pointer.
    for (norva_listable_class* n = list.first(); n && n != list.sentinel(); n = n->next())
        if (norva_ref_list_element<qdz_object_class>(n)->get_long_attribute_by_name(k_destination_class, "ae_ref") ==
            ae_ref)
            return true;
    return false;
}

// Without a user the user_id attribute is left unset, as for the available destinations, which
// belong to nobody in particular.
void append_destination(norva_list_class& list, const char* user_id, int32_t service_ref, int32_t ae_ref,
                        const char* ae_title, const char* alias) {
    qdz_object_class* entry = new qdz_object_class;
    if (user_id) entry->set_attribute_by_name(k_destination_class, "user_id", user_id);
    entry->set_attribute_by_name(k_destination_class, "service_ref", static_cast<long>(service_ref));
    entry->set_attribute_by_name(k_destination_class, "ae_ref", static_cast<long>(ae_ref));
    entry->set_attribute_by_name(k_destination_class, "ae_title", ae_title);
    entry->set_attribute_by_name(k_destination_class, "alias", alias);
    norva_ref_list_push_back(list, entry);
}

}  // namespace

// Call with the lock of values() held, as qsl_get_enumerated_value_list does.
int freshen_enumerated_values(norva_database_class* db) {
    static const char name[] = "freshen_enumerated_values";
    int rc = freshen(db, name, k_enumerated_values, "attribute values",
                     "select attribute_class, attribute_name, attribute_value, attribute_message_index from "
                     "qsl_enumerated_attributes",
                     values(), [](odbc_stmt_class& stmt, qsl_enumerated_value_record& r) {
                         // The single "|" makes every bind run and gives a non-zero result if any
                         // of them failed.
                         return stmt.bind(1, r.attribute_class) | stmt.bind(2, r.attribute_name) |
                                stmt.bind(3, r.attribute_value) | stmt.bind(4, &r.attribute_message_index);
                     },
                     [](qsl_enumerated_value_record& r) {
                         // Without this, values padded with blanks would not match the class and
                         // name asked for, and the padding would end up in the list.
                         dare_trim_blanks(r.attribute_class);
                         dare_trim_blanks(r.attribute_name);
                         dare_trim_blanks(r.attribute_value);
                     });
    if (rc != 0) return rc;
    norva_log_debug() << name << ": read " << static_cast<int32_t>(values().records.size())
                      << " attribute value records" << norva_log_eol;
    return 0;
}

// Call with the lock of destinations() held. The join drops a destination whose service or AE no
// longer exists.
int freshen_user_destinations(norva_database_class* db) {
    static const char name[] = "freshen_user_destinations";
    int rc = freshen(db, name, k_user_destinations, "user_destinations",
                     "select user_id, qsl_user_destination.service_ref, qeb_service.ae_ref, ae_title, alias from "
                     "qsl_user_destination, qeb_service, qeb_ae where qsl_user_destination.service_ref = "
                     "qeb_service.service_ref and qeb_service.ae_ref = qeb_ae.ae_ref",
                     destinations(), [](odbc_stmt_class& stmt, qsl_user_destination_record& r) {
                         return stmt.bind(1, r.user_id) | stmt.bind(2, &r.service_ref) | stmt.bind(3, &r.ae_ref) |
                                stmt.bind(4, r.ae_title) | stmt.bind(5, r.alias);
                     },
                     [](qsl_user_destination_record&) {});
    if (rc != 0) return rc;
    norva_log_debug() << name << ": read " << static_cast<int32_t>(destinations().records.size())
                      << " user_destinations" << norva_log_eol;
    return 0;
}

// Gives the values of one attribute separated by commas, in the order of the cache. No match gives
// an empty text and still returns 0.
int qsl_get_enumerated_value_list(qsl_database_handle_class* handle, const char* attribute_class,
                                  const char* attribute_name, char* buffer, int32_t buffer_size) {
    // On a failure below the caller finds an empty text rather than old content.
    if (buffer && buffer_size > 0) buffer[0] = 0;
    norva_string_class text;
    {
        // Covers the freshening and the walk together, so no other call can empty the records in
        // between. The result is collected in a text of its own and copied out after the lock is
        // released.
        norva_lock_guard hold(values().lock);
        int rc = freshen_enumerated_values(handle->database);
        if (rc != 0) return rc;
        for (auto& r : values().records) {
            if (r->attribute_class != attribute_class || r->attribute_name != attribute_name) continue;
            if (!text.empty()) text += ",";
            text += r->attribute_value;
        }
    }
    dare_copy_text(text, buffer, buffer_size);
    return 0;
}

// Puts "DEFAULT" and then the own value in front of the site's list unless they are already there.
// "A,B" with own "C" gives "C,DEFAULT,A,B"; with own "B" it gives "DEFAULT,A,B". Null arguments
// count as empty, so two nulls give "DEFAULT".
std::string qsl_offered_values(const char* site_list, const char* own) {
    std::string list = site_list ? site_list : "";
    // Commas are put around both the list and the name so that only whole entries match: "AB" is
    // not found in "ABC,D".
    for (const char* name : {"DEFAULT", own ? own : ""})
        if (*name && ("," + list + ",").find(std::string(",") + name + ",") == std::string::npos)
            list = list.empty() ? name : std::string(name) + "," + list;
    return list;
}

// Offers each AE once, through the first of its services that qualifies. A service that does not
// qualify leaves the AE open for a later one.
int qsl_get_available_destinations(qsl_database_handle_class* handle, norva_list_class* list) {
    static const char name[] = "qsl_get_available_destinations";
    if (!list) {
        norva_log_error() << name << ": null pointer given" << norva_log_eol;
        return QSL_STEP_FAILED;
    }
    norva_ref_list_clear<qdz_object_class>(*list);
    qeb_service_configuration_list services;
    int rc = qeb_service_class(handle->database).get_service_configurations(services);
    if (rc != 0) {
        norva_log_error() << name << ": failed to load service set, code is " << rc << norva_log_eol;
        return QSL_STEP_FAILED;
    }
    for (auto& s : services) {
        if (has_ae(*list, s->ae_ref)) continue;
        // A service without a process title must speak DICOM and have an AE that can transmit; one
        // with a title must be the public QDZ_SCU. The AE is looked up only for DICOM services
        // without a title.
        const bool taken = s->process_title.empty()
                               ? s->protocol == "DICOM" && qsl_ae_can_transmit(handle, s->ae_ref) == 1
                               : s->process_title == "QDZ_SCU" && s->type == "PUBLIC";
        if (taken) append_destination(*list, nullptr, s->service_ref, s->ae_ref, s->ae_title.text(), s->alias.text());
    }
    return 0;
}

// Returns the cached destinations of one user, or of all users if user_id is null, limited to AEs
// that are available now.
int qsl_get_user_destinations(qsl_database_handle_class* handle, const char* user_id, norva_list_class* list) {
    static const char name[] = "qsl_get_user_destinations";
    if (!list) {
        norva_log_error() << name << ": null pointer given" << norva_log_eol;
        return QSL_STEP_FAILED;
    }
    norva_ref_list_clear<qdz_object_class>(*list);
    norva_list_class available;
    // Done before the lock is taken, so the cache is not held while the services are loaded.
    int rc = qsl_get_available_destinations(handle, &available);
    if (rc != 0) {
        norva_log_error() << name << ": error when reading the available destinations, code is " << rc
                          << norva_log_eol;
        norva_ref_list_clear<qdz_object_class>(available);
        return rc;
    }
    {
        norva_lock_guard hold(destinations().lock);
        rc = freshen_user_destinations(handle->database);
        if (rc == 0) {
            for (auto& r : destinations().records) {
                if (user_id && r->user_id != user_id) continue;
                // One entry per AE: if several rows lead to the same AE, the first in the order of
                // user and alias is kept.
                if (has_ae(*list, r->ae_ref)) continue;
                if (has_ae(available, r->ae_ref))
                    append_destination(*list, r->user_id.text(), r->service_ref, r->ae_ref, r->ae_title.text(),
                                       r->alias.text());
                else
                    norva_log_debug() << name << ": This ae " << r->ae_title << "(" << r->ae_ref << ")"
                                      << " is not transmitable, ignore" << norva_log_eol;
            }
        }
    }
    // Reached whether or not the freshening succeeded, so the helper list is emptied either way;
    // after a failure the caller's list is empty too.
    norva_ref_list_clear<qdz_object_class>(available);
    return rc;
}
