#include "base/ok.h"
#include "../dicom/net/assoc.h"
