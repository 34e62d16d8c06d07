// What the toolbar layer's tests share: a two-state button description whose
// faces are pictures of the graphics library, kept for the caller to delete.
#pragma once
#include <vector>

#include "port/gdi/gdi.h"
#include "resources/zeltog32/zeltog32.h"
#include "tools/toolbars/button_details.h"

namespace main_window_test {

inline void describe_button(button_details_list& list, int32_t id, std::vector<port::win::HBITMAP>& faces) {
    button_details* d = new button_details;
    d->button_id = id;
    d->group_mask = 1;
    d->number_of_states = 2;
    for (int i = 0; i < 2; ++i) {
        port::win::HBITMAP b = get_scaled_mapped_bitmap(10 + (id * 2 + i) % 600, 40, 40, port::win::RGB(0, 255, 255),
                                                        port::win::GetSysColor(port::win::COLOR_BTNFACE));
        faces.push_back(b);
        d->state_faces[i] = b.id();
    }
    list.append(d);
}

}  // namespace main_window_test
