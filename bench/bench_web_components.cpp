// The XML document component and the web browser's pages, each beside the
// library call it stands on: selectNodes over a 5,000-item raw report
// through the dispatch layer next to libxml2's xmlXPathEval (aim: within
// 1.5x); transformNode next to the libxslt calls xsltproc makes (within
// 1.2x); a 200-row report table laid out and painted next to litehtml's
// layout with a container that draws nothing (within 2x).
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>
#include <litehtml/litehtml.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "port/com/dispatch.h"
#include "port/components/components.h"
#include "port/components/html_view.h"
#include "port/core/port_log.h"
#include "port/gdi/gdi.h"
#include "port/ui/ui.h"

namespace {

using port::com::variant;
namespace dom = port::components::xml_dom;
namespace w = port::win;

// Pairs each component operation with direct calls to the library beneath it, on the same input.
// The report, the query and the sheet are shared, and the report texts are built once in
// function-local statics, so making them stays out of the timed loops. The component half goes
// through dispatch calls on objects from loaded(), while the library half parses the text itself
// and frees what it gets by hand. For the report table, one side paints into an 800 x 600 bitmap
// and the other lays out against a container whose drawing calls are empty.
const std::string& raw_report() {
    static const std::string text = [] {
        std::string t = "<dicom_sr sop_class_uid=\"1.2.840.10008.5.1.4.1.1.88.22\">";
        // Items whose number divides by 3 are images: 0, 3 and so on up to 4998, which makes
        // 1,667. Both query benchmarks check for that count, so a change here must be carried over
        // to them.
        for (int i = 0; i < 5000; ++i)
            t += "<content_item><value_type>" + std::string(i % 3 ? "TEXT" : "IMAGE") +
                 "</value_type><dicom_attribute group=\"0040\" element=\"A160\" vr=\"UT\">finding " +
                 std::to_string(i) + "</dicom_attribute></content_item>";
        return t + "</dicom_sr>";
    }();
    return text;
}

// The path searches the whole tree and the condition compares a child's text for each of the 5,000
// items, so evaluation outweighs the cost of the call around it.
const char query[] = "//content_item[value_type='IMAGE']";
// Turns each content item into a table row of two cells, so one transform writes 5,000 rows.
const char sheet[] =
    "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
    "<xsl:output method='html'/>"
    "<xsl:template match='/'><html><body><table><xsl:apply-templates select='//content_item'/></table></body></html>"
    "</xsl:template><xsl:template match='content_item'><tr><td><xsl:value-of select='value_type'/></td>"
    "<td><xsl:value-of select='dicom_attribute'/></td></tr></xsl:template></xsl:stylesheet>";

// Creates a document object by its registered name and fills it through a dispatched loadXML call.
// The comma expression runs once, as the static is initialised: it silences the log and registers
// the components, which has to happen before the first create.
port::com::ref<port::com::dispatch> loaded(const char* text) {
    static bool started = (port::set_log_hook([](port::log_level, const char*) {}),
                           port::components::register_components(), true);
    (void)started;
    port::com::ref<port::com::dispatch> d;
    port::com::create(port::components::xml_document_progid, &d);
    variant arg = variant::text(text), ok;
    d->invoke(dom::loadXML, w::DISPATCH_METHOD, &arg, 1, &ok, nullptr);
    return d;
}

void BM_select_nodes_dispatch(benchmark::State& state) {
    auto doc = loaded(raw_report().c_str());
    for (auto _ : state) {
        variant arg = variant::text(query), list, n;
        if (doc->invoke(dom::selectNodes, w::DISPATCH_METHOD, &arg, 1, &list, nullptr) != w::S_OK)
            return state.SkipWithError("selectNodes failed");
        // A second dispatched call, a property read without arguments, so each pass pays for two
        // calls as well as the query.
        list.pdispVal->invoke(dom::length, w::DISPATCH_PROPERTYGET, nullptr, 0, &n, nullptr);
        if (n.lVal != 1667) return state.SkipWithError("wrong count");
    }
}
BENCHMARK(BM_select_nodes_dispatch)->Unit(benchmark::kMillisecond);

void BM_select_nodes_libxml2(benchmark::State& state) {
    xmlDocPtr doc = xmlReadMemory(raw_report().data(), static_cast<int>(raw_report().size()), nullptr, "UTF-8", 0);
    for (auto _ : state) {
        xmlXPathContextPtr ctxt = xmlXPathNewContext(doc);
        xmlXPathObjectPtr found = xmlXPathEval(reinterpret_cast<const xmlChar*>(query), ctxt);
        if (!found || found->nodesetval->nodeNr != 1667) return state.SkipWithError("wrong count");
        // Frees the result and its node list but not the nodes, which belong to the document and
        // are needed again in the next pass.
        xmlXPathFreeObject(found);
        xmlXPathFreeContext(ctxt);
    }
    xmlFreeDoc(doc);
}
BENCHMARK(BM_select_nodes_libxml2)->Unit(benchmark::kMillisecond);

void BM_transform_dispatch(benchmark::State& state) {
    auto doc = loaded(raw_report().c_str());
    auto style = loaded(sheet);
    for (auto _ : state) {
        // The sheet goes in as a loaded document object, so parsing its text is not part of the
        // timed pass.
        variant arg = variant::object(style.get()), out;
        if (doc->invoke(dom::transformNode, w::DISPATCH_METHOD, &arg, 1, &out, nullptr) != w::S_OK)
            return state.SkipWithError("transformNode failed");
        benchmark::DoNotOptimize(out.bstrVal);
    }
}
BENCHMARK(BM_transform_dispatch)->Unit(benchmark::kMillisecond);

// What xsltproc does for one document: compile the sheet, apply it, write
// the result out.
void BM_transform_libxslt(benchmark::State& state) {
    xmlDocPtr doc = xmlReadMemory(raw_report().data(), static_cast<int>(raw_report().size()), nullptr, "UTF-8", 0);
    xmlDocPtr sheet_doc = xmlReadMemory(sheet, static_cast<int>(std::strlen(sheet)), nullptr, "UTF-8", 0);
    for (auto _ : state) {
        // The stylesheet takes over the document it is given and frees it in xsltFreeStylesheet.
        // Each pass therefore hands over a deep copy, and sheet_doc stays valid for the next pass
        // and for its own release at the end.
        xsltStylesheetPtr style = xsltParseStylesheetDoc(xmlCopyDoc(sheet_doc, 1));
        xmlDocPtr out = xsltApplyStylesheet(style, doc, nullptr);
        xmlChar* text = nullptr;
        int size = 0;
        // Needs the stylesheet as well as the result tree, because the output method, here html,
        // is read from it. The stylesheet must stay alive until this returns, and the text it
        // allocates is the caller's to free.
        xsltSaveResultToString(&text, &size, out, style);
        benchmark::DoNotOptimize(text);
        xmlFree(text);
        xmlFreeDoc(out);
        xsltFreeStylesheet(style);
    }
    xmlFreeDoc(sheet_doc);
    xmlFreeDoc(doc);
}
BENCHMARK(BM_transform_libxslt)->Unit(benchmark::kMillisecond);

const std::string& report_table() {
    static const std::string text = [] {
        std::string t = "<html><body><h1>Report</h1><table border='1'><tr><th>Item</th><th>Value</th></tr>";
        for (int i = 0; i < 200; ++i)
            t += "<tr><td>Finding " + std::to_string(i) + "</td><td>No change since the last study</td></tr>";
        return t + "</table></body></html>";
    }();
    return text;
}

void BM_report_table_paint(benchmark::State& state) {
    // Set before the first DC is made, so that the window system starts without a real display.
    setenv("PORT_DISPLAY", "headless", 1);
    port::set_log_hook([](port::log_level, const char*) {});
    w::HDC dc = w::CreateCompatibleDC(w::HDC());
    w::BITMAPINFO info{};
    // The negative height puts the top row first in memory. At 32 bits a pixel the bitmap takes
    // 800 x 600 x 4 = 1,920,000 bytes.
    info.bmiHeader = {sizeof info.bmiHeader, 800, -600, 1, 32, w::BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    w::HBITMAP store = w::CreateDIBSection(dc, &info, w::DIB_RGB_COLORS, &bits, w::HANDLE(), 0);
    w::HGDIOBJ old = w::SelectObject(dc, store);
    for (auto _ : state) {
        // A new view each pass, so parsing, layout and painting are all timed, as the litehtml
        // side also parses anew each time. Layout at a width of 800 has to come before the paint.
        port::components::html_view view;
        view.load(report_table(), "");
        view.layout(800);
        view.paint(dc, w::RECT{0, 0, 800, 600}, 0);
    }
    // Takes the bitmap out of the DC first, since one that is still selected should not be
    // deleted.
    w::SelectObject(dc, old);
    w::DeleteObject(store);
    w::DeleteDC(dc);
}
BENCHMARK(BM_report_table_paint)->Unit(benchmark::kMillisecond);

// A container that measures text at a fixed width per byte and draws nothing.
class null_container : public litehtml::document_container {
public:
    // The font handle is simply the pixel size, so text_width can compute from it without a table
    // and delete_font has nothing to free. A size of 16 gives ascent 12, descent 3, height 16 and
    // x-height 8, with fractions cut off.
    litehtml::uint_ptr create_font(const char*, int size, int, litehtml::font_style, unsigned int,
                                   litehtml::font_metrics* fm) override {
        if (fm) {
            fm->ascent = size * 4 / 5;
            fm->descent = size / 5;
            fm->height = size;
            fm->x_height = size / 2;
        }
        return static_cast<litehtml::uint_ptr>(size);
    }
    void delete_font(litehtml::uint_ptr) override {}
    // Half the font size for each byte, not each character: the 5 bytes of "Value" at size 16 are
    // 40 pixels wide.
    int text_width(const char* text, litehtml::uint_ptr font) override {
        return static_cast<int>(std::strlen(text) * font / 2);
    }
    void draw_text(litehtml::uint_ptr, const char*, litehtml::uint_ptr, litehtml::web_color,
                   const litehtml::position&) override {}
    // Multiplies before dividing, so 12 points give 16 pixels; 96 / 72 on its own would round down
    // to 1.
    int pt_to_px(int pt) const override { return pt * 96 / 72; }
    int get_default_font_size() const override { return 16; }
    const char* get_default_font_name() const override { return "Arial"; }
    void draw_list_marker(litehtml::uint_ptr, const litehtml::list_marker&) override {}
    void load_image(const char*, const char*, bool) override {}
    void get_image_size(const char*, const char*, litehtml::size& sz) override { sz.width = sz.height = 0; }
    void draw_background(litehtml::uint_ptr, const litehtml::background_paint&) override {}
    void draw_borders(litehtml::uint_ptr, const litehtml::borders&, const litehtml::position&, bool) override {}
    void set_caption(const char*) override {}
    void set_base_url(const char*) override {}
    void link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) override {}
    void on_anchor_click(const char*, const litehtml::element::ptr&) override {}
    void set_cursor(const char*) override {}
    void transform_text(litehtml::tstring&, litehtml::text_transform) override {}
    void import_css(litehtml::tstring&, const litehtml::tstring&, litehtml::tstring&) override {}
    void set_clip(const litehtml::position&, const litehtml::border_radiuses&, bool, bool) override {}
    void del_clip() override {}
    // The same 800 x 600 area that the paint benchmark uses, and it must agree with the media size
    // reported below.
    void get_client_rect(litehtml::position& client) const override { client = litehtml::position(0, 0, 800, 600); }
    // Null tells litehtml to build its own element for the tag.
    std::shared_ptr<litehtml::element> create_element(const char*, const litehtml::string_map&,
                                                      const std::shared_ptr<litehtml::document>&) override {
        return nullptr;
    }
    void get_media_features(litehtml::media_features& media) const override {
        media.type = litehtml::media_type_screen;
        media.width = 800;
        media.height = 600;
    }
    void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override {
        language = "en";
        culture.clear();
    }
};

void BM_report_table_litehtml_layout(benchmark::State& state) {
    null_container container;
    litehtml::context context;
    // litehtml takes its default styles from this sheet. Without the table roles the cells would
    // be laid out as inline text, and the comparison would leave out the table layout.
    context.load_master_stylesheet("table{display:table}tr{display:table-row}td,th{display:table-cell}"
                                   "h1,body,html{display:block}head{display:none}");
    for (auto _ : state) {
        // The document keeps using the container and the context, so both are declared outside the
        // loop and outlive it.
        auto doc = litehtml::document::createFromUTF8(report_table().c_str(), &container, &context);
        doc->render(800);
        // Walks the laid-out tree and calls the empty drawing functions, so the pass includes the
        // traversal but no pixels.
        doc->draw(0, 0, 0, nullptr);
    }
}
BENCHMARK(BM_report_table_litehtml_layout)->Unit(benchmark::kMillisecond);

}  // namespace
