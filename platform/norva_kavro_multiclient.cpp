/*
 * Turns an AE and a path into an open file, sharing one client among the remote files of an AE.
 * The three open methods feed open_file, which opens files of the local AE directly and otherwise
 * asks get_client_connection for a client. That method searches a list guarded by cache_lock and,
 * on a miss, finds the server through the service registry and connects to it. Remote files hold
 * their own reference to the client, so the list can be emptied while they are open. Callers must
 * go by the returned status, since a file object may be set even when its open failed.
 */
#include "platform/norva_kavro_multiclient.h"

#include <cstdio>
#include <cstring>

#include "base/norva_log.h"
#include "platform/norva_kavro_file.h"
#include "platform/qeb_service.h"
#include "platform/qeb_status.h"
#include "port/core/open_flags.h"

namespace {
// Read only, and the permission mode the station passes (octal 666).
const int32_t open_flags = port::crt_o_rdonly;
const int32_t open_mode = 438;
}  // namespace

// ---------------------------------------------------------------- implementation

bool norva_kavro_multiclient_implementation_class::find_cached(int32_t ae_ref,
                                                               norva_ref_ptr<norva_kavro_client_class>* client) {
    // cursor is a plain pointer to an entry that the list keeps alive, so it must never outlast
    // that entry. Left on the match, it lets repeated requests for one AE skip this walk; after a
    // miss it is null.
    for (const auto& entry : connections) {
        cursor = entry.get();
        if (entry->ae_ref == ae_ref) {
            *client = entry->client;
            return true;
        }
    }
    cursor = nullptr;
    return false;
}

int32_t norva_kavro_multiclient_implementation_class::get_client_connection(
    int32_t ae_ref, norva_ref_ptr<norva_kavro_client_class>* client) {
    static const char name[] = "norva_kavro_multiclient_implementation_class::get_client_connection";
    {
        // This scope releases cache_lock before open_lock is taken. Where both are held, open_lock
        // comes first; waiting for it with cache_lock held could deadlock with a thread that is
        // already connecting.
        norva_lock_guard cache(cache_lock);
        if (cursor && cursor->ae_ref == ae_ref) {
            *client = cursor->client;
            return 0;
        }
        if (find_cached(ae_ref, client)) return 0;
    }
    // One thread at a time makes a connection; another may have made this
    // one while the cache lock was free.
    norva_lock_guard opening(open_lock);
    norva_lock_guard cache(cache_lock);
    if (find_cached(ae_ref, client)) return 0;
    *client = new norva_kavro_client_class();
    const int32_t rc = voz_kavro_open_connection(client->get(), database, ae_ref);
    if (rc != 0) {
        norva_log_error() << name << ": Unable to open a connection to ae " << ae_ref << ", code is " << rc
                          << norva_log_eol;
        // Nothing was added to the list, so the next request for this AE tries to connect again.
        client->release();
        return rc;
    }
    // The entry takes its own reference, so the client lives on after the caller drops its
    // pointer.
    connections.emplace_front(new norva_kavro_connection_entry(ae_ref, client->get()));
    cursor = connections.front().get();
    return 0;
}

void norva_kavro_multiclient_implementation_class::drop_all() {
    norva_lock_guard cache(cache_lock);
    // Reset before the entries go, or the next request would read ae_ref through a dangling
    // pointer.
    cursor = nullptr;
    connections.clear();
}

size_t norva_kavro_multiclient_implementation_class::connection_count() {
    norva_lock_guard cache(cache_lock);
    return connections.size();
}

// ---------------------------------------------------------------- the opener

norva_kavro_multiclient_class::norva_kavro_multiclient_class(norva_database_class* db, int32_t local_ae_ref)
    : implementation_(new norva_kavro_multiclient_implementation_class(db, local_ae_ref)) {}

norva_kavro_multiclient_class::~norva_kavro_multiclient_class() = default;

int32_t norva_kavro_multiclient_class::open(int32_t ae_ref, const char* path, norva_ref_ptr<norva_file_class>* file,
                                            int32_t buffer_size, int32_t start_offset) {
    return open_file(ae_ref, path, file, true, buffer_size, start_offset);
}

int32_t norva_kavro_multiclient_class::open(int32_t ae_ref, const char* path, norva_ref_ptr<norva_file_class>* file,
                                            int32_t buffer_size) {
    return open_file(ae_ref, path, file, true, buffer_size, 0);
}

// Passes configure as false because zeros alone would not mean "no settings": a buffer size of 0
// is a real value that turns buffering off.
int32_t norva_kavro_multiclient_class::open(int32_t ae_ref, const char* path,
                                            norva_ref_ptr<norva_file_class>* file) {
    return open_file(ae_ref, path, file, false, 0, 0);
}

