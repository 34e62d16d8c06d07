#pragma once
#include <vector>
#include <dicom/net/assoc.h>
