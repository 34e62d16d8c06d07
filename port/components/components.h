// The in-house components that stand in for the outside ones: their
// ProgIDs, class ids (made for this project; templates name the same ones)
// and dispatch ids, named here once. register_components() enters them all
// in the factory table; the program's start-up and the test kit call it.
#pragma once
#include "port/com/variant.h"

namespace port {
namespace components {

// The database connection server: one method, no arguments, answering the
// 32-bit connection handle (port.conf's db_connect.handle, 1 by default).
constexpr const char db_connect_progid[] = "norva_db_connect.db_connect";
constexpr const char db_connect_clsid[] = "{1E51DA9B-F7BC-45E8-8078-46440C8B2786}";
constexpr win::DISPID db_connect_get_handle = 0x60030000;

// The JPEG tools: write_jpeg(path text, picture, quality I4) -> BOOL. The
// path maps under the root folder; the file is written beside its target
// and renamed into place. Quality outside 1..100, a folder that is not there,
// a path outside the root folder or a picture whose bitmap is gone give FALSE
// and a line. An 8-bit bitmap is coloured through the picture's palette
// (its own colours without one); when every colour is grey the file has one
// component.
constexpr const char jpeg_tools_progid[] = "norva_jpeg_tools.jpeg_tools_class";
constexpr const char jpeg_tools_clsid[] = "{195CA8A5-8C82-45C5-9393-AF4BC010EFEE}";
constexpr win::DISPID jpeg_tools_write_jpeg = 0x60030003;

// Recording components (recording.h) until the station has its own.
constexpr const char keywords_progid[] = "norva_keywords.keywords_class";
constexpr const char keywords_clsid[] = "{299E9FE0-8B3C-4949-9FFA-BDD4D058AFD7}";
constexpr const char histogram_progid[] = "norva_histogram.histogram_class";
constexpr const char histogram_clsid[] = "{983C561C-97C7-44AE-B004-28CEE187F801}";

// The scroll control: a horizontal scroll bar as a control. Its properties
// (I4, put and get) keep the value within minimum .. maximum - page + 1
// (maximum with no page); it moves its own value as the user scrolls and
// fires the event with the new value (I4).
constexpr const char scroll_control_progid[] = "port.scroll_control";
constexpr const char scroll_control_clsid[] = "{30B9FF81-7EB2-4A74-BD50-714331429A1B}";
enum : win::DISPID {
    scroll_minimum = 0x68030000,
    scroll_maximum = 0x68030001,
    scroll_page = 0x68030002,
    scroll_value = 0x68030003,
};
enum : win::DISPID {
    scroll_left_arrow = 1,
    scroll_right_arrow = 2,
    scroll_thumb_dragged = 5,
    scroll_page_right = 8,
    scroll_page_left = 9,
};

void register_components();

}  // namespace components
}  // namespace port
