// The study list and study information controls registered under the
// host's names.
#pragma once
#include "hosted/core/hosted_control.h"

namespace hosted {

void register_study_controls(const database_provider& database);

}  // namespace hosted
