// The image server's debug category: its caches, lists and file reading write
// their debug lines here, seen only when "is_log" is set to debug.
#pragma once
#include "base/norva_log.h"

extern norva_log_category_class is_log;
