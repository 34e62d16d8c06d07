// The qsl calls for signals and logging: registering the program as a
// local signal service and the signals it wants, sending signals, and the
// signals every program of the site handles (log levels, database changes,
// DICOM tracing). Each returns 0 or a qsl status.
#pragma once
#include <cstdint>

#include "base/norva_database.h"

// Registers the program's signal service (type "PUBLIC", protocol
// "SIGNAL") on this host. Whatever the outcome, the refs come back and the
// host and AE title are copied into their buffers when given, always
// terminated within their size.
int qsl_add_local_signal_service(qsl_database_handle_class* handle, int32_t* ae_ref, int32_t* service_ref, char* host,
                                 int32_t host_size, char* ae_title, int32_t ae_title_size, const char* alias,
                                 const char* process_title, int32_t port, int32_t read_timeout);

int qsl_add_signal_target(qsl_database_handle_class* handle, const char* signal_name, int32_t service_ref);

// To every target of the name (ae_ref 0 or less) or to its targets on one
// AE, each delivery within 30 seconds. Non-zero longs and given texts are
// carried as fields and attributes.
int qsl_send_signal(qsl_database_handle_class* handle, int32_t ae_ref, const char* signal_name, int32_t signal_ref);
int qsl_send_signal(qsl_database_handle_class* handle, int32_t ae_ref, const char* signal_name, int32_t signal_ref,
                    int32_t long_arg1, int32_t long_arg2, int32_t long_arg3, const char* string_arg1,
                    const char* string_arg2, const char* string_arg3);

// Acts on the signals every program understands; 0 always.
int qsl_handle_default_signal(const char* signal_name, int32_t signal_ref, int32_t long_arg1, int32_t long_arg2,
                              int32_t long_arg3, const char* string_arg1, const char* string_arg2,
                              const char* string_arg3);

// Levels 7 debug, 6 info, 3 error and 1 audit (the low 16 bits count): 0,
// else 20508 and nothing changes.
int qsl_set_log_level(int level);
// Sets or clears bits of the DICOM trace mask.
void qsl_set_dicom_debug(int32_t bits);
void qsl_clear_dicom_debug(int32_t bits);
