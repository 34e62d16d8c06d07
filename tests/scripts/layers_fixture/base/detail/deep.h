#pragma once
#include "base/ok.h"
#include "dicom/data/value.h"
