#include "base/ok.h"
#include "tests/support/log_capture.h"
