// The station's own outside controls, registered by the program after the
// stand-ins so that its hosts make these.
#pragma once
#include "hosted/core/hosted_control.h"

namespace hosted {

void register_hosted_controls(const database_provider& database);

}  // namespace hosted
