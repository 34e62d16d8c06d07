// The steps of the station's start-up that come before any window: the
// edition, one running display, the database connection values, the
// Vantrel edition's checks and its database, the trace log and the
// database connection; and the image cache's size.
#pragma once
#include <cstdint>
#include <string>

#include "base/norva_database.h"

#define STATION_REGISTRY_KEY "SOFTWARE\\Brek\\Zelto 4"
#define STATION_MUTEX_NAME "rq7410"
#define STATION_LOG_PATH "C:\\zelto\\logs\\zelto.log"
#define VANTREL_LOG_PATH "C:\\temp\\zelto.log"
// The Vantrel edition runs from a CD: its database and its DICOMDIR lie
// beside the program.
#define VANTREL_DATABASE_FILE "zelto.db"
#define VANTREL_DICOMDIR_FILE "DICOMDIR"
// Where its database is copied to, under the root folder.
#define VANTREL_DATABASE_COPY "C:\\zelto\\vantrel\\zelto.db"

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

// The folder the program was started from; empty when it cannot be read.
std::string station_program_folder();
// 1 when the Vantrel edition's database and DICOMDIR lie in the folder.
int station_detect_vantrel(const std::string& program_folder);

// The Vantrel edition's checks, each 0 or -1 with a line naming what is
// missing: a screen of at least 800 x 600 in 24-bit colour, and the SQLite
// driver among the ODBC drivers (its name into driver).
int vantrel_check_screen();
int vantrel_check_database_driver(std::string* driver);
// Copies the edition's database from the folder into the root folder (the
// copy 0600, replacing an older one) and writes its data source into the
// root folder's odbc.ini, which the driver manager then reads: 0, or -1
// (logged).
int vantrel_install_database(const std::string& program_folder, const char* data_source, const std::string& driver);

// The image server's cache for a machine of that much memory: half of it,
// 0.7 of it above 136,000,000 bytes, at least 45,000,000 outside the
// Vantrel edition, and at most the largest 32-bit size.
int32_t station_image_cache_size(uint64_t physical_memory, int vantrel);
