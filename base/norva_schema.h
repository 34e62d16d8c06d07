// Loads the SQL files that create the system's tables and their seed rows
// (the schema/ folder) into a data source.
#pragma once
#include <string>
#include <vector>

#include "base/odbc_dbc_pool.h"

// Splits a file's text into its statements: ";" ends a statement outside
// quotes, "--" comments run to the end of the line, blank statements vanish.
std::vector<std::string> norva_schema_split(const std::string& text);

// Runs every statement of one file in order on the pool: 0; -5 when the file
// cannot be read; 20 at the first statement that fails (the ones before it
// stay done).
int norva_schema_load_file(odbc_dbc_class* pool, const char* path);

// The names of a folder's "*.sql" files in name order: 0, or -1 when the
// folder cannot be listed.
int norva_schema_files(const char* folder, std::vector<std::string>& names);

// Runs every "*.sql" file of a folder in name order: 0, NORVA_FOLDER_UNREADABLE (-13) when the folder
// cannot be listed, else the first failing file's result.
int norva_schema_load_folder(odbc_dbc_class* pool, const char* folder);
