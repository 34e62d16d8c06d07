// The XML document component through its dispatch ids: the input's first
// part (up to a NUL) through loadXML, each line of the second part as an
// XPath query on the document and its root, the third as a stylesheet the
// document is transformed by. Refusals and exceptions are fine; a crash,
// a leak or an answer of the wrong type is not.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_quiet.h"
#include "port/com/dispatch.h"
#include "port/components/components.h"
#include "port/core/port_log.h"

namespace {

using port::com::variant;
namespace dom = port::components::xml_dom;

port::com::ref<port::com::dispatch> document() {
    port::com::ref<port::com::dispatch> d;
    if (port::com::create(port::components::xml_document_progid, &d) != port::win::S_OK) std::abort();
    return d;
}

variant call(const port::com::ref<port::com::dispatch>& d, port::win::DISPID id, port::win::WORD kind,
             std::vector<variant> args) {
    variant r;
    port::win::EXCEPINFO ex;
    d->invoke(id, kind, args.data(), args.size(), &r, &ex);
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A lower operation limit keeps each run short; the limit itself is
    // what is tested.
    static bool quiet = rq_fuzz_quiet_log() && (port::set_log_hook([](port::log_level, const char*) {}), true) &&
                        setenv("PORT_XML_OPERATION_LIMIT", "1000000", 1) == 0 &&
                        (port::components::register_components(), true);
    (void)quiet;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t first = input.find('\0');
    const std::string xml = input.substr(0, first);
    const size_t second = first == std::string::npos ? std::string::npos : input.find('\0', first + 1);
    const std::string queries =
        first == std::string::npos ? std::string() : input.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    const std::string sheet = second == std::string::npos ? std::string() : input.substr(second + 1);

    auto doc = document();
    variant loaded = call(doc, dom::loadXML, port::win::DISPATCH_METHOD, {variant::text(xml)});
    if (loaded.vt != port::win::VT_BOOL) std::abort();
    variant root = call(doc, dom::documentElement, port::win::DISPATCH_PROPERTYGET, {});
    if (loaded.boolVal && root.vt != port::win::VT_DISPATCH) std::abort();
    size_t at = 0;
    while (at <= queries.size() && !queries.empty()) {
        size_t end = queries.find('\n', at);
        const std::string q = queries.substr(at, end == std::string::npos ? std::string::npos : end - at);
        variant list = call(doc, dom::selectNodes, port::win::DISPATCH_METHOD, {variant::text(q)});
        if (list.vt == port::win::VT_DISPATCH) {
            port::com::ref<port::com::dispatch> l(list.pdispVal);
            variant n = call(l, dom::length, port::win::DISPATCH_PROPERTYGET, {});
            if (n.vt != port::win::VT_I4) std::abort();
            for (int i = 0; i < n.lVal && i < 4; ++i) {
                variant item = call(l, dom::item, port::win::DISPATCH_PROPERTYGET, {variant::i4(i)});
                if (item.vt != port::win::VT_DISPATCH || !item.pdispVal) std::abort();
                port::com::ref<port::com::dispatch> node(item.pdispVal);
                call(node, dom::xml, port::win::DISPATCH_PROPERTYGET, {});
                call(node, dom::text, port::win::DISPATCH_PROPERTYGET, {});
            }
        }
        if (root.vt == port::win::VT_DISPATCH && root.pdispVal) {
            port::com::ref<port::com::dispatch> r(root.pdispVal);
            call(r, dom::selectSingleNode, port::win::DISPATCH_METHOD, {variant::text(q)});
        }
        if (end == std::string::npos) break;
        at = end + 1;
    }
    if (!sheet.empty()) {
        auto style = document();
        variant ok = call(style, dom::loadXML, port::win::DISPATCH_METHOD, {variant::text(sheet)});
        if (ok.vt == port::win::VT_BOOL && ok.boolVal)
            call(doc, dom::transformNode, port::win::DISPATCH_METHOD, {variant::object(style.get())});
    }
    variant text = call(doc, dom::xml, port::win::DISPATCH_PROPERTYGET, {});
    if (text.vt != port::win::VT_BSTR) std::abort();
    return 0;
}
