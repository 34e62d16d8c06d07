#include "base/ok.h"
#include "dicom/net/assoc.h"
#include "port/core/clock.h"
