// The system's own text for an error number, for log lines that quote it.
#pragma once
#include "base/norva_string.h"

norva_string_class norva_system_error_text(int error_number);
