#pragma once
#include "port/core/clock.h"
