// Site services that have nothing: each test's fake answers only what it needs.
#pragma once
#include "shell/seam/display_station.h"

class refusing_site : public shell_site_services {
public:
    int read_station_ae(norva_database_class*, int32_t*, norva_string_class&) override { return -1; }
    int get_message_translation(norva_database_class*, const char*, int32_t, char*, int32_t) override { return -1; }
    int get_privilege_level(norva_database_class*, const char*, norva_string_class&) override { return -1; }
    int get_feature_word(norva_database_class*, const char*, const char*, int32_t*) override { return -1; }
};
