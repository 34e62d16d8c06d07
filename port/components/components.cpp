#include "port/components/components.h"

#include "port/com/dispatch.h"
#include "port/components/components_internal.h"
#include "port/components/recording.h"

namespace port {
namespace components {

void register_components() {
    com::register_factory(db_connect_progid, db_connect_clsid, make_db_connect);
    com::register_factory(jpeg_tools_progid, jpeg_tools_clsid, make_jpeg_tools);
    com::register_factory(scroll_control_progid, scroll_control_clsid, make_scroll_control);
    register_recording(keywords_progid, keywords_clsid, false);
    register_recording(histogram_progid, histogram_clsid, false);
}

}  // namespace components
}  // namespace port