int32_t norva_kavro_multiclient_class::open_file(int32_t ae_ref, const char* path,
                                                 norva_ref_ptr<norva_file_class>* file, bool configure,
                                                 int32_t buffer_size, int32_t start_offset) {
    static const char name[] = "norva_kavro_multiclient_class::open";
    file->release();
    const char* p = path ? path : "";
    if (ae_ref == implementation_->local_ae_ref) {
        norva_ref_ptr<norva_file_class> local(new norva_file_class());
        *file = local;
        // An image file: a regular one, opened without waiting.
        int32_t rc = local->open_regular(p);
        if (rc != 0) {
            norva_log_error() << name << ": Unable to open file " << p << " on ae_ref " << ae_ref << ", code is "
                              << rc << norva_log_eol;
            return rc;
        }
        // Only the start offset matters for a local file; buffer_size is not used on this path.
        if (configure) {
            const int64_t at = local->lseek(start_offset, SEEK_SET);
            if (at != start_offset) {
                norva_log_error() << name << ": Unable to seek in file " << p << " on ae_ref " << ae_ref
                                  << " to offset " << start_offset << ", code is " << at << norva_log_eol;
                // A seek that ended at 0 would look like success if returned, so it becomes -1.
                // Other results are passed on as the code: if 800 was asked for and the seek ended
                // at 500, the caller gets 500.
                return at != 0 ? static_cast<int32_t>(at) : -1;
            }
        }
        return 0;
    }
    norva_ref_ptr<norva_kavro_client_class> client;
    int32_t rc = implementation_->get_client_connection(ae_ref, &client);
    if (rc != 0) {
        norva_log_error() << name << ": Unable to get a connection to ae " << ae_ref << ", code is " << rc
                          << norva_log_eol;
        return rc;
    }
    norva_ref_ptr<norva_kavro_file_class> remote(new norva_kavro_file_class(client.get()));
    if (configure) {
        // Both settings must precede open, which makes the first fill from them: with 4096 and
        // 1000 it asks for up to 4096 bytes from offset 1000. A negative size is refused by
        // tickle, and the default block stays.
        remote->tickle(KAVRO_OPTION_BUFFER_SIZE, buffer_size);
        remote->tickle(KAVRO_OPTION_START_OFFSET, start_offset);
    }
    *file = remote;
    // The caller's pointer is already set here, so after an error it holds a file object that is
    // not open.
    rc = remote->open(p, open_flags, open_mode);
    if (rc != 0) {
        norva_log_error() << name << ": Unable to open file " << p << " on ae_ref " << ae_ref << ", code is " << rc
                          << norva_log_eol;
        return rc;
    }
    return 0;
}

// Only later opens are affected: they connect anew, while remote files already open go on using
// the client they hold.
int32_t norva_kavro_multiclient_class::drop_connections() {
    implementation_->drop_all();
    return 0;
}

// local_ae_ref is const and set at construction, so it is read without taking cache_lock.
int32_t norva_kavro_multiclient_class::get_local_ae_ref(int32_t* ae_ref) {
    *ae_ref = implementation_->local_ae_ref;
    return 0;
}

// ---------------------------------------------------------------- the file server of an AE

int32_t voz_kavro_open_connection_by_process_title(norva_kavro_client_class* client, norva_database_class* db,
                                                   int32_t ae_ref, const char* process_title) {
    static const char name[] = "voz_kavro_open_connection_by_process_title";
    const char* title = process_title ? process_title : "";
    qeb_service_configuration_list services;
    int32_t rc = qeb_service_class(db).get_service_configurations(services);
    if (rc != 0) {
        norva_log_error() << name << ": failed to get service set, code is " << rc << norva_log_eol;
        return rc;
    }
    for (const auto& s : services) {
        if (s->ae_ref != ae_ref || s->type != "PUBLIC" || !std::strstr(s->process_title.c_str(), title)) continue;
        norva_log_debug() << name << ": found process configured on host \"" << s->host << "\", port "
                          << static_cast<uint16_t>(s->port) << norva_log_eol;
        client->set_ae_ref(ae_ref);
        // The first match decides. If connecting to it fails, that status is returned and no later
        // service is tried, so the order of the registry's list matters.
        return client->connect(s->host.c_str(), static_cast<uint16_t>(s->port));
    }
    norva_log_error() << name << ": Unable to find " << title << " process on ae " << ae_ref << norva_log_eol;
    return QEB_NOT_FOUND;
}

int32_t voz_kavro_open_connection(norva_kavro_client_class* client, norva_database_class* db, int32_t ae_ref) {
    // The title is matched as a case-sensitive substring, so a service titled "VEZIRA_2" would
    // qualify and "vezira" would not.
    return voz_kavro_open_connection_by_process_title(client, db, ae_ref, "VEZIRA");
}
