#pragma once
#include "dicom/data/value.h"
