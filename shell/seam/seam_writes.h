// The seam's writes to its tables: one change run on a connection, and
// several made as one transaction that keeps what was stored when any of
// them fails.
#pragma once
#include <functional>
#include <string>

#include "base/norva_database.h"
#include "platform/qeb_parameters.h"

// Runs the change that prepare_and_bind prepares (its text's markers, the
// statement and its values) on the pool's connection, then closes it: 0,
// or -1.
int seam_run_change(norva_database_class* db, odbc_dbc_class* pool,
                    const std::function<int(qeb_parameters& bound)>& prepare_and_bind);

// Runs work's changes on one transaction's connection and commits them:
// 0, or -1 with everything rolled back and a line under the caller's name
// naming what (as "the profile of smith") could not be saved.
int seam_write_in_one_transaction(norva_database_class* db, const char* name, const std::string& what,
                                  const std::function<int(odbc_dbc_class* pool)>& work);
