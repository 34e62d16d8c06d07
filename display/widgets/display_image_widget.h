// The set-up of one image cell's picture: what the cell reads of its
// image's header, the frame it asks the image server for and what it hands
// its canvas. Each cell holds one in a counted slot; the showing of a study
// fills this class in, until then the slots stay empty.
#pragma once

#include "base/norva_refable.h"

class display_image_widget_class : public norva_refable_class {
public:
    virtual ~display_image_widget_class() = default;
};
