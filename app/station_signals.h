// The station's signals at start-up: its local signal service "DISPLAY" on
// the signal port (port.conf's signal.port, else 3250), then each name it
// handles registered as a target of that service; at close-down the main
// window's listener closes. install_station_signals puts these into the
// station's makers.
#pragma once
#include <cstdint>

#include "base/norva_database.h"

// The names registered, in order.
extern const char* const station_signal_names[];
extern const int32_t station_signal_name_count;

// 0, or the qsl status (logged).
int register_station_signal_service(norva_database_class* db);
// Every name, also after one fails: 0, or the last failure's qsl status.
int register_station_signal_names(norva_database_class* db);
void install_station_signals();
