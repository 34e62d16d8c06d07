// The site's service registry: application entities (qeb_ae), their
// services (qeb_service), named processes (qeb_process) and which process
// implements which service (qeb_implements). One process-wide cache of the
// joined rows answers every lookup; callers get copies. A program registers
// its own service with set_service_configuration, which fills in defaults
// from the services already registered so that programs on one host share
// an AE.
#pragma once
#include <cstdint>
#include <vector>

#include "base/norva_database.h"
#include "base/norva_refable.h"
#include "base/norva_string.h"

class qeb_service_configuration_record : public norva_refable_class {
public:
    qeb_service_configuration_record() { clear(); }
    qeb_service_configuration_record(const qeb_service_configuration_record& other);
    qeb_service_configuration_record& operator=(const qeb_service_configuration_record& other);

    void clear();
    void assign(const qeb_service_configuration_record& other);
    // Trailing blanks off every text; the flags and status cut to one character.
    void normalise();

    int32_t ae_ref;
    norva_string_class ae_title;
    norva_string_class alias;
    int32_t service_ref;
    norva_string_class type;
    norva_string_class protocol;
    norva_string_class host;
    int32_t port;
    int32_t connect_timeout;
    int32_t read_timeout;
    int32_t concurrency;
    int32_t packet_size;
    int32_t process_ref;
    norva_string_class process_title;
    norva_string_class status;
    norva_string_class enabled;
    norva_string_class service_role;
    norva_string_class responsible_process;
    norva_string_class req_dir_path;
    norva_string_class rsp_dir_path;
    norva_string_class local_dir_path;
    norva_string_class error_dir_path;
    norva_string_class remote_host_name;
    norva_string_class remote_user_name;
    norva_string_class remote_user_password;
    norva_string_class remote_dir_path;
    norva_string_class remote_database_name;
    norva_string_class remote_database_user;
    norva_string_class remote_database_password;
    norva_string_class map_carets_to_commas;
    norva_string_class auto_poll;
    norva_string_class auto_select_study;
};

using qeb_service_configuration_list = std::vector<norva_ref_ptr<qeb_service_configuration_record>>;

class qeb_service_class {
public:
    explicit qeb_service_class(norva_database_class* db) : db_(db) {}

    // Lists: emptied, then filled with copies. 0, or the read's 20004.
    int get_service_configurations(qeb_service_configuration_list& out);
    int get_service_configurations_by_process_title(const char* process_title, qeb_service_configuration_list& out);
    int get_service_configurations_by_host(const char* host, qeb_service_configuration_list& out);
    int get_service_configurations_by_type_and_protocol(const char* type, const char* protocol,
                                                        qeb_service_configuration_list& out);
    // 0 with the first record of that service_ref; 20003 without one.
    int get_service_configuration(int32_t service_ref, qeb_service_configuration_record& out);
    // 0 when exactly one record matches all three; 20003 for none or several
    // (then out holds the last match).
    int get_service_configuration(const char* ae_title, const char* type, const char* protocol,
                                  qeb_service_configuration_record& out);
    // Registers or updates the service the record describes, filling in its
    // defaults; the record then holds the refs and titles in use. 0 or a code.
    int set_service_configuration(qeb_service_configuration_record& record);

private:
    norva_database_class* db_;
};
