// The site-wide copies of the report objects' files: a folder on an FTP
// server (active mode, binary, through the class library's internet
// classes) or a folder on a network share, filled from and read back into
// the local cache.
#pragma once
#include <cstdint>
#include <memory>

#include "base/norva_database.h"
#include "base/norva_wide_string.h"
#include "port/afx/inet.h"
#include "reports/reports/sr_cache_storage.h"
#include "reports/reports/sr_records.h"

class sr_ftp_storage_class : public sr_storage_class {
public:
    sr_ftp_storage_class(const char* local_directory, const char* host, const char* user_name, const char* password,
                         const char* remote_directory, int32_t port);
    ~sr_ftp_storage_class() override;

    // Host, folder (base_path without a leading "/", then cache_path),
    // user name and password of the configuration; a host written
    // "host:port" also sets the control port.
    void set_config(sr_config_class* config) override;
    int connect() override;
    int disconnect() override;
    int store(sr_object_class* object) override;
    int retrieve(sr_object_class* object) override;
    int remove(sr_object_class* object) override;

    const norva_wide_string_class& remote_directory() const { return remote_directory_; }
    const norva_wide_string_class& host() const { return host_; }
    bool connected() const { return session_ != nullptr; }
    int32_t port() const { return port_; }

private:
    int create_ftp_connection();
    void delete_ftp_connection();
    int do_private_store(const char* local_directory, const char* local_name, const char* remote_directory,
                         const char* remote_name);
    int do_private_retrieve(const char* local_directory, const char* local_name, const char* remote_directory,
                            const char* remote_name);
    int do_private_remove(const char* remote_directory, const char* remote_name);
    // Connects unless connected; the object's name checked.
    int begin(const char* name, sr_object_class* object);

    norva_wide_string_class local_directory_;
    norva_wide_string_class host_;
    norva_wide_string_class user_name_;
    norva_wide_string_class password_;  // handed to the internet classes only
    norva_wide_string_class remote_directory_;
    int32_t port_;
    std::unique_ptr<port::afx::CInternetSession> session_;
    std::unique_ptr<port::afx::CFtpConnection> connection_;
};

class sr_unc_storage_class : public sr_storage_class {
public:
    sr_unc_storage_class(const char* local_location, norva_database_class* database);

    // The share "\\" + host + base_path + cache_path becomes the remote
    // cache's folder; a share that cannot be used leaves the store unable
    // to work until a configuration gives one that can.
    void set_config(sr_config_class* config) override;
    int store(sr_object_class* object) override;
    int retrieve(sr_object_class* object) override;
    int remove(sr_object_class* object) override;

    const norva_string_class& share() const { return remote_cache->location(); }

private:
    int do_private_store(sr_object_class* object);
    int do_private_retrieve(sr_object_class* object);
    int do_private_remove(sr_object_class* object);
    int ready(const char* name);

    norva_ref_ptr<sr_cache_storage_class> local_cache;
    norva_ref_ptr<sr_cache_storage_class> remote_cache;
    int share_ready_ = 0;
};
