// What the study model uses of subsystems that come later, as small
// interfaces: the real classes implement them, tests supply fakes.
#pragma once
#include <cstdint>

#include "base/norva_refable.h"
#include "base/norva_string.h"

// A counted object with a virtual destructor: what display code attaches.
class study_counted_class : public norva_refable_class {
public:
    virtual ~study_counted_class() = default;
};

// The image-server request a displayable holds.
class study_image_request_class : public study_counted_class {
public:
    // 0 with the served image's scaling factor, non-zero when it has none.
    virtual int get_scaling_factor(float* factor) = 0;
    // (-1, -1) asks for the size to be worked out again.
    virtual int change_width_and_height(int32_t width, int32_t height) = 0;
};
