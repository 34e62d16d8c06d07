// Reads the header of every file named on the command line (pixel data left
// in the file) and takes two attributes from each: the whole-process side of
// the header-read benchmark, timed against dcmdump -M over the same files.
#include <cstdio>

#include "base/norva_log.h"
#include "dicom/toolkit/dtk_ddo.h"

int main(int argc, char** argv) {
    norva_log_set_level(NORVA_LOG_ERROR);
    int failed = 0;
    long rows_total = 0;
    for (int i = 1; i < argc; ++i) {
        dtk_ddo_class ddo;
        if (ddo.read_smart(argv[i]) != DTK_OK) {
            ++failed;
            continue;
        }
        norva_string_class name;
        int16_t rows = 0;
        ddo.get_string(0x00100010, name);
        ddo.get_short(0x00280010, rows);
        rows_total += rows;
    }
    std::printf("%d files, %d failed, %ld rows\n", argc - 1, failed, rows_total);
    return failed ? 1 : 0;
}
