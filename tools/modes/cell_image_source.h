// What the access checks read of the image a cell shows, from the station's
// image controller: the magnification of its displayable in the screen's
// current format and whether its header holds both table increments.
#pragma once
#include "shell/seam/access_control.h"
#include "base/norva_memory.h"
#include "study/image_tree.h"
#include "study/series_tree.h"

class dicom_base_data_class;
class displayable_image_class;
class ip_returned_data_class;

class station_cell_image_source : public access_image_source {
public:
    int magnification_level(int32_t uid, int32_t* level) override;
    int table_increments(int32_t uid) override;
};

// The image's header, read from the archive when not read yet; null when
// it cannot be had.
dicom_base_data_class* image_header(image_tree_class& image);

// The displayable's frame fetched now, its request first made as a cell
// makes it (at the natural size, the screen's markup filter) when it has
// none. 0, or -1 after a line under name.
int fetch_displayable_now(const char* name, const image_tree_ref& image, int32_t screen,
                          const norva_ref_ptr<displayable_image_class>& displayable);

// One image's frame at its full stored size, final rotation 0, fetched now
// through the image's displayable of the screen format (made when missing)
// as the cells request it; a frame of a multi-frame buffer is copied out.
struct full_size_frame {
    norva_ref_ptr<base_memory_class> buffer;
    norva_ref_ptr<ip_returned_data_class> data;
    int32_t frame_index = 0;
};
// 0, or -1 after a line under name.
int fetch_full_size_frame(const char* name, const image_tree_ref& image, int32_t screen, int32_t screen_format,
                          full_size_frame& out);

// The program's one source.
station_cell_image_source& the_cell_image_source();
