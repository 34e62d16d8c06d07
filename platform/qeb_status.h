// Status codes of the site services (qeb_...).
#pragma once

enum {
    QEB_OK = 0,
    QEB_STEP_FAILED = 20001,
    QEB_NO_MEMORY = 20002,
    QEB_NOT_FOUND = 20003,
    QEB_DATABASE_FAILURE = 20004,
};
