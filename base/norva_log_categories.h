// The log categories of the base library's areas.
#pragma once
#include "base/norva_log.h"

extern norva_log_category_class norva_log_category_norvaodbc;  // "norvaodbc"
extern norva_log_category_class norva_log_category_db;         // "db"
extern norva_log_category_class norva_log_category_db_timing;  // "db.timing"
extern norva_log_category_class norva_log_category_io;         // "io"
extern norva_log_category_class norva_log_category_io_ip;      // "io.ip"
