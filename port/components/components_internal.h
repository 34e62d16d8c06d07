// What the components' files share: the makers of the components.
#pragma once
#include "port/com/dispatch.h"

namespace port {
namespace components {

com::ref<com::dispatch> make_db_connect();
com::ref<com::dispatch> make_jpeg_tools();
com::ref<com::dispatch> make_scroll_control();
com::ref<com::dispatch> make_xml_document();
com::ref<com::dispatch> make_web_browser();

}  // namespace components
}  // namespace port
