// Fuzz targets keep the trace log's code paths running but send its lines
// nowhere, so that a run's output is libFuzzer's alone.
#pragma once
#include "base/norva_log.h"

inline bool rq_fuzz_quiet_log() {
    norva_log_set_level(NORVA_LOG_AUDIT);
    norva_log_set_file_name("/dev/null");
    return true;
}
