// A right click inside a study control: the host's event (each control has
// its own id) with the value 2, by which the host puts the control's pane
// away.
#pragma once
#include "hosted/core/hosted_control.h"

namespace hosted {

inline void raise_put_away(hosted_control& control, port::win::DISPID event) {
    port::com::variant arg = port::com::variant::i4(2);
    control.raise(event, &arg, 1);
}

}  // namespace hosted
