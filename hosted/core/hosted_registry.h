// Each family of controls registers its makers here under the host's
// names, replacing the recording stand-in's registration.
#pragma once
#include "hosted/core/hosted_control.h"

namespace hosted {

// A control made by ProgID and class id, given the station's connection.
template <class T>
void register_control(const char* progid, const char* clsid, const database_provider& database) {
    port::com::register_factory(progid, clsid, [database] { return port::com::ref<port::com::dispatch>(new T(database)); });
}

}  // namespace hosted
