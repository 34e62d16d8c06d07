// The statuses of the qsl calls: 0 or a code from 20501 up. Each call
// passes the status of the layer below through qsl_map_status.
#pragma once

enum {
    QSL_STEP_FAILED = 20501,
    QSL_NO_MEMORY = 20502,
    QSL_NOT_FOUND = 20503,
    QSL_DATABASE_FAILURE = 20504,
    QSL_BAD_LOG_LEVEL = 20508,
};

// The qsl status of a lower layer's status; codes without a mapping (0
// among them) are returned unchanged.
int qsl_map_status(int status);
