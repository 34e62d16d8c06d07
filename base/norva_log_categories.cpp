/*
 * Constructs one global log category object per name, as static storage that lives until the
 * program ends.
 */
#include "base/norva_log_categories.h"

norva_log_category_class norva_log_category_norvaodbc("norvaodbc", 3, 3);
norva_log_category_class norva_log_category_db("db", 7);
norva_log_category_class norva_log_category_db_timing("db.timing", 3, 3);
norva_log_category_class norva_log_category_io("io", 3);
norva_log_category_class norva_log_category_io_ip("io.ip", 3, 3);
