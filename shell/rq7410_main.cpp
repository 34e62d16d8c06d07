// The display station's program.
#include <cstdio>

#include "base/norva_log.h"
#include "port/paths.h"

int main(int argc, char** argv) {
    norva_log_set_app_name("rq7410");
    for (int i = 1; i < argc; ++i) {
        if (norva_log_parse_level(argv[i]) != 0) {
            std::fprintf(stderr, "rq7410: unknown log level \"%s\"\n", argv[i]);
            return 2;
        }
    }
    norva_log_info() << "main" << ": root folder is " << port_root_folder().c_str() << norva_log_eol;
    return 0;
}
