/*
 * Defines the log category object, giving error for both its level arguments.
 */
#include "imaging/pixels/is_log.h"

norva_log_category_class is_log("is_log", NORVA_LOG_ERROR, NORVA_LOG_ERROR);
