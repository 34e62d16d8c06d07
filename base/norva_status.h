// Status codes of the base library's operations beyond 0 and -1.
#pragma once

enum {
    NORVA_NO_ERROR = 0,
    NORVA_FAILED = -1,
    // A folder of schema files could not be listed.
    NORVA_FOLDER_UNREADABLE = -13,
    // A statement failed, or no database could be connected (the toolkit
    // reports the same number as its database failure).
    NORVA_DATABASE_FAILED = 20,
};
