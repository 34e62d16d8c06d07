/*
 * Finds a key's state without inserting it; a null value pointer only tests.
 */
#include "display/controller/state_map.h"

int state_map_class::get(const key_type& k, int32_t* value) const {
    auto it = states_.find(k);
    int32_t found = it == states_.end() ? -1 : it->second;
    if (value) *value = found;
    return it == states_.end() ? -1 : 0;
}
