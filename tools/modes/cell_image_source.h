// What the access checks read of the image a cell shows, from the station's
// image controller: the magnification of its displayable in the screen's
// current format and whether its header holds both table increments.
#pragma once
#include "shell/seam/access_control.h"
#include "study/image_tree.h"

class dicom_base_data_class;

class station_cell_image_source : public access_image_source {
public:
    int magnification_level(int32_t uid, int32_t* level) override;
    int table_increments(int32_t uid) override;
};

// The image's header, read from the archive when not read yet; null when
// it cannot be had.
dicom_base_data_class* image_header(image_tree_class& image);

// The program's one source.
station_cell_image_source& the_cell_image_source();
