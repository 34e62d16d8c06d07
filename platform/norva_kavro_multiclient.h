// Image files named by (AE, path): the station's own AE opens them as local
// files; every archive AE gets one file-server client, found in the service
// registry on first use and kept for the program's life, on which its files
// open as remote read-only files.
#pragma once
#include <cstdint>
#include <list>
#include <memory>

#include "base/norva_database.h"
#include "base/norva_file_opener.h"
#include "base/norva_refable.h"
#include "base/norva_thread.h"
#include "platform/norva_kavro_client.h"

// One cached connection: an AE and its client.
class norva_kavro_connection_entry : public norva_trefable_class {
public:
    norva_kavro_connection_entry(int32_t ae, norva_kavro_client_class* c) : ae_ref(ae), client(c) {}
    ~norva_kavro_connection_entry() override = default;

    int32_t ae_ref;
    norva_ref_ptr<norva_kavro_client_class> client;
};

class norva_kavro_multiclient_implementation_class {
public:
    norva_kavro_multiclient_implementation_class(norva_database_class* db, int32_t local_ae_ref)
        : local_ae_ref(local_ae_ref), database(db), cache_lock(1), open_lock(1), cursor(nullptr) {}
    norva_kavro_multiclient_implementation_class(const norva_kavro_multiclient_implementation_class&) = delete;
    norva_kavro_multiclient_implementation_class& operator=(const norva_kavro_multiclient_implementation_class&) =
        delete;

    // 0 with the AE's client (connected on first use), or the status of the
    // registry lookup or the connect; nothing is cached on failure.
    int32_t get_client_connection(int32_t ae_ref, norva_ref_ptr<norva_kavro_client_class>* client);
    // Forgets every cached connection.
    void drop_all();
    size_t connection_count();

    const int32_t local_ae_ref;
    norva_database_class* const database;

private:
    // Under the cache lock: the client of the AE from the cursor or the
    // list, the cursor left on its entry.
    bool find_cached(int32_t ae_ref, norva_ref_ptr<norva_kavro_client_class>* client);

    norva_semaphore_class cache_lock;
    norva_semaphore_class open_lock;
    // Newest first.
    std::list<norva_ref_ptr<norva_kavro_connection_entry>> connections;
    norva_kavro_connection_entry* cursor;
};

class norva_kavro_multiclient_class : public norva_file_opener_class {
public:
    norva_kavro_multiclient_class(norva_database_class* db, int32_t local_ae_ref);
    ~norva_kavro_multiclient_class() override;

    // The file opened by (AE, path): local on the own AE (positioned at the
    // start offset), remote otherwise (with its buffer size and start offset).
    int32_t open(int32_t ae_ref, const char* path, norva_ref_ptr<norva_file_class>* file, int32_t buffer_size,
                 int32_t start_offset) override;
    int32_t open(int32_t ae_ref, const char* path, norva_ref_ptr<norva_file_class>* file,
                 int32_t buffer_size) override;
    // Without settings: a remote file keeps its defaults, a local one is
    // not positioned.
    int32_t open(int32_t ae_ref, const char* path, norva_ref_ptr<norva_file_class>* file) override;
    int32_t drop_connections() override;
    int32_t get_local_ae_ref(int32_t* ae_ref) override;

    norva_kavro_multiclient_implementation_class& implementation() { return *implementation_; }

private:
    int32_t open_file(int32_t ae_ref, const char* path, norva_ref_ptr<norva_file_class>* file, bool configure,
                      int32_t buffer_size, int32_t start_offset);

    std::unique_ptr<norva_kavro_multiclient_implementation_class> implementation_;
};

// Connects the client to the AE's file server: the first "PUBLIC" service
// of the AE whose process title contains the title. 0, 20003 without one, or
// the registry's or the connect's status.
int32_t voz_kavro_open_connection_by_process_title(norva_kavro_client_class* client, norva_database_class* db,
                                                   int32_t ae_ref, const char* process_title);
int32_t voz_kavro_open_connection(norva_kavro_client_class* client, norva_database_class* db, int32_t ae_ref);
