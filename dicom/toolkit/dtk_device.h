// Devices, their services and the UID titles of the toolkit, read once per
// process from dtk_device, dtk_device_service and dtk_uid.
#pragma once
#include <cstdint>
#include <functional>

#include "base/norva_database.h"
#include "base/norva_list.h"
#include "base/norva_refable.h"

// One service of a device: the UIDs its titles stand for.
class dtk_service_record : public norva_refable_class {
public:
    dtk_service_record();
    char service_uid[65];
    char xfer_syntax_uid[65];
    char relational[2];  // empty when NULL
    char role[4];        // empty when NULL
};

class dtk_device_record : public norva_refable_class {
public:
    dtk_device_record();
    ~dtk_device_record();
    dtk_device_record(const dtk_device_record&) = delete;
    dtk_device_record& operator=(const dtk_device_record&) = delete;

    char device_title[65];
    norva_list_class services;  // counted references to dtk_service_record, in table order
};

// Fill the device cache (devices, then their services): 0, 7, 20, or the
// code of a UID title that has no value (13).
int dtk_load_devices(qsl_database_handle_class* handle);
int dtk_load_device_services(qsl_database_handle_class* handle);

// The UID of a title, at most size - 1 characters: 0, 13 when the title is
// unknown, or the loading's code.
int dtk_get_uid_value(qsl_database_handle_class* handle, const char* title, char* buffer, int32_t size);
int dtk_load_uids(qsl_database_handle_class* handle);

// Under the device cache's lock, loads the cache when it has not been loaded
// yet and calls visit for every service of the device titled device (exact
// case), in table order. 0, or the loading's code (the cache is then dropped).
int dtk_for_each_device_service(qsl_database_handle_class* handle, const char* device,
                                const std::function<void(const dtk_service_record&)>& visit);

// Seconds since 1970 of the last complete load; 0 when not loaded.
int64_t dtk_device_cache_load_time();
int64_t dtk_uid_cache_load_time();

// Drops both caches so that the next use loads the tables again; for tests,
// which change the tables within one process.
void dtk_forget_device_caches();
