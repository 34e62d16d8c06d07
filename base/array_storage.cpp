/*
 * Logs a failed array allocation for the template, outside its header.
 */
#include "base/array_storage.h"

#include "base/norva_log.h"

void norva_array_storage_log_failure(const char* method, long long bytes) {
    norva_log_error() << method << ": can't malloc " << bytes << " bytes" << norva_log_eol;
}
