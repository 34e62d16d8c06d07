// What the overlay list of returned data holds. The overlay planes derive
// from it, so that returned data and its copies share them without knowing
// their kind.
#pragma once
#include "base/norva_refable.h"

class ip_overlay_object_class : public norva_refable_class {
public:
    ip_overlay_object_class() = default;
    virtual ~ip_overlay_object_class() = default;
    ip_overlay_object_class(const ip_overlay_object_class&) = delete;
    ip_overlay_object_class& operator=(const ip_overlay_object_class&) = delete;
};
