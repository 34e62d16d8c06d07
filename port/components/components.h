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

// The XML document: a DOM over libxml2, XPath 1.0 and XSLT 1.0 (libxslt).
// Its node, node list, element and parse-error objects answer the ids below,
// each named after its member. A missing attribute is NULL; a failure is
// the dispatch exception with a description. Texts over xml.max_bytes
// (64 MiB), a document type declaration and elements nested past 1000
// levels are refused as archive/dare_xml refuses them; stylesheets write no
// files and reach no network.
constexpr const char xml_document_progid[] = "MSXML2.DOMDocument";
constexpr const char xml_document_clsid[] = "{6A3C2E52-0B8D-4C71-9F4E-2D5B7A81C9E3}";
namespace xml_dom {
enum : win::DISPID {
    item = 0,
    nodeType = 4,
    parentNode = 6,
    removeChild = 15,
    appendChild = 16,
    hasChildNodes = 17,
    text = 24,
    xml = 27,
    transformNode = 28,
    selectNodes = 29,
    selectSingleNode = 30,
    documentElement = 40,
    createElement = 41,
    parseError = 59,
    loadXML = 63,
    save = 64,
    length = 74,
    tagName = 97,
    getAttribute = 99,
    setAttribute = 100,
    reason = 180,
    srcText = 181,
    line = 182,
    linepos = 183,
};
}  // namespace xml_dom

// Recording components (recording.h) until the station has its own.
constexpr const char keywords_progid[] = "norva_keywords.keywords_class";
constexpr const char keywords_clsid[] = "{299E9FE0-8B3C-4949-9FFA-BDD4D058AFD7}";
constexpr const char histogram_progid[] = "norva_histogram.histogram_class";
constexpr const char histogram_clsid[] = "{983C561C-97C7-44AE-B004-28CEE187F801}";

// The web browser control: pages of HTML and CSS laid out by litehtml and
// painted through port/gdi (html_view.h), fetched over http and https on a
// worker thread (port/afx's AfxHttpGet) or read through file:// under the
// root folder (a folder shows as a page of links to its files). A new
// Navigate cancels the fetch running. DocumentComplete (document, URL by
// reference; the object is the browser, whose Document is the page's) is
// posted once a navigation, after the page and its pictures;
// an HTTP error, a time-out or a refused fetch shows a status page and
// completes once. Document answers an object whose connection point
// (html_document_events_iid) takes sinks; a right click calls each sink's
// OnContextMenu. No script runs, so the quit and closing events never fire.
constexpr const char web_browser_progid[] = "port.web_browser";
constexpr const char web_browser_clsid[] = "{F9B2E6A5-2119-460D-AC24-3E622F0A511E}";
constexpr const char html_document_events_iid[] = "{3B0A8C57-6E2D-4F19-A4C6-7D21E95B0F38}";
enum : win::DISPID {
    web_browser_navigate = 0x68,
    web_browser_document = 203,
    web_browser_location_url = 211,
    web_browser_document_complete = 259,
    web_browser_on_quit = 253,
    web_browser_window_closing = 263,
    html_document_on_context_menu = 1023,
};

// The outside controls and components the station's wrappers drive, as
// recording components (a placeholder window each for the controls) until
// the station has its own. The lookup-table and report controls are named
// by one class id in their hosts' templates and another in their wrappers'
// Create; both are registered. The print component gets a working stand-in
// later, under its name.
constexpr const char study_list_progid[] = "norva_study_list.study_list_control";
constexpr const char study_list_clsid[] = "{719ED4D1-44C0-4C26-B464-BEDF30F17DE0}";
constexpr const char study_info_progid[] = "norva_study_info.study_info_control";
constexpr const char study_info_clsid[] = "{4E9359A2-6ED4-4EBA-BE67-0AB0CA2EE3E8}";
constexpr const char show_all_comments_progid[] = "norva_comments.show_all_comments";
constexpr const char show_all_comments_clsid[] = "{59AE164A-EEC3-414A-BF8B-42478D420BD6}";
constexpr const char lut_control_progid[] = "norva_lut.lut_control";
constexpr const char lut_control_clsid[] = "{057D1753-E489-403D-9EC5-4C5733D091B6}";
constexpr const char lut_template_progid[] = "norva_lut.lut_template_control";
constexpr const char lut_template_clsid[] = "{FC6E2D5E-0946-4520-80F9-CC7044190922}";
constexpr const char series_description_progid[] = "norva_series_description.series_description";
constexpr const char series_description_clsid[] = "{5D8F079A-FC1C-4DC4-A309-DD0824BCA5B6}";
constexpr const char snapshot_manager_progid[] = "norva_snapshot.snapshot_manager";
constexpr const char snapshot_manager_clsid[] = "{03552322-270D-439A-95EA-148F6C802835}";
constexpr const char report_sb_progid[] = "norva_report.report_sb";
constexpr const char report_sb_clsid[] = "{02368FC0-105F-4098-8AD0-1B5E3D7DABC4}";
constexpr const char report_sb_template_progid[] = "norva_report.report_sb_template";
constexpr const char report_sb_template_clsid[] = "{52C89521-F365-4672-92BC-2F0BC1694639}";
constexpr const char report_progid[] = "norva_report.report";
constexpr const char report_clsid[] = "{90DD8E38-F79A-40A1-A851-B74598622E9F}";
constexpr const char sr_viewer_progid[] = "norva_sr_viewer.sr_viewer";
constexpr const char sr_viewer_clsid[] = "{4D5AE3AA-9059-4D9F-BC09-7292DB5C7D83}";
constexpr const char teaching_file_progid[] = "norva_teaching_file.teaching_file_ctl";
constexpr const char teaching_file_clsid[] = "{A7801B67-9A25-4850-9E5E-DFD31F5956F2}";
constexpr const char rond_progid[] = "norva_rond.rond";
constexpr const char rond_clsid[] = "{DF09B46B-F2DE-489A-BBA5-106AF8FD7EDB}";
constexpr const char template_chooser_progid[] = "norva_template_chooser.template_chooser";
constexpr const char template_chooser_clsid[] = "{01F4FD9F-E951-491D-B7EB-D7E503A7309B}";
constexpr const char qc_control_progid[] = "norva_qc.qc_control";
constexpr const char qc_control_clsid[] = "{DDB1BED6-EB3E-4589-98FB-47CDEF5547F7}";
constexpr const char fixup_control_progid[] = "norva_fixup.fixup_control";
constexpr const char fixup_control_clsid[] = "{C051EEA7-A8E6-4938-B5B4-3543B13DACA8}";
constexpr const char implant_manager_progid[] = "norva_implant_manager.implant_manager";
constexpr const char implant_manager_clsid[] = "{FF4BBFB7-7FDE-498A-9100-2AB8251E3F4F}";
constexpr const char print_progid[] = "norva_print.Properties";
constexpr const char print_clsid[] = "{0EFAC651-4EC1-4A09-9932-2EF76AD04990}";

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
