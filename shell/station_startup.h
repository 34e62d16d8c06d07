// The steps of the station's start-up that come before any window: one
// running display, the database connection values, the trace log and the
// database connection.
#pragma once
#include <string>

#include "base/norva_database.h"

#define STATION_REGISTRY_KEY "SOFTWARE\\Brek\\Zelto 4"
#define STATION_MUTEX_NAME "rq7410"
#define STATION_LOG_PATH "C:\\zelto\\logs\\zelto.log"

struct station_connection_values {
    std::string name;
    std::string user;
    std::string password;
};

// Only one display runs: 0 when this process holds the station's named mutex,
// -1 when another process does or the mutex cannot be made.
int station_take_instance_lock();
void station_release_instance_lock();

// Sets the trace log's level from a program argument; a plain "debug" or
// "info" (or its number) raises every category to it too, so the database
// steps show. -1 for a text that is no level.
int station_apply_log_level(const char* text);

// Reads "db name", "db user" and "db password"; -1 when the name is missing
// or the registry file is refused (its reason logged).
int station_read_connection_values(station_connection_values* values);

// Points the trace log at path (a Windows path maps under the root folder),
// creating its folder; -1 when the folder cannot be made.
int station_open_trace_log(const char* path);

// Connects the database object with the values; 0 on success.
int station_connect_database(norva_database_class* database, const station_connection_values& values);
